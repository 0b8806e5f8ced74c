// The FreeDOS end-to-end harness (see FreeDosHarness.h).
#include "tests/support/FreeDosHarness.h"

#include <fcntl.h>
#include <linux/kvm.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/DosBoxHarness.h"
#include "tests/support/HarnessSupport.h"
#include "tools/common/FatDisk.h"

#ifndef SETZRU_FREEDOS_DIR
#error "SETZRU_FREEDOS_DIR must name the default FreeDOS directory"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace freedos {

namespace {

using dosbox::BuildFile;
using harness::FirstWord;
using harness::ReadAll;
using harness::Upper;
using harness::WriteAll;

constexpr const char* kStdoutFile = "STDOUT.TXT";
constexpr const char* kExitCodeFile = "EXITCODE.TXT";
constexpr const char* kProgramMark = "PROGRAM";
constexpr const char* kBootedMark = "BOOTED";
constexpr const char* kNextBootMark = "NEXTBOOT";
// Written before the program runs: the next boot finds it and runs the
// case's nextBoot lines.
constexpr const char* kFirstBootFile = "BOOT1.TXT";
constexpr size_t kMaxCommandTail = 126;
// QEMU's exit status after QEMUEXIT.EXE 0 (isa-debug-exit: value * 2 + 1).
constexpr int kQemuExitStatus = 1;

std::string QemuBinary(const RunOptions& o) {
    if (o.qemu32) return "qemu-system-i386";
    const char* q = getenv("SETZRU_QEMU");
    return q && *q ? q : "qemu-system-x86_64";
}

fs::path FreeDosDir() {
    const char* d = getenv("SETZRU_FREEDOS_DIR");
    return d && *d ? fs::path(d) : fs::path(SETZRU_FREEDOS_DIR);
}

// Whether this host can run a KVM machine, or why not.
std::optional<std::string> KvmUnavailable() {
    int fd = open("/dev/kvm", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("/dev/kvm cannot be opened: ") + std::strerror(errno);
    std::optional<std::string> why;
    if (ioctl(fd, KVM_GET_API_VERSION, 0) != KVM_API_VERSION) {
        why = "/dev/kvm answers with another API version";
    } else {
        int vm = ioctl(fd, KVM_CREATE_VM, 0);
        if (vm < 0)
            why = std::string("/dev/kvm cannot create a machine: ") + std::strerror(errno);
        else
            close(vm);
    }
    close(fd);
    return why;
}

bool BootsFromHardDisk(const RunOptions& o) {
    return o.bootFromHardDisk || o.accel == Accel::kKvm || o.medium;
}
bool FloppyAttached(const RunOptions& o) {
    return !BootsFromHardDisk(o) || !o.floppyFiles.empty() || o.programDrive == 'A';
}

// Runs a host tool to its end (zru::RunProgram: no shell); its output is
// returned, and a failure throws with it.
std::string RunTool(const std::vector<std::string>& argv) { return zru::RunProgram(argv); }

std::string ImageAt(const fs::path& image, bool partitioned) {
    return partitioned ? zru::PartitionOf(image) : image.string();
}

// The hard-disk image (zru::MakeFatDisk); when bootable, syslinux's MBR
// code and FreeDOS's FAT16 boot sector make it boot.
void MakeHardDisk(const fs::path& image, const RunOptions& o, bool bootable) {
    const uint32_t partitionKiB = o.fat12 ? o.diskKiB : o.diskMiB * 1024 - zru::kPartitionLba / 2;
    if (o.fat12 ? (o.diskKiB < 64 || o.diskKiB > 16 * 1024) : o.diskMiB < 16)
        throw std::runtime_error("disk size out of range");
    zru::FatDiskLayout layout;
    layout.partitionSectors = partitionKiB * 2;
    layout.fatBits = o.fat12 ? 12 : 16;
    if (bootable) {
        layout.mbrCode = ReadAll(zru::kSyslinuxMbr);
        layout.mbrCode.resize(std::min<size_t>(layout.mbrCode.size(), 440));
        layout.bootSector = ReadAll(FreeDosFile("BOOT16.BIN"));
    }
    zru::MakeFatDisk(image, layout);
}

// Copies each entry of dir (files and directories, recursively) onto the
// image's root.
void CopyTreeOnto(const fs::path& image, bool partitioned, const fs::path& dir) {
    std::vector<std::string> argv = {"mcopy", "-s", "-D", "o", "-i", ImageAt(image, partitioned)};
    std::error_code ec;
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir, ec)) entries.push_back(entry.path().string());
    if (entries.empty()) return;
    std::sort(entries.begin(), entries.end());
    argv.insert(argv.end(), entries.begin(), entries.end());
    argv.push_back("::");
    RunTool(argv);
}

void CopyFileOnto(const fs::path& image, bool partitioned, const fs::path& file, const std::string& dosName) {
    RunTool({"mcopy", "-D", "o", "-i", ImageAt(image, partitioned), file.string(), "::" + dosName});
}

// Leaves at most `leave` bytes free on C: with a FILLER.BIN of whole
// clusters.
void FillDisk(const fs::path& image, const fs::path& scratch, uint32_t leave) {
    const uint64_t cluster = zru::ClusterBytes(image);
    const uint64_t free = zru::FreeBytes(image);
    if (free <= leave) return;
    const uint64_t filler = (free - leave + cluster - 1) / cluster * cluster;
    const fs::path file = scratch / "FILLER.BIN";
    {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ftruncate(fd, (off_t)filler) != 0) throw std::runtime_error("cannot make FILLER.BIN");
        close(fd);
    }
    CopyFileOnto(image, true, file, "FILLER.BIN");
    fs::remove(file);
}

// Copies a program of the build or FreeDOS directory into dir when word
// names one.
void CopyProgramIfKnown(const std::string& word, const fs::path& dir) {
    if (word.empty() || word.find_first_of("\\/:") != std::string::npos) return;
    std::error_code ec;
    for (const fs::path& candidate : {BuildFile(Upper(word)), FreeDosFile(Upper(word))})
        if (fs::is_regular_file(candidate, ec)) {
            fs::create_directories(dir);
            fs::copy_file(candidate, dir / Upper(word), fs::copy_options::overwrite_existing);
            return;
        }
}

std::string DosPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string BuildConfig(const RunOptions& o) {
    const std::string boot = BootsFromHardDisk(o) ? "C:\\" : "A:\\";
    std::string c = "SWITCHES=/N\r\nFILES=20\r\nBUFFERS=20\r\n";
    if (o.himem) c += "DEVICE=" + boot + "HIMEM.EXE\r\nDOS=HIGH\r\n";
    c += "SHELL=" + boot + "COMMAND.COM /E:512 /P\r\n";
    return c;
}

std::string BuildBatch(const std::string& programLine, const RunOptions& o) {
    std::string b = "@ECHO OFF\r\nC:\r\nCD \\\r\n";
    if (!o.nextBoot.empty()) b += std::string("IF EXIST C:\\") + kFirstBootFile + " GOTO NEXTBOOT\r\n";
    b += "DBGMARK.EXE " + std::string(kBootedMark) + "\r\n";
    if (!o.nextBoot.empty()) b += std::string("ECHO first boot> C:\\") + kFirstBootFile + "\r\n";
    for (const std::string& line : o.before) b += line + "\r\n";
    if (!o.monitor.empty()) b += std::string("DBGMARK.EXE ") + kProgramMark + "\r\n";
    b += programLine;
    if (o.redirectStdout) b += std::string(" > C:\\") + kStdoutFile;
    b += "\r\n";
    b += harness::ExitCodeLadder(std::string("C:\\") + kExitCodeFile);
    for (const std::string& line : o.after) b += line + "\r\n";
    b += "QEMUEXIT.EXE\r\n";
    if (!o.nextBoot.empty()) {
        b += std::string(":NEXTBOOT\r\nDBGMARK.EXE ") + kNextBootMark + "\r\n";
        for (const std::string& line : o.nextBoot) b += line + "\r\n";
        b += "QEMUEXIT.EXE\r\n";
    }
    return b;
}

// A stream connection to the Unix socket at socketPath (QEMU makes its
// sockets as it starts): the descriptor, or -1.
int ConnectUnixSocket(const fs::path& socketPath) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (socketPath.string().size() >= sizeof address.sun_path) return -1;
    std::strcpy(address.sun_path, socketPath.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A client of QEMU's human monitor on a Unix socket.
class Monitor {
public:
    explicit Monitor(std::string* log) : log_(log) {}
    ~Monitor() {
        if (fd_ >= 0) close(fd_);
    }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Connects (QEMU makes the socket as it starts) and reads the banner.
    bool Connect(const fs::path& socketPath) {
        if (fd_ >= 0) return true;
        fd_ = ConnectUnixSocket(socketPath);
        if (fd_ < 0) return false;
        ReadToPrompt(false);
        return true;
    }

    // Sends one command and returns what the monitor answered.
    std::string Command(const std::string& command) {
        if (fd_ < 0) return "";
        const std::string line = command + "\n";
        if (write(fd_, line.data(), line.size()) != (ssize_t)line.size()) return "";
        std::string reply = ReadToPrompt(true);
        *log_ += "> " + command + "\n" + reply + "\n";
        return reply;
    }

private:
    // Reads until the prompt "(qemu) " follows the end of the echoed line
    // (or of the banner), for at most 10 s.
    std::string ReadToPrompt(bool afterEcho) {
        std::string text;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            size_t from = afterEcho ? text.find('\n') : 0;
            if (from != std::string::npos && text.find("(qemu) ", from) != std::string::npos) break;
            pollfd p = {fd_, POLLIN, 0};
            if (Clock::now() >= deadline || poll(&p, 1, 100) < 0) break;
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, (size_t)n);
        }
        return Printable(text);
    }

    // The reply without the echo's terminal control sequences.
    static std::string Printable(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\x1b') {
                while (i + 1 < text.size() && !std::isalpha((unsigned char)text[i + 1])) ++i;
                ++i;
                continue;
            }
            if (text[i] != '\r') out.push_back(text[i]);
        }
        size_t echoEnd = out.find('\n');
        return echoEnd == std::string::npos ? out : out.substr(echoEnd + 1);
    }

    int fd_ = -1;
    std::string* log_;
};

// A client of QEMU's QMP socket that keeps every event QEMU sends (the
// guest's RESET among them).
class Qmp {
public:
    explicit Qmp(std::string* log) : log_(log) {}
    ~Qmp() {
        if (fd_ >= 0) close(fd_);
    }
    Qmp(const Qmp&) = delete;
    Qmp& operator=(const Qmp&) = delete;

    bool Connect(const fs::path& socketPath) {
        if (fd_ >= 0) return true;
        fd_ = ConnectUnixSocket(socketPath);
        if (fd_ < 0) return false;
        const std::string hello = "{\"execute\": \"qmp_capabilities\"}\n";
        if (write(fd_, hello.data(), hello.size()) != (ssize_t)hello.size()) return false;
        return true;
    }

    // Takes what QEMU has sent so far, without waiting.
    void Poll() {
        if (fd_ < 0) return;
        for (;;) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return;
            char buffer[4096];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                close(fd_);
                fd_ = -2;
                return;
            }
            log_->append(buffer, (size_t)n);
        }
    }

    bool SawReset() const { return log_->find("\"event\": \"RESET\"") != std::string::npos; }

private:
    int fd_ = -1;
    std::string* log_;
};

std::string ReadText(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return "";
    Bytes b = ReadAll(path);
    return std::string(b.begin(), b.end());
}

// One run's scratch directory: the host directories whose files go onto C:
// and A:, and the floppy's image (C:'s is RunResult::imageC).
struct Scratch {
    fs::path root;
    fs::path cDir;
    fs::path aDir;
    // cDir or aDir: where AUTOEXEC.BAT and CONFIG.SYS go.
    fs::path bootDir;
    fs::path imageA;
    bool hardDiskBoot = false;
    bool floppy = false;
};

Scratch LayOutScratch(const fs::path& root, const RunOptions& o) {
    Scratch s;
    s.root = root;
    s.hardDiskBoot = BootsFromHardDisk(o);
    s.floppy = FloppyAttached(o);
    s.cDir = root / "put-c";
    s.aDir = root / "put-a";
    s.bootDir = s.hardDiskBoot ? s.cDir : s.aDir;
    s.imageA = root / "A.IMG";
    fs::create_directories(s.cDir);
    fs::create_directories(s.aDir);
    return s;
}

// The case's files, and the program from the build unless the case brings
// its own (or the medium has it).
void PutCaseFiles(const RunOptions& o, const Scratch& s) {
    for (const auto& [name, bytes] : o.files) WriteAll(s.cDir / name, bytes.data(), bytes.size());
    for (const auto& [name, bytes] : o.floppyFiles) WriteAll(s.aDir / name, bytes.data(), bytes.size());
    if (o.programDrive != 'A' && o.programDrive != 'C') throw std::runtime_error("the program runs from A: or C:");
    const fs::path programHome = (o.programDrive == 'A' ? s.aDir : s.cDir) / o.programDir;
    std::string programFile = o.programDir.empty() ? o.program : o.programDir + "/" + o.program;
    const auto& own = o.programDrive == 'A' ? o.floppyFiles : o.files;
    if (!own.count(programFile) && !o.medium) {
        const fs::path built = BuildFile(o.program);
        if (!fs::is_regular_file(built)) throw std::runtime_error("not built: " + built.string());
        fs::create_directories(programHome);
        fs::copy_file(built, programHome / Upper(o.program), fs::copy_options::overwrite_existing);
    }
}

// AUTOEXEC.BAT's line that runs the program with the arguments.
std::string ProgramLine(const std::vector<std::string>& args, const RunOptions& o) {
    // A batch file returns to the bed's only through CALL.
    const bool batch = Upper(fs::path(o.program).extension().string()) == ".BAT";
    std::string programLine = std::string(batch ? "CALL " : "") + std::string(1, o.programDrive) + ":\\";
    if (!o.programDir.empty()) programLine += DosPath(o.programDir) + "\\";
    programLine += Upper(o.program);
    std::string tail;
    for (const std::string& a : args) tail += " " + a;
    if (tail.size() > kMaxCommandTail) throw std::runtime_error("command line longer than DOS allows: " + tail);
    programLine += tail;
    return programLine;
}

// The programs the batch runs besides the case's, AUTOEXEC.BAT and, unless
// the medium brings its own, CONFIG.SYS.
void PutBootFiles(const RunOptions& o, const Scratch& s, const std::string& batch) {
    for (const std::string& line : o.before) CopyProgramIfKnown(FirstWord(line), s.cDir);
    for (const std::string& line : o.after) CopyProgramIfKnown(FirstWord(line), s.cDir);
    for (const std::string& line : o.nextBoot) CopyProgramIfKnown(FirstWord(line), s.cDir);
    CopyProgramIfKnown("QEMUEXIT.EXE", s.cDir);
    CopyProgramIfKnown("DBGMARK.EXE", s.cDir);

    WriteAll(s.bootDir / "AUTOEXEC.BAT", batch);
    if (!o.medium) WriteAll(s.bootDir / "CONFIG.SYS", BuildConfig(o));
    if (o.himem) fs::copy_file(FreeDosFile("HIMEM.EXE"), s.bootDir / "HIMEM.EXE", fs::copy_options::overwrite_existing);
}

int TimeLimitMs(const RunOptions& o) { return o.timeLimitMs ? o.timeLimitMs : o.accel == Accel::kKvm ? 300000 : 90000; }

// The images of a boot, made afresh: C: new or a copy of diskFrom, with
// the files of put-c; A: FreeDOS's boot floppy with those of put-a.
void MakeImages(const RunOptions& o, const Scratch& s, const fs::path& imageC) {
    if (!o.diskFrom.empty()) {
        fs::copy_file(o.diskFrom, imageC, fs::copy_options::overwrite_existing);
        if (o.medium) RunTool({"mren", "-i", ImageAt(imageC, true), "::AUTOEXEC.BAT", "::MEDIUM.BAT"});
        for (const char* earlier : {kStdoutFile, kExitCodeFile}) {
            try {
                RunTool({"mdel", "-i", ImageAt(imageC, true), std::string("::") + earlier});
            } catch (const std::runtime_error&) {
                // not there
            }
        }
    } else {
        MakeHardDisk(imageC, o, s.hardDiskBoot);
    }
    if (s.hardDiskBoot && o.diskFrom.empty()) {
        // The boot sector loads KERNEL.SYS from the root: copied first.
        CopyFileOnto(imageC, true, FreeDosFile("KERNEL.SYS"), "KERNEL.SYS");
        CopyFileOnto(imageC, true, FreeDosFile("COMMAND.COM"), "COMMAND.COM");
    }
    CopyTreeOnto(imageC, true, s.cDir);
    if (o.leaveFreeBytes) FillDisk(imageC, s.root, *o.leaveFreeBytes);
    if (s.floppy) {
        fs::copy_file(FreeDosFile("FREEDOS.IMG"), s.imageA, fs::copy_options::overwrite_existing);
        fs::permissions(s.imageA, fs::perms::owner_read | fs::perms::owner_write);
        CopyTreeOnto(s.imageA, false, s.aDir);
    }
}

// QEMU's command line: the machine, its two sockets and debug console in
// the scratch directory, the drives.
std::vector<std::string> QemuCommand(const RunOptions& o, const Scratch& s) {
    const std::string machine = o.machine == Machine::kQ35 ? "q35" : "pc";
    std::vector<std::string> argv = {QemuBinary(o),
                                     "-machine",
                                     machine,
                                     "-accel",
                                     o.accel == Accel::kKvm ? "kvm" : "tcg",
                                     "-m",
                                     "64",
                                     "-display",
                                     "none",
                                     "-serial",
                                     "none",
                                     "-parallel",
                                     "none",
                                     "-nic",
                                     "none",
                                     "-monitor",
                                     "unix:monitor.sock,server=on,wait=off",
                                     "-debugcon",
                                     "file:debug.txt",
                                     "-device",
                                     "isa-debug-exit,iobase=0xf4,iosize=0x04"};
    if (o.nextBoot.empty()) argv.push_back("-no-reboot");
    argv.insert(argv.end(), {"-qmp", "unix:qmp.sock,server=on,wait=off"});
    if (o.singlestep) argv.push_back("-singlestep");
    if (!o.cpu.empty() || o.accel == Accel::kKvm) argv.insert(argv.end(), {"-cpu", o.cpu.empty() ? "host" : o.cpu});
    if (s.floppy)
        argv.insert(argv.end(), {"-drive", std::string("file=A.IMG,format=raw,if=floppy,readonly=") +
                                               (o.writableFloppy ? "off" : "on")});
    if (o.machine == Machine::kQ35)
        argv.insert(argv.end(), {"-drive", "file=C.IMG,format=raw,if=ide"});
    else
        argv.insert(argv.end(), {"-drive", "file=C.IMG,format=raw,if=none,id=c", "-device", "ahci,id=ahci", "-device",
                                 "ide-hd,drive=c,bus=ahci.0"});
    argv.insert(argv.end(), {"-boot", s.hardDiskBoot ? "c" : "a"});
    return argv;
}

// Starts argv in the scratch directory, in a process group of its own,
// its output into log: the process.
pid_t StartQemu(const std::vector<std::string>& argv, const fs::path& root, const fs::path& log) {
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(root.c_str()) != 0) _exit(126);
        int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (logFd >= 0) dup2(logFd, 1), dup2(logFd, 2);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

// The case's monitor commands, each sent once its trigger has shown (the
// program's start, or a text on the screen, polled every 100 ms) and its
// delay has passed, one after the other.
class MonitorScript {
public:
    MonitorScript(const std::vector<MonitorStep>& steps, const fs::path& root, Monitor& monitor,
                  Clock::time_point start)
        : steps_(steps), root_(root), monitor_(monitor), lastPoll_(start) {}

    void Advance(Clock::time_point now) {
        if (step_ >= steps_.size()) return;
        const MonitorStep& s = steps_[step_];
        if (!programStart_ && ReadText(root_ / "debug.txt").find(std::string(kProgramMark) + "\n") != std::string::npos)
            programStart_ = now;
        if (trigger_ == kNotYet && s.whenScreenShows.empty() && programStart_) trigger_ = *programStart_;
        if (trigger_ == kNotYet && !s.whenScreenShows.empty() && now - lastPoll_ >= std::chrono::milliseconds(100) &&
            monitor_.Connect(root_ / "monitor.sock")) {
            lastPoll_ = now;
            monitor_.Command("pmemsave 0xb8000 4000 \"POLL.BIN\"");
            std::optional<Bytes> cells = harness::ReadFileNoCase(root_, "POLL.BIN");
            if (cells && Screen{*cells}.Find(s.whenScreenShows)) trigger_ = now;
        }
        if (trigger_ != kNotYet && now >= trigger_ + std::chrono::milliseconds(s.afterMs) &&
            monitor_.Connect(root_ / "monitor.sock")) {
            monitor_.Command(s.command);
            ++step_;
            trigger_ = kNotYet;
        }
    }

private:
    // When the current step's trigger showed; kNotYet until then.
    static constexpr Clock::time_point kNotYet = Clock::time_point::min();

    const std::vector<MonitorStep>& steps_;
    const fs::path root_;
    Monitor& monitor_;
    size_t step_ = 0;
    std::optional<Clock::time_point> programStart_;
    Clock::time_point trigger_ = kNotYet;
    Clock::time_point lastPoll_;
};

// How a boot ended: QEMU's wait status, and whether it was stopped before
// AUTOEXEC.BAT began.
struct BootEnd {
    int status = 0;
    bool hungInBoot = false;
};

// Watches QEMU until it ends, taking QMP's events and sending the case's
// monitor commands; past the time limit, or past the boot's own limit
// before AUTOEXEC.BAT began, it keeps the screen (TIMEOUT.BIN) and kills
// QEMU.
BootEnd DriveSession(pid_t pid, const RunOptions& o, const Scratch& s, Clock::time_point start, int limitMs, Qmp& qmp,
                     RunResult& result) {
    const auto deadline = start + std::chrono::milliseconds(limitMs);
    const auto bootDeadline = start + std::chrono::milliseconds(o.accel == Accel::kKvm ? 120000 : 40000);
    Monitor monitor(&result.monitorLog);
    MonitorScript script(o.monitor, s.root, monitor, start);
    BootEnd end;
    bool booted = false;
    for (;;) {
        if (qmp.Connect(s.root / "qmp.sock")) qmp.Poll();
        if (waitpid(pid, &end.status, WNOHANG) == pid) break;
        const auto now = Clock::now();
        if (!booted) booted = ReadText(s.root / "debug.txt").find(std::string(kBootedMark) + "\n") != std::string::npos;
        if (now >= deadline || (!booted && now >= bootDeadline)) {
            if (monitor.Connect(s.root / "monitor.sock")) monitor.Command("pmemsave 0xb8000 4000 \"TIMEOUT.BIN\"");
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &end.status, 0);
            result.timedOut = true;
            end.hungInBoot = !booted;
            break;
        }
        script.Advance(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return end;
}

// What the boot left: how QEMU ended, whether the machine restarted, QEMU's
// output, the debug console and the screen at the time limit.
void ReadBootEnd(const RunOptions& o, const Scratch& s, const BootEnd& end, int limitMs, Qmp& qmp, const fs::path& log,
                 RunResult& result) {
    const int status = end.status;
    if (!result.timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 127)
        throw std::runtime_error(QemuBinary(o) + " could not be started");
    if (end.hungInBoot)
        result.qemuEnd = "stopped: the boot did not reach AUTOEXEC.BAT";
    else if (result.timedOut)
        result.qemuEnd = "stopped after " + std::to_string(limitMs) + " ms";
    else if (WIFSIGNALED(status))
        result.qemuEnd = "died of signal " + std::to_string(WTERMSIG(status));
    else
        result.qemuEnd = "exit status " + std::to_string(WEXITSTATUS(status));
    qmp.Poll();
    // -no-reboot: QEMU ends by itself with status 0 when the guest resets.
    // Without it QMP reports the reset, and the machine boots again.
    result.rebooted =
        o.nextBoot.empty() ? !result.timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0 : qmp.SawReset();
    result.qemuOutput = ReadText(log);
    result.debugConsole = ReadText(s.root / "debug.txt");
    result.secondBoot = result.debugConsole.find(std::string(kNextBootMark) + "\n") != std::string::npos;
    if (std::optional<Bytes> screen = harness::ReadFileNoCase(s.root, "TIMEOUT.BIN")) result.timeoutScreen = *screen;
}

// One boot from fresh images, to QEMU's end.
BootEnd BootOnce(const RunOptions& o, const Scratch& s, int limitMs, RunResult& result) {
    MakeImages(o, s, result.imageC);
    const std::vector<std::string> argv = QemuCommand(o, s);
    const fs::path log = s.root / "qemu.log";
    const auto start = Clock::now();
    const pid_t pid = StartQemu(argv, s.root, log);
    result.qmpLog.clear();
    Qmp qmp(&result.qmpLog);
    const BootEnd end = DriveSession(pid, o, s, start, limitMs, qmp, result);
    result.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    ReadBootEnd(o, s, end, limitMs, qmp, log, result);
    return end;
}

// Once in a long while a boot hangs in SeaBIOS or the kernel's disk set-up,
// before anything of the case has run: the result forgets that boot, but
// for its screen in the monitor's log and a line on standard error, so
// that the case can boot once more.
void ForgetHungBoot(const Scratch& s, RunResult& result) {
    result.bootRetried = true;
    std::fprintf(stderr, "freedos: the boot hung before AUTOEXEC.BAT (%s); booting once more\n", s.root.c_str());
    result.monitorLog +=
        "--- the first boot hung before AUTOEXEC.BAT; its screen: ---\n" + Screen{result.timeoutScreen}.Describe();
    result.timedOut = false;
    result.timeoutScreen.clear();
    std::error_code ec;
    fs::remove(s.root / "TIMEOUT.BIN", ec);
    fs::remove(s.root / "debug.txt", ec);
}

// The drives as host directories, the redirected standard output and, when
// the batch ran to its end, the program's exit code.
void CollectDrives(const RunOptions& o, const Scratch& s, const BootEnd& end, RunResult& result) {
    result.driveC = s.root / "c";
    fs::create_directories(result.driveC);
    RunTool({"mcopy", "-s", "-n", "-i", ImageAt(result.imageC, true), "::*", result.driveC.string() + "/"});
    if (s.floppy && (!o.floppyFiles.empty() || o.programDrive == 'A')) {
        result.driveA = s.root / "a";
        fs::create_directories(result.driveA);
        RunTool({"mcopy", "-s", "-n", "-i", s.imageA.string(), "::*", result.driveA.string() + "/"});
    }
    if (o.redirectStdout)
        if (std::optional<Bytes> out = result.File(kStdoutFile)) result.stdoutBytes = *out;
    const int status = end.status;
    const bool ended = !result.timedOut && WIFEXITED(status) && WEXITSTATUS(status) == kQemuExitStatus;
    if (ended)
        if (std::optional<Bytes> code = result.File(kExitCodeFile)) {
            std::string text(code->begin(), code->end());
            result.exitCode = std::stoi(text);
        }
}

}  // namespace

fs::path FreeDosFile(const std::string& name) { return FreeDosDir() / name; }

DiskCheck CheckDisk(const fs::path& imageC) {
    // The partition alone, beside the image: fsck.fat takes no offset.
    const fs::path partition = imageC.parent_path() / "PARTITION.IMG";
    {
        const Bytes disk = ReadAll(imageC);
        const size_t start = (size_t)zru::kPartitionLba * zru::kDiskSector;
        if (disk.size() <= start) throw std::runtime_error("no partition in " + imageC.string());
        WriteAll(partition, disk.data() + start, disk.size() - start);
    }
    DiskCheck check;
    const std::string command = "fsck.fat -n '" + partition.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run fsck.fat");
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) != 0;) check.report.append(buffer, n);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        throw std::runtime_error("fsck.fat could not check " + partition.string() + ":\n" + check.report);
    check.clean = WEXITSTATUS(status) == 0;
    // Every line but the banner, the closing words, blank lines and the
    // summary ("PATH: N files, U/T clusters").
    std::istringstream lines(check.report);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.rfind("fsck.fat ", 0) != 0 && line != "Leaving filesystem unchanged." &&
            line.rfind(partition.string() + ":", 0) != 0)
            check.findings.push_back(line);
    std::error_code ec;
    fs::remove(partition, ec);
    return check;
}

std::optional<std::string> Unavailable(const RunOptions& o) {
    std::vector<std::string> needed;
    if (FloppyAttached(o)) needed.push_back("FREEDOS.IMG");
    if (BootsFromHardDisk(o)) needed.insert(needed.end(), {"KERNEL.SYS", "COMMAND.COM", "BOOT16.BIN"});
    if (o.himem) needed.push_back("HIMEM.EXE");
    std::error_code ec;
    for (const std::string& name : needed)
        if (!fs::is_regular_file(FreeDosFile(name), ec))
            return "no FreeDOS: " + FreeDosFile(name).string() + " is missing (SETZRU_FREEDOS_DIR names the directory)";
    if (!zru::ProgramAvailable(QemuBinary(o)))
        return "QEMU is not installed: no " + QemuBinary(o) + " (Debian: qemu-system-x86)";
    for (const char* tool : {"mcopy", "mdir", "mattrib", "mren"})
        if (!zru::ProgramAvailable(tool)) return std::string("mtools is not installed: no ") + tool;
    if (!zru::ProgramAvailable("mkfs.fat")) return "dosfstools is not installed: no mkfs.fat";
    if (BootsFromHardDisk(o) && !fs::is_regular_file(zru::kSyslinuxMbr, ec))
        return std::string("syslinux-common is not installed: no ") + zru::kSyslinuxMbr;
    if (o.accel == Accel::kKvm)
        if (std::optional<std::string> why = KvmUnavailable()) return "no KVM: " + *why;
    return std::nullopt;
}

void PlantRecord(RunOptions& options, const Bytes& bytes, uint32_t at) {
    options.files["RECORD.BIN"] = bytes;
    char address[16];
    std::snprintf(address, sizeof address, "%04X:%04X", (unsigned)(at >> 4 & 0xF000), (unsigned)(at & 0xFFFF));
    options.before.push_back("OPENESEG.EXE > OPENESEG.TXT");
    options.before.push_back(std::string("PLANT.EXE RECORD.BIN ") + address + " > PLANT.TXT");
}

std::string Screen::Row(int row) const {
    std::string text;
    for (int c = 0; c < kColumns; ++c) text.push_back(Char(row, c));
    return text;
}

std::optional<std::pair<int, int>> Screen::Find(const std::string& text) const {
    if (!Complete()) return std::nullopt;
    for (int r = 0; r < kRows; ++r) {
        size_t at = Row(r).find(text);
        if (at != std::string::npos) return std::make_pair(r, (int)at);
    }
    return std::nullopt;
}

std::string Screen::Describe() const {
    if (!Complete()) return "(no screen)\n";
    std::string text;
    for (int r = 0; r < kRows; ++r) {
        std::string row = Row(r);
        row.erase(row.find_last_not_of(' ') + 1);
        text += row + "\n";
    }
    return text;
}

std::optional<Bytes> RunResult::File(const std::string& name) const { return harness::ReadFileNoCase(driveC, name); }

std::optional<Bytes> RunResult::FloppyFile(const std::string& name) const {
    if (driveA.empty()) return std::nullopt;
    return harness::ReadFileNoCase(driveA, name);
}

std::optional<Bytes> RunResult::HostFile(const std::string& name) const {
    return harness::ReadFileNoCase(scratch, name);
}

std::vector<std::string> RunResult::FileNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(driveC, ec)) {
        std::string name = Upper(fs::relative(entry.path(), driveC).generic_string());
        if (entry.is_directory()) name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string RunResult::Attributes(const std::string& dosPath) const {
    std::string listing;
    try {
        listing = RunTool({"mattrib", "-i", ImageAt(imageC, true), "::" + dosPath});
    } catch (const std::exception&) {
        return "";
    }
    // "  A R        ::/DOSROM": the letters before the name.
    std::string flags;
    for (char c : listing.substr(0, listing.find("::")))
        if (std::isalpha((unsigned char)c)) flags.push_back(c);
    return flags;
}

std::string RunResult::Describe() const {
    std::ostringstream s;
    s << "exit code " << exitCode << (rebooted ? ", rebooted" : "") << (timedOut ? ", timed out" : "")
      << (bootRetried ? ", booted twice (the first boot hung before AUTOEXEC.BAT)" : "") << "; QEMU " << qemuEnd
      << " after " << seconds << " s"
      << "\n--- standard output ---\n"
      << Stdout() << "\n--- files on C: ---\n";
    for (const std::string& name : FileNames()) s << name << " ";
    s << "\n--- QEMU ---\n" << qemuOutput << "--- debug console ---\n" << debugConsole;
    if (!qmpLog.empty()) s << "--- QMP ---\n" << qmpLog << "\n";
    if (!monitorLog.empty()) s << "--- monitor ---\n" << monitorLog;
    if (!timeoutScreen.empty()) s << "--- screen at the time limit ---\n" << Screen{timeoutScreen}.Describe();
    s << "--- scratch " << scratch.string() << " ---\n";
    return s.str();
}

RunResult Run(const std::vector<std::string>& args, const RunOptions& o) {
    auto owner = std::make_shared<harness::ScratchDir>("setzru-freedos");
    const Scratch scratch = LayOutScratch(owner->Root(), o);
    RunResult result;
    result.owner = owner;
    result.scratch = scratch.root;
    result.imageC = scratch.root / "C.IMG";

    PutCaseFiles(o, scratch);
    result.batch = BuildBatch(ProgramLine(args, o), o);
    PutBootFiles(o, scratch, result.batch);
    const int limitMs = TimeLimitMs(o);
    BootEnd end = BootOnce(o, scratch, limitMs, result);
    if (end.hungInBoot) {
        ForgetHungBoot(scratch, result);
        end = BootOnce(o, scratch, limitMs, result);
    }
    CollectDrives(o, scratch, end, result);
    return result;
}

}  // namespace freedos

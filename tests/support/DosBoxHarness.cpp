// The DOSBox end-to-end harness (see DosBoxHarness.h).
#include "tests/support/DosBoxHarness.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/HarnessSupport.h"

#ifndef SETZRU_BINARY_DIR
#error "SETZRU_BINARY_DIR must name the build directory"
#endif

namespace fs = std::filesystem;

namespace dosbox {

namespace {

// Run looks for this text in DOSBox's output to tell a reboot from a normal end, so it must match
// the emulator's wording exactly.
constexpr const char* kRebootText = "Reboot requested, quitting now.";
constexpr const char* kStdoutFile = "STDOUT.TXT";
constexpr const char* kExitCodeFile = "EXITCODE.TXT";
constexpr const char* kBatchFile = "RUN.BAT";
// The longest command tail DOS passes to a program.
constexpr size_t kMaxCommandTail = 126;

using harness::FirstWord;
using harness::ReadAll;
using harness::Upper;
using harness::WriteAll;

// Copies a program of the build directory into dir when word names one.
void CopyProgramIfBuilt(const std::string& word, const fs::path& dir) {
    // Only bare names are looked up; a word with a path or drive in it is left to the batch as it
    // stands. DOS commands such as ECHO fall out below, unless the build directory has a file of
    // that name.
    if (word.empty() || word.find_first_of("\\/:") != std::string::npos) return;
    fs::path built = BuildFile(Upper(word));
    std::error_code ec;
    if (!fs::is_regular_file(built, ec)) return;
    fs::create_directories(dir);
    fs::copy_file(built, dir / Upper(word), fs::copy_options::overwrite_existing);
}

// The exit code is recorded straight after the program line, ahead of options.after, because a
// program run later would replace the errorlevel.
std::string BuildBatch(const std::string& programLine, const RunOptions& options) {
    std::string b = "@ECHO OFF\r\n";
    for (const std::string& line : options.before) b += line + "\r\n";
    b += programLine;
    if (options.redirectStdout) b += std::string(" > ") + kStdoutFile;
    b += "\r\n";
    b += harness::ExitCodeLadder(kExitCodeFile);
    for (const std::string& line : options.after) b += line + "\r\n";
    return b;
}

// The mount path is quoted so that spaces in it survive. "call" brings control back from the batch
// to "exit", which closes DOSBox and lets Run see it end.
std::string BuildConfig(const fs::path& drive) {
    return "[sdl]\noutput=surface\n"
           "[mixer]\nnosound=true\n"
           "[midi]\nmpu401=none\n"
           "[speaker]\npcspeaker=false\n"
           "[autoexec]\n"
           "mount c \"" +
           drive.string() +
           "\"\n"
           "c:\n"
           "call " +
           kBatchFile +
           "\n"
           "exit\n";
}

}  // namespace

// The scratch directory of one run: conf, HOME and the C: drive.
class Scratch {
public:
    Scratch() : dir_("setzru-dosbox") {
        fs::create_directories(Drive());
        fs::create_directories(Home());
    }

    fs::path Root() const { return dir_.Root(); }
    fs::path Drive() const { return Root() / "c"; }
    fs::path Home() const { return Root() / "home"; }

private:
    harness::ScratchDir dir_;
};

fs::path BuildFile(const std::string& name) { return fs::path(SETZRU_BINARY_DIR) / name; }

// Empty when the drive holds no such file, which Run relies on for output the batch never got to
// write.
std::optional<Bytes> RunResult::File(const std::string& name) const { return harness::ReadFileNoCase(scratch, name); }

std::string RunResult::Describe() const {
    std::ostringstream s;
    s << "exit code " << exitCode << (rebooted ? ", rebooted" : "") << (timedOut ? ", timed out" : "") << "; DOSBox "
      << dosboxEnd << "\n--- standard output ---\n"
      << Stdout() << "\n--- DOSBox ---\n"
      << dosboxOutput << "--- scratch " << scratch.string() << " ---\n";
    return s.str();
}

// Lays out a fresh C: drive, runs DOSBox on it in a child process and gathers what it left. It
// throws when the run cannot be set up or started; a timeout, crash or reboot is reported in the
// result instead.
RunResult Run(const std::vector<std::string>& args, const RunOptions& options) {
    auto scratch = std::make_shared<Scratch>();
    const fs::path drive = scratch->Drive();

    for (const auto& [name, bytes] : options.files) WriteAll(drive / name, bytes.data(), bytes.size());

    fs::path programDir = drive;
    std::string programLine;
    if (!options.programDir.empty()) {
        programDir /= options.programDir;
        // The host path keeps "/" while the batch line needs "\": programDir "A/B" with x.exe
        // gives A\B\X.EXE. The batch itself starts in the root of C:, so the redirected output
        // lands there.
        std::string dosDir = options.programDir;
        for (char& c : dosDir)
            if (c == '/') c = '\\';
        programLine = dosDir + "\\";
    }
    const fs::path built = BuildFile(options.program);
    if (!fs::is_regular_file(built)) throw std::runtime_error("not built: " + built.string());
    fs::create_directories(programDir);
    fs::copy_file(built, programDir / Upper(options.program), fs::copy_options::overwrite_existing);
    programLine += Upper(options.program);

    std::string tail;
    // Each argument brings its leading space, which counts toward the limit: "/A" and "/B" make a
    // tail of 6 characters.
    for (const std::string& a : args) tail += " " + a;
    if (tail.size() > kMaxCommandTail && !options.tailCutByDos)
        throw std::runtime_error("command line longer than DOS allows: " + tail);
    programLine += tail;

    // Helper programs go to the root of the drive, even when the program under test has a
    // directory of its own.
    for (const std::string& line : options.before) CopyProgramIfBuilt(FirstWord(line), drive);
    for (const std::string& line : options.after) CopyProgramIfBuilt(FirstWord(line), drive);

    RunResult result;
    // The result shares ownership of the scratch directory, so File can still read from the drive
    // after Run returns.
    result.owner = scratch;
    result.scratch = drive;
    result.batch = BuildBatch(programLine, options);
    WriteAll(drive / kBatchFile, result.batch.data(), result.batch.size());
    const std::string config = BuildConfig(drive);
    const fs::path confPath = scratch->Root() / "dosbox.conf";
    const fs::path logPath = scratch->Root() / "dosbox.log";
    WriteAll(confPath, config.data(), config.size());

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A process group of its own lets the timeout kill DOSBox together with anything it
        // started. The parent makes the same call after the fork, so the group is set whichever
        // process runs first.
        setpgid(0, 0);
        FILE* log = freopen(logPath.c_str(), "w", stdout);
        // Standard error joins standard output in the log, which is read back as dosboxOutput.
        if (log) dup2(fileno(stdout), 2);
        // A private HOME keeps the user's own DOSBox settings out of the run, and the dummy
        // drivers do away with the need for a display or sound device.
        setenv("HOME", scratch->Home().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (chdir(scratch->Root().c_str()) != 0) _exit(126);
        // Line-buffered, so that the log survives a DOSBox that crashes.
        execlp("stdbuf", "stdbuf", "-oL", "-eL", "dosbox", "-conf", confPath.c_str(), "-noconsole", (char*)nullptr);
        // Reached only when stdbuf could not be executed, since a successful exec does not return.
        execlp("dosbox", "dosbox", "-conf", confPath.c_str(), "-noconsole", (char*)nullptr);
        // _exit skips the exit handlers and stdio buffers copied from the parent. Status 127 is
        // what the parent turns into the "could not be started" error; stdbuf uses the same status
        // when it finds no dosbox.
        _exit(127);
    }
    setpgid(pid, pid);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeLimitMs);
    int status = 0;
    for (;;) {
        // WNOHANG returns at once while the child runs, so the loop can watch the deadline between
        // sleeps of 10 ms.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            // Blocks until the killed child is reaped, so that no zombie stays behind.
            waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!result.timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 127)
        throw std::runtime_error("dosbox could not be started (is it installed?)");
    // Tested first, because a run killed at the deadline would otherwise read as having died of a
    // signal.
    if (result.timedOut)
        result.dosboxEnd = "killed after " + std::to_string(options.timeLimitMs) + " ms";
    else if (WIFSIGNALED(status))
        result.dosboxEnd = "died of signal " + std::to_string(WTERMSIG(status));
    else
        result.dosboxEnd = "exit status " + std::to_string(WEXITSTATUS(status));

    std::error_code ec;
    if (fs::exists(logPath, ec)) {
        Bytes log = ReadAll(logPath);
        result.dosboxOutput.assign(log.begin(), log.end());
    }
    result.rebooted = result.dosboxOutput.find(kRebootText) != std::string::npos;
    if (options.redirectStdout)
        if (std::optional<Bytes> out = result.File(kStdoutFile)) result.stdoutBytes = *out;
    // A reboot or a timeout can end the run before the batch records a code, so exitCode then
    // keeps its initial value, as it does when the file is absent.
    if (!result.rebooted && !result.timedOut)
        if (std::optional<Bytes> code = result.File(kExitCodeFile)) {
            std::string text(code->begin(), code->end());
            // stoi stops at the first character that is not a digit, so a line end after the
            // number does no harm; text without a number throws.
            result.exitCode = std::stoi(text);
        }
    return result;
}

// options is taken by value, so setting the program here leaves the caller's copy alone.
RunResult RunSetzru(const std::vector<std::string>& args, RunOptions options) {
    options.program = "SETZRU.EXE";
    return Run(args, options);
}

// The file goes into the build directory because Run and CopyProgramIfBuilt take programs from
// there by name.
TemporaryProgram::TemporaryProgram(const Bytes& bytes) {
    static std::atomic<int> serial{0};
    // At most five digits after TMP keep the name within the 8 characters DOS allows: process
    // 12345 with serial 7 gives TMP34507.EXE. The serial part comes round again after 100 objects.
    name_ = "TMP" + std::to_string((getpid() % 1000) * 100 + serial++ % 100) + ".EXE";
    std::ofstream out(BuildFile(name_), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    if (!out) throw std::runtime_error("cannot write " + BuildFile(name_).string());
}

TemporaryProgram::~TemporaryProgram() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove(BuildFile(name_), ec);
}

}  // namespace dosbox

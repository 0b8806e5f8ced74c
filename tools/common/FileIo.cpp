#include "tools/common/FileIo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace zru {

namespace {

std::string Reason() { return std::strerror(errno); }

// What a file that is not a regular file is, for the messages.
std::string KindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// The refusal of an input that is not a regular file. regularOnly: the
// command needs the size before it reads; otherwise only standard input is
// read as a stream.
ToolError NotRegular(const std::string& name, mode_t mode, bool regularOnly) {
    return ToolError(name + " is " + KindOf(mode) + ", not a regular file" +
                         (regularOnly ? ": its size must be known" : " (a stream is read from standard input, -)"),
                     kExitUnusable);
}

// All of the bytes to fd; false with errno on a failure. In pieces of at
// most 8 MiB: a signal is handled between two writes, and a write of a
// mapped gigabyte would hold it back until the whole is on the disk.
bool WriteAll(int fd, const uint8_t* p, size_t left) {
    constexpr size_t kMostAtOnce = 8 * 1024 * 1024;
    while (left > 0) {
        ssize_t n = write(fd, p, std::min(left, kMostAtOnce));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        left -= (size_t)n;
    }
    return true;
}

// The temporary files of the OutputFiles being written (one may be made
// while another is filled), removed by a signal that ends the tool before
// they are put in place. The handler does only what is safe in one: unlink
// the names, restore the default action and raise the signal again, so that
// the tool ends as the signal meant. Signals that are ignored or handled by
// someone else when the first file is made are left alone.
class TemporaryFile {
public:
    // Makes the file from pattern ("...XXXXXX", mkstemp's); Fd() < 0 with
    // errno when it could not be made.
    explicit TemporaryFile(const std::string& pattern) {
        if (pattern.size() >= kNameRoom) {
            errno = ENAMETOOLONG;
            return;
        }
        Blocked blocked;
        for (int i = 0; i < kSlots && slot_ < 0; ++i)
            if (live_[i] == 0) slot_ = i;
        if (slot_ < 0) {
            errno = EMFILE;
            return;
        }
        std::memcpy(names_[slot_], pattern.c_str(), pattern.size() + 1);
        fd_ = mkstemp(names_[slot_]);
        if (fd_ < 0) {
            slot_ = -1;
            return;
        }
        live_[slot_] = 1;
        if (liveCount_++ == 0) HandleSignals();
    }
    ~TemporaryFile() { Remove(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int Fd() const { return fd_; }
    const char* Name() const { return names_[slot_]; }
    // Closes the file; false with errno when the close fails.
    bool Close() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || close(fd) == 0;
    }
    // Puts the file at path; false with errno when the rename fails (the
    // file is still there, and removed later).
    bool RenameTo(const std::filesystem::path& path) {
        Blocked blocked;
        if (std::rename(names_[slot_], path.c_str()) != 0) return false;
        Forget();
        return true;
    }
    void Remove() {
        Close();
        Blocked blocked;
        if (slot_ >= 0) unlink(names_[slot_]);
        Forget();
    }

private:
    static constexpr int kSlots = 8;
    static constexpr size_t kNameRoom = 4096;

    // The signals whose default action ends the process.
    static std::vector<int> EndingSignals() {
        std::vector<int> list = {SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,  SIGBUS,  SIGFPE,
                                 SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,  SIGXCPU, SIGXFSZ,
                                 SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGSTKFLT};
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) list.push_back(sig);
        return list;
    }
    // The ending signals held back while the names and the handlers change.
    struct Blocked {
        static sigset_t Set() {
            sigset_t set;
            sigemptyset(&set);
            for (int sig : EndingSignals()) sigaddset(&set, sig);
            return set;
        }
        Blocked() {
            sigset_t set = Set();
            sigprocmask(SIG_BLOCK, &set, &old);
        }
        ~Blocked() { sigprocmask(SIG_SETMASK, &old, nullptr); }
        sigset_t old;
    };
    // With the signals blocked: the handler on every ending signal still at
    // its default action.
    static void HandleSignals() {
        for (int sig : EndingSignals()) {
            struct sigaction old {};
            if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
                continue;
            struct sigaction on {};
            on.sa_handler = &RemoveAllAndEnd;
            on.sa_mask = Blocked::Set();
            sigaction(sig, &on, nullptr);
            handled_.push_back(sig);
        }
    }
    static void RemoveAllAndEnd(int sig) {
        for (int i = 0; i < kSlots; ++i)
            if (live_[i] != 0) unlink(names_[i]);
        signal(sig, SIG_DFL);
        raise(sig);
    }
    // With the signals blocked: the name is no longer this file's; the
    // last one gives the signals their default action back.
    void Forget() {
        if (slot_ < 0) return;
        live_[slot_] = 0;
        slot_ = -1;
        if (--liveCount_ > 0) return;
        for (int sig : handled_) signal(sig, SIG_DFL);
        handled_.clear();
    }

    int fd_ = -1;
    int slot_ = -1;
    // What the handler reads: the names and which of them are files now.
    static inline char names_[kSlots][kNameRoom];
    static inline volatile sig_atomic_t live_[kSlots] = {};
    static inline int liveCount_ = 0;
    static inline std::vector<int> handled_;
};

}  // namespace

InputFile::InputFile(const std::filesystem::path& path, const std::string& what, uint64_t maxBytes, bool regularOnly) {
    const bool standardInput = IsStandardStream(path);
    const std::string name = standardInput ? what + " on standard input" : what + " " + path.string();
    struct stat st {};
    int fd = -1;
    if (standardInput) {
        fd = dup(0);
        if (fd < 0) throw ToolError("cannot open " + name + ": " + Reason(), kExitUnusable);
    } else {
        // What the path is, before it is opened: opening a device can wait
        // (a terminal line) or act (a tape), and a pipe's open waits for a
        // writer that may never come.
        if (stat(path.c_str(), &st) != 0) throw ToolError("cannot open " + name + ": " + Reason(), kExitUnusable);
        if (S_ISDIR(st.st_mode)) throw ToolError(name + " is a directory", kExitUnusable);
        if (!S_ISREG(st.st_mode)) throw NotRegular(name, st.st_mode, regularOnly);
        // Without waiting, should the path have been replaced since.
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) throw ToolError("cannot open " + name + ": " + Reason(), kExitUnusable);
    }
    if (fstat(fd, &st) != 0) {
        std::string reason = Reason();
        close(fd);
        throw ToolError("cannot read " + name + ": " + reason, kExitUnusable);
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        throw ToolError(name + " is a directory", kExitUnusable);
    }
    regular_ = S_ISREG(st.st_mode);
    if (!regular_ && (regularOnly || !standardInput)) {
        close(fd);
        throw NotRegular(name, st.st_mode, regularOnly);
    }
    if (!regular_ && isatty(fd)) {
        close(fd);
        throw ToolError("standard input is a terminal; redirect the " + what + " to it, or name the file",
                        kExitUnusable);
    }
    // A stream is held in memory, so it has a bound of its own.
    const uint64_t bound = regular_ ? maxBytes : std::min(maxBytes, kMaxStreamSize);
    // size: the file's, when it is known before reading.
    auto tooLarge = [&](std::optional<uint64_t> size) {
        close(fd);
        std::string limit = std::to_string(bound);
        return ToolError(name +
                             (size ? " has " + std::to_string(*size) + " bytes, more than the " + limit
                                   : " holds more than the " + limit + " bytes") +
                             (bound < maxBytes ? " a stream may have (name a larger file instead)" : " it may have"),
                         kExitUnusable);
    };
    if (regular_) {
        if ((uint64_t)st.st_size > maxBytes) throw tooLarge((uint64_t)st.st_size);
        mapSize_ = (size_t)st.st_size;
        if (mapSize_ > 0) {
            map_ = mmap(nullptr, mapSize_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map_ == MAP_FAILED) {
                map_ = nullptr;
                std::string reason = Reason();
                close(fd);
                throw ToolError("cannot read " + name + ": " + reason, kExitUnusable);
            }
            // Read ahead: the checks scan the file front to back.
            madvise(map_, mapSize_, MADV_SEQUENTIAL);
            view_ = ByteView(static_cast<const uint8_t*>(map_), mapSize_);
        }
        close(fd);
        return;
    }
    uint8_t chunk[64 * 1024];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string reason = Reason();
            close(fd);
            throw ToolError("cannot read " + name + ": " + reason, kExitUnusable);
        }
        if (n == 0) break;
        if (read_.size() + (size_t)n > bound) throw tooLarge(std::nullopt);
        read_.insert(read_.end(), chunk, chunk + n);
    }
    close(fd);
    view_ = ByteView(read_);
}

void InputFile::DropResidentPages() const {
    if (map_ != nullptr) madvise(map_, mapSize_, MADV_DONTNEED);
}

InputFile::~InputFile() {
    if (map_ != nullptr) munmap(map_, mapSize_);
}

OutputFile::OutputFile(std::filesystem::path path, std::vector<NamedInput> inputs)
    : path_(std::move(path)), inputs_(std::move(inputs)) {
    Check();
}

void OutputFile::Check() const {
    if (IsStandardStream(path_)) {
        if (isatty(1))
            throw ToolError("standard output is a terminal; redirect it to a file or a pipe, or name a file with -o",
                            kExitUnusable);
        return;
    }
    struct stat out {};
    if (lstat(path_.c_str(), &out) != 0) {
        if (errno == ENOENT) return;
        throw ToolError("cannot use output " + path_.string() + ": " + Reason(), kExitUnusable);
    }
    if (!S_ISREG(out.st_mode))
        throw ToolError("output " + path_.string() + " is " + KindOf(out.st_mode) +
                            ", not a regular file; it is left alone (name a new file or a regular one)",
                        kExitUnusable);
    for (const NamedInput& input : inputs_) {
        struct stat in {};
        if (!IsStandardStream(input.path) && stat(input.path.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino)
            throw ToolError("output " + path_.string() + " is the " + input.what + " " + input.path.string() +
                                "; writing it would replace an input (name another output)",
                            kExitUnusable);
    }
}

void OutputFile::Write(const std::vector<ByteView>& pieces, const Verify& verify) const {
    const std::string shown = IsStandardStream(path_) ? "standard output" : path_.string();
    Make(
        [&](int fd, const std::filesystem::path&) {
            for (ByteView piece : pieces)
                if (!WriteAll(fd, piece.data(), piece.size()))
                    throw ToolError("cannot write " + shown + ": " + Reason(), kExitUnusable);
        },
        verify);
}

void OutputFile::Make(const Fill& fill, const Verify& verify) const {
    Check();
    const bool toStandardOutput = IsStandardStream(path_);
    const std::string shown = toStandardOutput ? "standard output" : path_.string();
    std::filesystem::path dir = toStandardOutput ? std::filesystem::temp_directory_path() : path_.parent_path();
    if (dir.empty()) dir = ".";
    TemporaryFile temp(
        (dir / ("." + (toStandardOutput ? std::string("zrutool") : path_.filename().string()) + ".XXXXXX")).string());
    if (temp.Fd() < 0) throw ToolError("cannot create output in " + dir.string() + ": " + Reason(), kExitUnusable);
    // temp removes the file on the way out, a throw of fill's too.
    auto fail = [](const std::string& message) { throw ToolError(message, kExitUnusable); };
    fill(temp.Fd(), temp.Name());
    // mkstemp makes the file private; give it the usual permissions.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(temp.Fd(), 0666 & ~mask);
    if (!temp.Close()) fail("cannot write " + shown + ": " + Reason());
    if (verify || toStandardOutput) {
        InputFile written(temp.Name(), "output");
        if (verify) verify(written.View());
        if (toStandardOutput && !WriteAll(1, written.View().data(), written.View().size()))
            fail("cannot write standard output: " + Reason());
    }
    if (toStandardOutput) return;
    if (!temp.RenameTo(path_)) fail("cannot create " + shown + ": " + Reason());
}

}  // namespace zru

#include "tools/common/FileIo.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

// All of the bytes to fd; false with errno on a failure.
bool WriteAll(int fd, const uint8_t* p, size_t left) {
    while (left > 0) {
        ssize_t n = write(fd, p, left);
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

}  // namespace

InputFile::InputFile(const std::filesystem::path& path, const std::string& what, uint64_t maxBytes, bool regularOnly) {
    const bool standardInput = IsStandardStream(path);
    const std::string name = standardInput ? what + " on standard input" : what + " " + path.string();
    int fd = standardInput ? dup(0) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ToolError("cannot open " + name + ": " + Reason(), kExitUnusable);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        std::string reason = Reason();
        close(fd);
        throw ToolError("cannot read " + name + ": " + reason, kExitUnusable);
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        throw ToolError(name + " is a directory", kExitUnusable);
    }
    // size: the file's, when it is known before reading.
    auto tooLarge = [&](std::optional<uint64_t> size) {
        close(fd);
        std::string limit = std::to_string(maxBytes);
        return ToolError(name +
                             (size ? " has " + std::to_string(*size) + " bytes, more than the " + limit
                                   : " holds more than the " + limit + " bytes") +
                             " it may have",
                         kExitUnusable);
    };
    regular_ = S_ISREG(st.st_mode);
    if (regularOnly && !regular_) {
        close(fd);
        throw ToolError(name + " is " + KindOf(st.st_mode) + ", not a regular file: its size must be known",
                        kExitUnusable);
    }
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
        if (read_.size() + (size_t)n > maxBytes) throw tooLarge(std::nullopt);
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
    std::string pattern =
        (dir / ("." + (toStandardOutput ? std::string("zrutool") : path_.filename().string()) + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) throw ToolError("cannot create output in " + dir.string() + ": " + Reason(), kExitUnusable);
    const std::string temp(name.data());
    auto removeTemp = [&] {
        if (fd >= 0) close(fd);
        fd = -1;
        std::remove(temp.c_str());
    };
    auto fail = [&](const std::string& message) {
        removeTemp();
        throw ToolError(message, kExitUnusable);
    };
    try {
        fill(fd, temp);
    } catch (...) {
        removeTemp();
        throw;
    }
    // mkstemp makes the file private; give it the usual permissions.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    int closed = close(fd);
    fd = -1;
    if (closed != 0) fail("cannot write " + shown + ": " + Reason());
    if (verify || toStandardOutput) {
        try {
            InputFile written(temp, "output");
            if (verify) verify(written.View());
            if (toStandardOutput && !WriteAll(1, written.View().data(), written.View().size()))
                fail("cannot write standard output: " + Reason());
        } catch (...) {
            removeTemp();
            throw;
        }
    }
    if (toStandardOutput) {
        removeTemp();
        return;
    }
    if (std::rename(temp.c_str(), path_.c_str()) != 0) fail("cannot create " + shown + ": " + Reason());
}

}  // namespace zru

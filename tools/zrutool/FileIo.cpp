#include "tools/zrutool/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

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

}  // namespace

Bytes ReadWholeFile(const std::filesystem::path& path, const std::string& what) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw ToolError(what + " " + path.string() + " is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError("cannot open " + what + " " + path.string() + ": " + Reason());
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0) throw ToolError("cannot read " + what + " " + path.string());
    Bytes data((size_t)size);
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size))
        throw ToolError("cannot read " + what + " " + path.string());
    return data;
}

Bytes ReadBoundedFile(const std::filesystem::path& path, const std::string& what, uint64_t maxBytes) {
    const std::string name = what + " " + path.string();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ToolError("cannot open " + name + ": " + Reason(), kExitUnusable);
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        throw ToolError(name + " is a directory", kExitUnusable);
    }
    // size: the file's, when it is known before reading.
    auto tooLarge = [&](std::optional<uint64_t> size) {
        close(fd);
        std::string limit = std::to_string(maxBytes);
        return ToolError(name + (size ? " has " + std::to_string(*size) + " bytes, more than the " + limit
                                      : " holds more than the " + limit + " bytes") +
                             " it may have",
                         kExitUnusable);
    };
    if (S_ISREG(st.st_mode) && (uint64_t)st.st_size > maxBytes) throw tooLarge((uint64_t)st.st_size);
    Bytes data;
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
        if (data.size() + (size_t)n > maxBytes) throw tooLarge(std::nullopt);
        data.insert(data.end(), chunk, chunk + n);
    }
    close(fd);
    return data;
}

OutputFile::OutputFile(std::filesystem::path path, std::vector<NamedInput> inputs)
    : path_(std::move(path)), inputs_(std::move(inputs)) {
    Check();
}

void OutputFile::Check() const {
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
        if (stat(input.path.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            throw ToolError("output " + path_.string() + " is the " + input.what + " " + input.path.string() +
                                "; writing it would replace an input (name another output)",
                            kExitUnusable);
    }
}

void OutputFile::Write(const std::vector<const Bytes*>& pieces) const {
    Check();
    std::filesystem::path dir = path_.parent_path();
    if (dir.empty()) dir = ".";
    std::string pattern = (dir / ("." + path_.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) throw ToolError("cannot create output in " + dir.string() + ": " + Reason(), kExitUnusable);
    std::string temp(name.data());
    auto fail = [&](const std::string& message) {
        if (fd >= 0) close(fd);
        std::remove(temp.c_str());
        throw ToolError(message, kExitUnusable);
    };
    for (const Bytes* piece : pieces) {
        const uint8_t* p = piece->data();
        size_t left = piece->size();
        while (left > 0) {
            ssize_t n = write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail("cannot write " + path_.string() + ": " + Reason());
            p += n;
            left -= (size_t)n;
        }
    }
    // mkstemp makes the file private; give it the usual permissions.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    int closed = close(fd);
    fd = -1;
    if (closed != 0) fail("cannot write " + path_.string() + ": " + Reason());
    if (std::rename(temp.c_str(), path_.c_str()) != 0) fail("cannot create " + path_.string() + ": " + Reason());
}

}  // namespace zru

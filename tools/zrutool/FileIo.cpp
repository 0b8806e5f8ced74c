#include "tools/zrutool/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace zru {

Bytes ReadWholeFile(const std::filesystem::path& path, const std::string& what) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw ToolError(what + " " + path.string() + " is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError("cannot open " + what + " " + path.string() + ": " + std::strerror(errno));
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0) throw ToolError("cannot read " + what + " " + path.string());
    Bytes data((size_t)size);
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size))
        throw ToolError("cannot read " + what + " " + path.string());
    return data;
}

void WriteFileAtomically(const std::filesystem::path& path, const std::vector<const Bytes*>& pieces) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw ToolError("output " + path.string() + " is a directory");
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::string pattern = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) throw ToolError("cannot create output in " + dir.string() + ": " + std::strerror(errno));
    std::string temp(name.data());
    auto fail = [&](const std::string& message) {
        if (fd >= 0) close(fd);
        std::remove(temp.c_str());
        throw ToolError(message);
    };
    for (const Bytes* piece : pieces) {
        const uint8_t* p = piece->data();
        size_t left = piece->size();
        while (left > 0) {
            ssize_t n = write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail("cannot write " + path.string() + ": " + std::strerror(errno));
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
    if (closed != 0) fail("cannot write " + path.string() + ": " + std::strerror(errno));
    if (std::rename(temp.c_str(), path.c_str()) != 0)
        fail("cannot create " + path.string() + ": " + std::strerror(errno));
}

}  // namespace zru

// What the DOSBox and the FreeDOS harnesses share (see HarnessSupport.h).
#include "tests/support/HarnessSupport.h"

#include <stdlib.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace harness {

namespace {

std::optional<fs::path> FindNoCase(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return std::nullopt;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (Upper(entry.path().filename().string()) == Upper(name)) return entry.path();
    return std::nullopt;
}

}  // namespace

std::string Upper(std::string s) {
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

void WriteAll(const fs::path& path, const void* data, size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), (std::streamsize)size);
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::optional<fs::path> FindPathNoCase(const fs::path& root, const std::string& relative) {
    fs::path at = root;
    std::stringstream parts(relative);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        std::optional<fs::path> next = FindNoCase(at, part);
        if (!next) return std::nullopt;
        at = *next;
    }
    return at;
}

std::optional<Bytes> ReadFileNoCase(const fs::path& root, const std::string& relative) {
    std::optional<fs::path> path = FindPathNoCase(root, relative);
    std::error_code ec;
    if (!path || !fs::is_regular_file(*path, ec)) return std::nullopt;
    return ReadAll(*path);
}

std::string FirstWord(const std::string& line) { return line.substr(0, line.find_first_of(" \t")); }

std::string ExitCodeLadder(const std::string& exitCodeFile) {
    std::string b;
    for (int n = 255; n >= 1; --n) b += "IF ERRORLEVEL " + std::to_string(n) + " GOTO E" + std::to_string(n) + "\r\n";
    b += "ECHO 0 > " + exitCodeFile + "\r\nGOTO DONE\r\n";
    for (int n = 255; n >= 1; --n)
        b += ":E" + std::to_string(n) + "\r\nECHO " + std::to_string(n) + " > " + exitCodeFile + "\r\nGOTO DONE\r\n";
    b += ":DONE\r\n";
    return b;
}

ScratchDir::ScratchDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch directory");
    root_ = pattern;
}

ScratchDir::~ScratchDir() {
    const char* keep = getenv("SETZRU_KEEP_SCRATCH");
    if (keep && *keep && *keep != '0') return;
    std::error_code ec;
    fs::remove_all(root_, ec);
}

}  // namespace harness

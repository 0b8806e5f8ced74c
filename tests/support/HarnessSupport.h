// What the DOSBox and the FreeDOS harnesses share: host files read and
// written whole, DOS names matched without regard to case, the IF
// ERRORLEVEL ladder that records a program's exit code in a file, and the
// scratch directory of one run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace harness {

using Bytes = std::vector<uint8_t>;

std::string Upper(std::string s);
Bytes ReadAll(const std::filesystem::path& path);
// Creates the parent directories first.
void WriteAll(const std::filesystem::path& path, const void* data, size_t size);
inline void WriteAll(const std::filesystem::path& path, const std::string& text) {
    WriteAll(path, text.data(), text.size());
}

// The entry under root whose path ("TOOLS/DOSROM") equals relative without
// regard to case, as DOS matches names.
std::optional<std::filesystem::path> FindPathNoCase(const std::filesystem::path& root, const std::string& relative);
// The regular file found that way, read whole.
std::optional<Bytes> ReadFileNoCase(const std::filesystem::path& root, const std::string& relative);

// The first blank-separated word of a command line.
std::string FirstWord(const std::string& line);

// Batch lines (CR LF) that write the exit code of the command before them,
// 0..255 in decimal, to exitCodeFile: IF ERRORLEVEL n holds for every exit
// code of n or more, so the ladder tests from the top down and jumps to the
// first that holds.
std::string ExitCodeLadder(const std::string& exitCodeFile);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes, unless SETZRU_KEEP_SCRATCH=1 is
// set in the environment.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
};

}  // namespace harness

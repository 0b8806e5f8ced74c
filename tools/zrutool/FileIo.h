// File reads and all-or-nothing writes for the host tools (zrutool and
// setzru-sim).
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/zrutool/Layouts.h"

namespace zru {

// The exit codes of both tools.
constexpr int kExitRefused = 1;   // a refusal or a damaged input
constexpr int kExitUnusable = 2;  // bad usage, or a file named on the command line that cannot be used

// A failure that ends a command with a message on standard error and the
// exit code.
struct ToolError : std::runtime_error {
    explicit ToolError(const std::string& message, int code = kExitRefused)
        : std::runtime_error(message), exitCode(code) {}
    int exitCode;
};

// The whole file; ToolError when it cannot be read. what names the file in
// the message ("executable", "image").
Bytes ReadWholeFile(const std::filesystem::path& path, const std::string& what);

// The whole file when it holds at most maxBytes; ToolError (kExitUnusable)
// otherwise, found from the size of a regular file before anything is read
// and by reading at most maxBytes + 1 bytes of anything else (a device, a
// pipe).
Bytes ReadBoundedFile(const std::filesystem::path& path, const std::string& what, uint64_t maxBytes);

// A file that a command reads, named for the messages ("image").
struct NamedInput {
    std::string what;
    std::filesystem::path path;
};

// An output named on the command line, checked when it is made, before the
// command does its work, and again when it is written: a path that exists
// and is not a regular file (a device, a symlink, a directory, a pipe) is
// refused, because putting a new file in its place would destroy it, and so
// is a path that names one of the command's inputs. Both are ToolError
// (kExitUnusable).
class OutputFile {
public:
    OutputFile(std::filesystem::path path, std::vector<NamedInput> inputs);

    const std::filesystem::path& Path() const { return path_; }

    // Writes the pieces, one after another, to a temporary file next to the
    // path and renames it to the path once everything is written and closed:
    // the path is either the complete new file or untouched. ToolError
    // (kExitUnusable) on any failure.
    void Write(const std::vector<const Bytes*>& pieces) const;

private:
    void Check() const;

    std::filesystem::path path_;
    std::vector<NamedInput> inputs_;
};

}  // namespace zru

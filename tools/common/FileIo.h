// File reads and all-or-nothing writes for the host tools (zrutool and
// setzru-sim).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/common/Layouts.h"

namespace zru {

// The exit codes of both tools.
constexpr int kExitRefused = 1;   // a refusal or a damaged input
constexpr int kExitUnusable = 2;  // bad usage, or a file named on the command line that cannot be used
// What --help says of them.
constexpr const char* kExitCodesText =
    "Exit code: 0 success; 1 a refusal or a damaged input; 2 bad usage, or a file named on the command line "
    "that cannot be read or written.";

// A failure that ends a command with a message on standard error and the
// exit code.
struct ToolError : std::runtime_error {
    explicit ToolError(const std::string& message, int code = kExitRefused)
        : std::runtime_error(message), exitCode(code) {}
    int exitCode;
};

// The largest file either tool reads: every offset and size in a package,
// a DOSROM and a flash request is 32 bits.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;

// The most a file given as an identification record is read of; it is
// then refused for not being 64 bytes.
constexpr uint64_t kMaxRecordFile = 64 * 1024;

// The path that names standard input or standard output.
inline bool IsStandardStream(const std::filesystem::path& path) { return path == "-"; }

// The most either tool holds in memory of a stream (standard input that is
// a pipe or a device): a package or an image of a larger firmware than any
// board's flash part.
constexpr uint64_t kMaxStreamSize = 256ull * 1024 * 1024;

// A file's bytes, for reading. A path must name a regular file, which is
// mapped, so that its pages are read as they are used and a large file
// needs no large memory; whatever else it names (a device, a pipe, a
// socket) is refused before it is opened, since its reads may never end
// and its open may wait for ever. Standard input ("-") is mapped when it is
// a regular file and otherwise read as a stream, at most maxBytes (and
// kMaxStreamSize) + 1 of it; a terminal is refused. ToolError
// (kExitUnusable) when the file cannot be read, is a directory or not a
// regular file, or holds more than maxBytes, which a regular file's size
// says before anything is read. what names the file in the messages
// ("image").
class InputFile {
public:
    // regularOnly: refuse standard input too when it is not a regular
    // file, whose size is not known before it is read.
    InputFile(const std::filesystem::path& path, const std::string& what, uint64_t maxBytes = kMaxFileSize,
              bool regularOnly = false);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    ByteView View() const { return view_; }
    // A copy, for what is small and changed or kept (a record, a dump).
    Bytes Copy() const { return Bytes(view_.begin(), view_.end()); }
    bool Regular() const { return regular_; }
    // Lets go of the pages of a mapped file that are in memory; the view
    // stays valid and reads them from the file again if it is used.
    void DropResidentPages() const;

private:
    ByteView view_;
    Bytes read_;
    void* map_ = nullptr;
    size_t mapSize_ = 0;
    bool regular_ = false;
};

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
// (kExitUnusable). "-" is standard output, refused when it is a terminal.
class OutputFile {
public:
    OutputFile(std::filesystem::path path, std::vector<NamedInput> inputs);

    const std::filesystem::path& Path() const { return path_; }

    // Checks what the written file holds before it is put in place; throws
    // ToolError to refuse it.
    using Verify = std::function<void(ByteView written)>;

    // Writes the pieces, one after another, to a temporary file next to the
    // path (in the temporary directory for standard output), runs verify on
    // the complete file when given, and only then puts it in place: renamed
    // to the path, or copied to standard output. The path is either the
    // complete new file or untouched, and the temporary file is removed on
    // every failure and by every signal that ends the tool meanwhile. ToolError on any failure: the
    // verify's own, or kExitUnusable for a failed write.
    void Write(const std::vector<ByteView>& pieces, const Verify& verify = {}) const;

    // Fills the temporary file: given its descriptor (open for writing,
    // empty) and its path, it writes the file itself or has other programs
    // write it by name. Throws ToolError to refuse.
    using Fill = std::function<void(int fd, const std::filesystem::path& temporary)>;
    // Write with the bytes made by fill: the same temporary file, verify
    // and putting in place, and nothing left behind when fill throws.
    void Make(const Fill& fill, const Verify& verify = {}) const;

private:
    void Check() const;

    std::filesystem::path path_;
    std::vector<NamedInput> inputs_;
};

}  // namespace zru

// Whole-file reads and all-or-nothing writes for zrutool's commands.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/zrutool/Layouts.h"

namespace zru {

// A failure that ends a command with a message on standard error.
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole file; ToolError when it cannot be read. what names the file in
// the message ("executable", "image").
Bytes ReadWholeFile(const std::filesystem::path& path, const std::string& what);

// Writes the pieces, one after another, to a temporary file next to path and
// renames it to path once everything is written: path is either the complete
// new file or untouched. ToolError on any failure.
void WriteFileAtomically(const std::filesystem::path& path, const std::vector<const Bytes*>& pieces);

}  // namespace zru

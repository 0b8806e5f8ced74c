// zrutool's subcommands. Each registers itself on the application; its
// callback runs the command and leaves the process exit code in exitCode
// (failures throw ToolError, which main reports).
#pragma once

#include <CLI/CLI.hpp>

namespace zru {

void AddRecordCommand(CLI::App& app, int& exitCode);
void AddImageCommand(CLI::App& app, int& exitCode);
void AddBiosAreaCommand(CLI::App& app, int& exitCode);
void AddPackCommand(CLI::App& app, int& exitCode);
void AddInspectCommand(CLI::App& app, int& exitCode);
void AddCheckCommand(CLI::App& app, int& exitCode);
void AddMediumCommand(CLI::App& app, int& exitCode);

}  // namespace zru

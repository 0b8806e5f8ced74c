// zrutool: the engineer's companion to SETZRU.EXE on the host. It makes
// identification records and demo firmware images, packs SETZRU.EXE and a
// firmware image into an update package, and says what a package, a DOSROM,
// an image, a record or a stored flash request holds.
#include <cstdio>
#include <exception>

#include "tools/zrutool/Commands.h"
#include "tools/zrutool/FileIo.h"

int main(int argc, char** argv) {
    CLI::App app{
        "zrutool: build and check SetZRU update packages.\n"
        "  record     make a 64-byte identification record (\"$CN1368$\")\n"
        "  image      make a demo firmware image that holds a record\n"
        "  bios-area  make a demo board's BIOS area (ACPI tables and record)\n"
        "  pack       append a firmware image to SETZRU.EXE: the update package\n"
        "  inspect    say what a file is and whether it is well formed\n"
        "Run 'zrutool COMMAND --help' for each; docs/USAGE.md has the whole story."};
    app.name("zrutool");
    app.require_subcommand(1);
    app.footer("Exit code: 0 success (inspect: well formed), 1 failure (inspect: damaged), 2 bad usage.");

    int exitCode = 0;
    zru::AddRecordCommand(app, exitCode);
    zru::AddImageCommand(app, exitCode);
    zru::AddBiosAreaCommand(app, exitCode);
    zru::AddPackCommand(app, exitCode);
    zru::AddInspectCommand(app, exitCode);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    } catch (const zru::ToolError& e) {
        std::fprintf(stderr, "zrutool: %s\n", e.what());
        return e.exitCode;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zrutool: %s\n", e.what());
        return 1;
    }
    return exitCode;
}

// zrutool: the engineer's companion to SETZRU.EXE on the host. It makes
// identification records and demo firmware images, packs SETZRU.EXE and a
// firmware image into an update package, and says what a package, a DOSROM,
// an image, a record or a stored flash request holds.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/zrutool/Commands.h"
#include "tools/common/Conventions.h"
#include "tools/common/FileIo.h"
#include "tools/common/JsonOutput.h"

namespace {

const char* const kCommands[] = {"record", "image", "bios-area", "pack", "inspect", "check", "medium"};

// A failure: the text on standard error, and under --json also as a JSON
// object on standard output, where the command's report would have gone.
int Failure(const std::string& message, int exitCode, bool json) {
    std::fprintf(stderr, "zrutool: %s\n", message.c_str());
    if (json) {
        zru::Json j = zru::JsonDocument();
        j["error"] = message;
        j["exitCode"] = exitCode;
        std::printf("%s\n", zru::JsonText(j).c_str());
    }
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "zrutool: build and check SetZRU update packages.\n"
        "  record     make a 64-byte identification record (\"$CN1368$\")\n"
        "  image      make a demo firmware image that holds a record\n"
        "  bios-area  make a demo board's BIOS area (ACPI tables and record)\n"
        "  pack       append a firmware image to SETZRU.EXE: the update package\n"
        "  inspect    say what a file is and whether it is well formed\n"
        "  check      does a package fit a board (a record, a dump, an image, this machine)?\n"
        "  medium     a bootable FreeDOS disk image that stages one package\n"
        "Run 'zrutool COMMAND --help' for each; USAGE.md has the whole story (share/doc/setzru/USAGE.md\n"
        "where SetZRU is installed, docs/USAGE.md in its source tree).\n"
        "A file name of - is standard input or standard output."};
    app.name("zrutool");
    app.require_subcommand(1);
    app.set_version_flag("--version", zru::ToolVersionText("zrutool"));
    app.footer(zru::kExitCodesText);

    int exitCode = 0;
    zru::AddRecordCommand(app, exitCode);
    zru::AddImageCommand(app, exitCode);
    zru::AddBiosAreaCommand(app, exitCode);
    zru::AddPackCommand(app, exitCode);
    zru::AddInspectCommand(app, exitCode);
    zru::AddCheckCommand(app, exitCode);
    zru::AddMediumCommand(app, exitCode);
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) sub->footer(zru::kExitCodesText);

    bool json = false;
    for (int i = 1; i < argc; ++i) json |= std::strcmp(argv[i], "--json") == 0;
    // The first word names the command; one that is none is named back.
    if (argc > 1 && argv[1][0] != '-') {
        bool known = false;
        for (const char* command : kCommands) known |= std::strcmp(argv[1], command) == 0;
        if (!known)
            return Failure(std::string("unknown command '") + argv[1] +
                               "'; the commands are record, image, bios-area, pack, inspect, check and medium (zrutool --help)",
                           zru::kExitUnusable, json);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return Failure(std::string(e.what()) + " (zrutool --help)", zru::kExitUnusable, json);
    } catch (const zru::ToolError& e) {
        return Failure(e.what(), e.exitCode, json);
    } catch (const std::exception& e) {
        return Failure(e.what(), zru::kExitUnusable, json);
    }
    // What inspect printed must have reached standard output (not a full
    // disk, not /dev/full).
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return Failure(std::string("cannot write standard output: ") + std::strerror(errno), zru::kExitUnusable, false);
    return exitCode;
}

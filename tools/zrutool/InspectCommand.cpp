// zrutool inspect, the command: the file named on the command line (or
// standard input) inspected, its report printed as text or as JSON. Exit
// code 0 when the file is well formed, 1 when it is damaged, 2 when it
// cannot be read. The kinds it tells apart are FileKind's (InspectParts.h).
#include <cstdio>
#include <memory>
#include <string>

#include "tools/zrutool/Commands.h"
#include "tools/common/FileIo.h"
#include "tools/common/InspectParts.h"

namespace zru {

namespace {

struct InspectOptions {
    std::string file;
    bool json = false;
};

}  // namespace

void AddInspectCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<InspectOptions>();
    CLI::App* sub = app.add_subcommand(
        "inspect",
        "Say what FILE is (update package, DOSROM copied from one, DOSROM made from a /ROM: file,\n"
        "bare firmware image, identification record, flash request, unpacked SETZRU.EXE) and\n"
        "decode it: Place_Offset, trailer and checksum, image offset and size, every \"$CN1368$\"\n"
        "record, the request's flags, offset and path, and the file's SHA-256 (with --json, a\n"
        "well-formed package's release manifest). Damage is listed as PROBLEM lines.\n"
        "Exit code 0 when well formed, 1 when damaged, 2 when FILE cannot be read (- is standard input).");
    sub->add_option("file", o->file, "file to inspect (- for standard input)")->required();
    sub->add_flag("--json", o->json, "print one JSON object instead of text");
    sub->callback([o, &exitCode] {
        InputFile file(o->file, "file");
        InspectReport report = Inspect(file.View(), IsStandardStream(o->file) ? "(standard input)" : o->file);
        AddHashAndManifest(report, file.View());
        if (o->json)
            std::printf("%s\n", report.JsonText().c_str());
        else
            std::fputs(report.Text().c_str(), stdout);
        exitCode = report.WellFormed() ? 0 : 1;
    });
}

}  // namespace zru

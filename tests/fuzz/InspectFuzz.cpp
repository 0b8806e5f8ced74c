// needs zrutool: `zrutool inspect` over arbitrary files, in-process through
// the subcommand zrutool itself registers (AddInspectCommand), in text and
// in JSON form. The file is written under one of the names inspect tells
// kinds apart by (DOSROM, a stored variable's name, any other name).
//
// Whatever the bytes: the command ends, leaves exit code 0 or 1, and throws
// nothing but the ToolError of an unreadable file.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tests/support/FuzzSupport.h"
#include "tools/zrutool/Commands.h"
#include "tools/common/FileIo.h"

namespace {

const char* const kNames[] = {"PACKAGE.EXE", "DOSROM", "OVNZRUTILITY-BBD1FC96", "NEW.ROM", "RECORD.BIN"};

int RunInspect(const std::string& file, bool json) {
    CLI::App app{"zrutool"};
    app.require_subcommand(1);
    int exitCode = -1;
    zru::AddInspectCommand(app, exitCode);
    std::vector<std::string> args = {"zrutool", "inspect", file};
    if (json) args.push_back("--json");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    try {
        app.parse((int)argv.size(), argv.data());
    } catch (const zru::ToolError&) {
        fuzz::Fail("inspect could not read a file that exists");
    } catch (const CLI::ParseError&) {
        fuzz::Fail("inspect refused its own command line");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "inspect threw: %s\n", e.what());
        fuzz::Fail("inspect threw on a file's contents");
    }
    return exitCode;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reports go nowhere; libFuzzer writes to standard error.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t selector = in.U8();
    const std::vector<uint8_t> file = in.Rest();
    const fuzz::MachineRun run;
    const std::string name = kNames[selector % (sizeof kNames / sizeof kNames[0])];
    fuzz::Check(fuzz::WriteScratchFile(name, file), "cannot write a scratch file");
    const std::string path = (fuzz::ScratchDir() / name).string();
    const int text = RunInspect(path, false);
    const int json = RunInspect(path, true);
    fuzz::Check(text == 0 || text == 1, "exit code 0 or 1");
    fuzz::Check(text == json, "text and JSON give the same verdict");
    return 0;
}

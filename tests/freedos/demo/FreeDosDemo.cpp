// freedos_demo PACKAGE RECORD IMAGE | --can-boot: make demo's whole run on a real DOS. An
// update package is staged by SETZRU.EXE on FreeDOS in QEMU (q35, TCG) with
// SeaBIOS, on a board whose 64-byte identification record RECORD is planted
// in the E segment and whose firmware answers the variable service
// (SMMVAR.EXE in SMM); "pause" gets its key through QEMU's monitor, the
// machine restarts, and on the next boot FLASHCHK.EXE, standing in for the
// firmware's flash utility, reads the request back and checks DOSROM
// against IMAGE. Prints what the screen showed, what the firmware saw and
// the verdict. Exit code 0 when the stand-in found the image, 1 otherwise,
// 2 when FreeDOS cannot boot here (the reason on standard error; with
// --can-boot only that is asked: exit code 0 when it can).
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/support/FreeDosHarness.h"
#include "tests/support/HarnessSupport.h"

namespace {

const std::string kPrompt = "Press any key to continue";

std::string Text(const std::optional<freedos::Bytes>& b) { return b ? std::string(b->begin(), b->end()) : ""; }

void Show(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::cout << "   " << line << "\n";
    }
}

// The value of one field of a line the service logged.
std::string Field(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--can-boot") {
        const std::optional<std::string> why = freedos::Unavailable(freedos::RunOptions());
        if (why) std::cerr << *why << "\n";
        return why ? 2 : 0;
    }
    if (argc != 4) {
        std::cerr << "usage: freedos_demo PACKAGE RECORD IMAGE\n";
        return 2;
    }
    freedos::RunOptions o;
    o.programDir = "TOOLS";
    o.program = "SETZRU.EXE";
    o.redirectStdout = false;
    try {
        o.files["TOOLS/SETZRU.EXE"] = harness::ReadAll(argv[1]);
        freedos::PlantRecord(o, harness::ReadAll(argv[2]));
        o.files["IMAGE.BIN"] = harness::ReadAll(argv[3]);
    } catch (const std::exception& e) {
        std::cerr << "freedos_demo: " << e.what() << "\n";
        return 2;
    }
    if (std::optional<std::string> why = freedos::Unavailable(o)) {
        std::cerr << *why << "\n";
        return 2;
    }
    o.before = {o.before[0], o.before[1], "SMMVAR.EXE > SMMVAR.TXT", "CLS"};
    o.monitor = {{kPrompt, 0, "pmemsave 0xb8000 4000 \"PAUSE.BIN\""}, {kPrompt, 300, "sendkey ret"}};
    o.nextBoot = {"SMMVAR.EXE > SMMVAR2.TXT", "FLASHCHK.EXE IMAGE.BIN > VERDICT.TXT"};
    o.timeLimitMs = 120000;
    const freedos::RunResult r = freedos::Run({}, o);

    std::cout << "   C:\\> SMMVAR.EXE      (the board's variable service, installed in SMM in front of SeaBIOS's)\n";
    Show(Text(r.File("SMMVAR.TXT")));
    std::cout << "   C:\\> C:\\TOOLS\\SETZRU.EXE\n";
    const std::optional<freedos::Bytes> pause = r.HostFile("PAUSE.BIN");
    if (!pause) {
        std::cout << "   the pause's prompt never showed; what QEMU left:\n";
        Show(r.Describe());
        return 1;
    }
    std::string screen = freedos::Screen{*pause}.Describe();
    while (!screen.empty() && screen.back() == '\n' && screen.size() > 1 && screen[screen.size() - 2] == '\n')
        screen.pop_back();
    Show(screen);
    std::cout << "   (a key through QEMU's monitor: sendkey ret)\n\n";

    std::istringstream log(r.debugConsole);
    for (std::string line; std::getline(log, line);)
        if (line.rfind("SMMVAR ax=03EF", 0) == 0)
            std::cout << "   The firmware saw: EBX " << Field(line, "ebx") << " (the block), ESI " << Field(line, "esi")
                      << ", variable " << Field(line, "name") << ", attributes " << Field(line, "attributes")
                      << ", " << std::stoul(Field(line, "size"), nullptr, 16) << " bytes of request, status "
                      << Field(line, "status") << "\n";
    std::cout << "   " << (r.rebooted ? "The machine restarted (QMP: RESET)" : "The machine did not restart")
              << (r.secondBoot ? " and booted FreeDOS again." : ".") << "\n\n";
    if (r.secondBoot) {
        std::cout << "   C:\\> SMMVAR.EXE      (again: the store in SMRAM outlived the reset)\n";
        Show(Text(r.File("SMMVAR2.TXT")));
        std::cout << "   C:\\> FLASHCHK.EXE IMAGE.BIN   (standing in for the firmware's flash utility)\n";
        Show(Text(r.File("VERDICT.TXT")));
    }
    const std::optional<freedos::Bytes> dosRom = r.File("TOOLS/DOSROM");
    const bool same = dosRom && *dosRom == o.files["TOOLS/SETZRU.EXE"];
    std::cout << "\n   DOSROM: " << (dosRom ? std::to_string(dosRom->size()) + " bytes, " : "none")
              << (dosRom ? (same ? "the package byte for byte" : "NOT the package") : "") << "; both boots took "
              << (int)(r.seconds * 10) / 10.0 << " s\n";
    const bool ok = Text(r.File("VERDICT.TXT")).find("FLASHCHK OK") != std::string::npos && same;
    return ok ? 0 : 1;
}

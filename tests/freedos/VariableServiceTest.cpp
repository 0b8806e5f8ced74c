// The whole run on FreeDOS with a firmware that answers the variable
// service: SMMVAR.EXE installs the service in SMM in front of SeaBIOS's
// handler before the real SETZRU.EXE runs, logs every call to the debug
// console, and keeps its store in SMRAM across the warm reset; on the boot
// after, FLASHCHK.EXE, standing in for the firmware's flash utility, reads
// the request back through the service and checks DOSROM against it. Each
// case runs under TCG, on q35 and on the i440fx `pc` machine, without
// -singlestep: QEMU takes the SMI a few instructions after the OUT, so
// these runs pass only because the program keeps its registers loaded
// until the firmware has answered. KVM has no System Management Mode on
// these machines, so there the success path cannot run at all: the KVM
// case shows that the service cannot be installed and the store fails.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "generated/Version.h"
#include "tests/support/DosBoxFixtures.h"
#include "tests/support/DosText.h"
#include "tests/support/FreeDosHarness.h"

namespace {

using fixtures::Bytes;
using freedos::Accel;
using freedos::Machine;

const std::string kBanner = SETZRU_PROGRAM_BANNER "\n\r";
const std::string kPrompt = "Press any key to continue";
const std::string kGuidHex = "96FCD1BB5D03E641A79C7C5F9DAC5108";
const std::string kOk = "status=00000000";

struct Bed {
    const char* name;
    Machine machine;
    bool himem = false;
    bool singlestep = false;
    bool qemu32 = false;
};

void PrintTo(const Bed& b, std::ostream* os) { *os << b.name; }

const Bed kQ35{"Q35Tcg", Machine::kQ35};
const Bed kPc{"PcTcg", Machine::kPc};
const Bed kQ35Himem{"Q35TcgHimem", Machine::kQ35, true};
const Bed kPcHimem{"PcTcgHimem", Machine::kPc, true};
// One instruction a translation block: the SMI comes right after the OUT.
const Bed kQ35Singlestep{"Q35TcgSinglestep", Machine::kQ35, false, true};
// qemu-system-i386: the service reads the caller's registers from the
// 32-bit layout of the saved state.
const Bed kPc32{"PcTcg32BitSavedState", Machine::kPc, false, false, true};

std::string Text(const std::optional<Bytes>& b) { return b ? std::string(b->begin(), b->end()) : "(none)"; }

std::string Hex(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) s += {digits[b >> 4], digits[b & 15]};
    return s;
}

// The request as the program must send it: type 2, the flags, the size,
// the image offset, a zero, the path in UCS-2.
Bytes Request(uint16_t flags, uint32_t offset, const std::string& path) {
    Bytes r = {0x02, (uint8_t)flags, (uint8_t)(flags >> 8), (uint8_t)(9 + 2 * path.size())};
    for (int i = 0; i < 4; ++i) r.push_back((uint8_t)(offset >> (8 * i)));
    r.push_back(0);
    for (char c : path) r.insert(r.end(), {(uint8_t)c, 0});
    return r;
}

// One call the service logged: its fields by name ("ax", "ebx", "block",
// "name", ..., "status").
using LoggedCall = std::map<std::string, std::string>;

std::vector<LoggedCall> LoggedCalls(const std::string& debugConsole, const std::string& ax) {
    std::vector<LoggedCall> calls;
    std::istringstream lines(debugConsole);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("SMMVAR ax=" + ax, 0) != 0) continue;
        LoggedCall call;
        std::istringstream words(line.substr(7));
        for (std::string word; words >> word;) {
            const size_t eq = word.find('=');
            call[eq == std::string::npos ? word : word.substr(0, eq)] =
                eq == std::string::npos ? "" : word.substr(eq + 1);
        }
        calls.push_back(call);
    }
    return calls;
}

uint32_t HexValue(const std::string& text) { return (uint32_t)std::stoul(text, nullptr, 16); }

// What a set that the service answered must show: the block at EBX names
// itself at offset 36, ESI is EBX + 32, the name, GUID, attributes 7 and
// the request as data, all as the block hands them over.
void ExpectSetAsSent(const LoggedCall& call, const Bytes& request) {
    const uint32_t ebx = HexValue(call.at("ebx"));
    EXPECT_EQ(HexValue(call.at("esi")), ebx + 32);
    const std::string& block = call.at("block");
    ASSERT_EQ(block.size(), 160u);
    auto blockDword = [&](int offset) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | HexValue(block.substr(2 * (offset + i), 2));
        return v;
    };
    EXPECT_EQ(block.substr(0, 32), kGuidHex);
    EXPECT_EQ(blockDword(20), 7u);
    EXPECT_EQ(blockDword(24), request.size());
    EXPECT_EQ(blockDword(32), 0x03EFu) << "the command word, zero-extended";
    EXPECT_EQ(blockDword(36), ebx) << "the block's own address is EBX";
    EXPECT_EQ(block.substr(80), std::string(80, '0')) << "bytes 40-79 are cleared";
    EXPECT_EQ(call.at("name"), "OvnZRUtility");
    EXPECT_EQ(call.at("guid"), kGuidHex);
    EXPECT_EQ(call.at("attributes"), "00000007");
    EXPECT_EQ(HexValue(call.at("size")), request.size());
    EXPECT_EQ(call.at("data"), Hex(request));
}

// ---- the case table ------------------------------------------------------

struct Case {
    const char* name;
    std::vector<std::string> args;
    // SMMVAR's mode arguments.
    std::string mode;
    bool reboot;
    bool pause;
    bool redirect = true;
    bool romFile = false;
    bool earlierDosRom = true;
    uint16_t flags = 0;
    // The sets the service answers, in turn; the last decides.
    std::vector<std::string> statuses = {kOk};
    // The transcript on standard output after the banner and PackFilePath.
    std::string tail;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kStaged = "Finding model name...\nCopying file... please wait.\nSet Varible Successfully !!\n\r";
const std::string kFailed = "Finding model name...\nCopying file... please wait.\nSet Varible Fail !!\n\r"
                            "The earlier C:\\TOOLS\\DOSROM was put back.\n";

const Case kCases[] = {
    {"NoOptions", {}, "", true, true, true, false, true, 0, {kOk}, kStaged},
    {"NoOptionsOnTheScreen", {}, "", true, true, false, false, true, 0, {kOk}, kStaged},
    {"QtAgingRebootsWithoutThePause", {"/C"}, "", true, false, true, false, true, 0x0001, {kOk}, kStaged},
    {"SilentRebootsWithoutThePause", {"/S"}, "", true, false, true, false, true, 0, {kOk}, ""},
    {"NoReboot", {"/NR"}, "", false, false, true, false, true, 0, {kOk}, kStaged},
    {"RomFile", {"/ROM:NEW.ROM", "/C"}, "", true, false, true, true, true, 0x0001, {kOk}, kStaged},
    {"RetryAfter87", {"/NR"}, "RETRY", false, false, true, false, true, 0, {"status=00008700", kOk}, kStaged},
    {"Error87Twice", {"/NR"}, "ERROR 87", false, false, true, false, true, 0,
     {"status=00008700", "status=00008700"}, kFailed},
    {"Error03PutsTheEarlierDosRomBack", {"/NR"}, "ERROR 03", false, false, true, false, true, 0,
     {"status=00000300"}, kFailed},
};

class FreeDosVariableService : public testing::TestWithParam<std::tuple<Bed, Case>> {};

TEST_P(FreeDosVariableService, WholeRun) {
    const Bed& bed = std::get<0>(GetParam());
    const Case& c = std::get<1>(GetParam());
    const Bytes image = fixtures::BoardFirmware(fixtures::IdRecord());
    const Bytes package = fixtures::SetzruPackage(image);
    const bool stored = c.statuses.back() == kOk;
    const uint32_t packageOffset = (uint32_t)(package.size() - image.size() - fixtures::kTrailerSize);

    freedos::RunOptions o;
    o.machine = bed.machine;
    o.himem = bed.himem;
    o.singlestep = bed.singlestep;
    o.qemu32 = bed.qemu32;
    o.programDir = "TOOLS";
    o.program = "PKG.EXE";
    o.files["TOOLS/PKG.EXE"] = package;
    // The "/ROM:" file is the image with a record of the board.
    if (c.romFile) o.files["TOOLS/NEW.ROM"] = image;
    Bytes earlier(70000);
    for (size_t i = 0; i < earlier.size(); ++i) earlier[i] = (uint8_t)(i * 31 + 7);
    if (c.earlierDosRom) o.files["TOOLS/DOSROM"] = earlier;
    o.files["IMAGE.BIN"] = image;
    freedos::PlantRecord(o, fixtures::IdRecord());
    if (bed.himem) o.before.push_back("DUMPSCR.EXE BOOT.BIN");
    o.before.push_back("SMMVAR.EXE " + c.mode + " > SMMVAR.TXT");
    o.redirectStdout = c.redirect;
    const std::string check = "FLASHCHK.EXE IMAGE.BIN > VERDICT.TXT";
    if (c.reboot)
        o.nextBoot = {"SMMVAR.EXE > SMMVAR2.TXT", check};
    else
        o.after = {check};
    // The screen while "pause" waits, then the key.
    if (c.pause)
        o.monitor = {{kPrompt, 0, "pmemsave 0xb8000 4000 \"PAUSE.BIN\""}, {kPrompt, 200, "sendkey ret"}};
    o.timeLimitMs = 60000;
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run(c.args, o);

    ASSERT_FALSE(r.timedOut) << (c.pause ? "no pause prompt on the screen?\n" : "") << r.Describe();
    if (bed.himem) {
        const std::optional<Bytes> boot = r.File("BOOT.BIN");
        const freedos::Screen s{boot ? *boot : Bytes()};
        EXPECT_TRUE(s.Find("FreeDOS HIMEM") && s.Find("in HMA")) << "HIMEM loaded, the kernel in the HMA\n"
                                                                  << s.Describe();
    }
    EXPECT_EQ(Text(r.File("SMMVAR.TXT")).rfind("SMMVAR: installed", 0), 0u) << Text(r.File("SMMVAR.TXT"));
    const std::string packFilePath = c.romFile ? "C:\\TOOLS\\NEW.ROM" : "C:\\TOOLS\\PKG.EXE";
    const std::string transcript =
        c.tail.empty() ? "" : DosText(kBanner + "PackFilePath=" + packFilePath + "\n" + c.tail);
    if (c.redirect) {
        EXPECT_EQ(r.Stdout(), transcript) << "the transcript holds no prompt\n" << r.Describe();
    }

    // The firmware saw each set as the program must send it.
    const Bytes request = Request(c.flags, c.romFile ? 24 : packageOffset, "\\TOOLS\\DOSROM");
    const std::vector<LoggedCall> sets = LoggedCalls(r.debugConsole, "03EF");
    ASSERT_EQ(sets.size(), c.statuses.size()) << r.Describe();
    for (size_t i = 0; i < sets.size(); ++i) {
        SCOPED_TRACE("set " + std::to_string(i + 1));
        ASSERT_EQ(sets[i].count("refused"), 0u) << "the SMI met registers without the block\n" << r.debugConsole;
        ExpectSetAsSent(sets[i], request);
        // The saved state's layout the registers came from.
        EXPECT_EQ(sets[i].at("revision"), bed.qemu32 ? "00020000" : "00020064");
        EXPECT_EQ("status=" + sets[i].at("status"), c.statuses[i]);
    }

    if (c.pause) {
        const std::optional<Bytes> cells = r.HostFile("PAUSE.BIN");
        ASSERT_TRUE(cells.has_value()) << r.Describe();
        const freedos::Screen s{*cells};
        EXPECT_TRUE(s.Find(kPrompt)) << s.Describe();
        // Printed messages go where standard output goes.
        EXPECT_EQ(s.Find("Set Varible Successfully !!").has_value(), !c.redirect) << s.Describe();
    }

    EXPECT_EQ(r.rebooted, c.reboot && stored) << r.Describe();
    EXPECT_EQ(r.secondBoot, c.reboot && stored) << r.Describe();
    if (!c.reboot) {
        EXPECT_EQ(r.exitCode, stored ? 0 : 1) << r.Describe();
    } else if (stored) {
        EXPECT_NE(Text(r.File("SMMVAR2.TXT")).find("store kept"), std::string::npos) << Text(r.File("SMMVAR2.TXT"));
    }

    const Bytes dosRomExpected = c.romFile ? fixtures::WrappedRom(fixtures::PlaceOffset(24, "DEMO.BIN"), image) : package;
    const std::string verdict = Text(r.File("VERDICT.TXT"));
    if (stored) {
        std::string bytes;
        for (uint8_t b : request) {
            char h[4];
            std::snprintf(h, sizeof h, " %02x", b);
            bytes += h;
        }
        EXPECT_NE(verdict.find("FLASHCHK request" + bytes + "\r\n"), std::string::npos) << verdict;
        char flags[8];
        std::snprintf(flags, sizeof flags, "%04x", c.flags);
        EXPECT_NE(verdict.find(std::string("FLASHCHK OK type 02 flags ") + flags + " offset " +
                               std::to_string(c.romFile ? 24 : packageOffset) + " path \\TOOLS\\DOSROM image " +
                               std::to_string(image.size()) + " bytes, trailer"),
                  std::string::npos)
            << verdict << r.Describe();
        EXPECT_TRUE(r.File("TOOLS/DOSROM") == dosRomExpected) << "DOSROM byte for byte";
    } else {
        EXPECT_NE(verdict.find("FLASHCHK FAIL no request: the get answered status e00"), std::string::npos)
            << verdict;
        EXPECT_TRUE(r.File("TOOLS/DOSROM") == earlier) << "the earlier DOSROM byte for byte";
    }
    // Nothing beside DOSROM: the earlier one is gone after the store, and
    // no temporary file is left.
    std::vector<std::string> tools;
    for (const std::string& n : r.FileNames())
        if (n.rfind("TOOLS/", 0) == 0 && n != "TOOLS/") tools.push_back(n);
    std::vector<std::string> expected = {"TOOLS/DOSROM"};
    if (c.romFile) expected.push_back("TOOLS/NEW.ROM");
    expected.push_back("TOOLS/PKG.EXE");
    EXPECT_EQ(tools, expected) << r.Describe();
}

std::string CaseName(const testing::TestParamInfo<std::tuple<Bed, Case>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeDosVariableService,
                         testing::Combine(testing::Values(kQ35, kPc), testing::ValuesIn(kCases)), CaseName);
// The whole run with HIMEM loaded (the kernel in the HMA), once with the
// SMI taken right after the OUT, and once on a 32-bit processor.
INSTANTIATE_TEST_SUITE_P(Beds, FreeDosVariableService,
                         testing::Combine(testing::Values(kQ35Himem, kPcHimem, kQ35Singlestep, kPc32),
                                          testing::Values(kCases[0])),
                         CaseName);

}  // namespace

namespace {

// KVM on these machines has no System Management Mode: SeaBIOS sets none
// up (the SMRAM register reads 0x02, G_SMRAME clear), so the service
// cannot be installed, the SMI reaches nothing and the store fails, the
// new DOSROM taken back. The success path runs under TCG alone.
TEST(FreeDosVariableServiceKvm, CannotBeInstalledAndTheStoreFails) {
    freedos::RunOptions o;
    o.machine = Machine::kPc;
    o.accel = Accel::kKvm;
    o.programDir = "TOOLS";
    o.program = "PKG.EXE";
    o.files["TOOLS/PKG.EXE"] = fixtures::SetzruPackage(fixtures::BoardFirmware(fixtures::IdRecord()));
    freedos::PlantRecord(o, fixtures::IdRecord());
    o.before.push_back("SMMVAR.EXE > SMMVAR.TXT");
    o.before.push_back("IF ERRORLEVEL 2 ECHO no service> NOSMM.TXT");
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({"/S", "/NR"}, o);
    EXPECT_NE(Text(r.File("SMMVAR.TXT")).find("SMMVAR: no SMRAM to use on i440fx"), std::string::npos)
        << Text(r.File("SMMVAR.TXT"));
    EXPECT_TRUE(r.File("NOSMM.TXT").has_value()) << "SMMVAR ends with exit code 2\n" << r.Describe();
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.Stdout(), DosText("Set Varible Fail !!\n\rThe new C:\\TOOLS\\DOSROM was removed: there was none before.\n"))
        << r.Describe();
    EXPECT_TRUE(LoggedCalls(r.debugConsole, "03EF").empty()) << r.debugConsole;
}

}  // namespace

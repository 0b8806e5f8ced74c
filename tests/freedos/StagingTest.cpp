// The real SETZRU.EXE on FreeDOS in QEMU with SeaBIOS: the usage text, a
// whole staging run on a board record planted in the E segment (SeaBIOS's
// own ACPI tables and SMM handler, which does not answer the variable
// service), with and without HIMEM, and the runs that must end cleanly: a
// read-only DOSROM, a write-protected floppy, a full disk, a package for
// another board, a package cut short, CON as the "/ROM:" file. Each case
// runs under TCG on q35 and on the i440fx `pc` machine; the key ones under
// KVM as well, the only bed where the processor enforces segment limits, so
// the only one that proves flat addressing. KVM on these machines has no
// System Management Mode, so no firmware variable service can answer there
// and its cases end in the store's failure; the success path runs under TCG
// with SMMVAR.EXE answering (VariableServiceTest.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "generated/Version.h"
#include "tests/support/DosBoxFixtures.h"
#include "tests/support/DosText.h"
#include "tests/support/FreeDosHarness.h"
#include "tests/support/StagingScenarios.h"
#include "tests/support/UsageText.h"

namespace {

using fixtures::BoardFirmware;
using fixtures::Bytes;
using fixtures::SetzruPackage;
using freedos::Accel;
using freedos::Machine;

using scenarios::kBanner;
using scenarios::kNewRemoved;
const std::string kPackage = "PKG.EXE";
constexpr uint8_t kYellow = 0x0E;
constexpr uint8_t kGrey = 0x07;

// One test bed: machine, accelerator, HIMEM.
struct Bed {
    const char* name;
    Machine machine;
    Accel accel;
    bool himem = false;
    bool fromHardDisk = false;
};
void PrintTo(const Bed& b, std::ostream* os) { *os << b.name; }
std::string BedName(const testing::TestParamInfo<Bed>& info) { return info.param.name; }

const Bed kQ35{"Q35Tcg", Machine::kQ35, Accel::kTcg};
const Bed kPc{"PcTcg", Machine::kPc, Accel::kTcg};
const Bed kQ35Himem{"Q35TcgHimem", Machine::kQ35, Accel::kTcg, true};
const Bed kPcHimem{"PcTcgHimem", Machine::kPc, Accel::kTcg, true};
// The hard-disk boot that KVM needs, under TCG: the same path where KVM is
// missing.
const Bed kQ35Disk{"Q35TcgHardDisk", Machine::kQ35, Accel::kTcg, false, true};
const Bed kQ35Kvm{"Q35Kvm", Machine::kQ35, Accel::kKvm};
const Bed kPcKvm{"PcKvm", Machine::kPc, Accel::kKvm};
const Bed kPcKvmHimem{"PcKvmHimem", Machine::kPc, Accel::kKvm, true};

freedos::RunOptions On(const Bed& bed) {
    freedos::RunOptions o;
    o.machine = bed.machine;
    o.accel = bed.accel;
    o.himem = bed.himem;
    o.bootFromHardDisk = bed.fromHardDisk;
    return o;
}

// The package at C:\TOOLS\PKG.EXE, run from there, on a board whose record
// is planted.
freedos::RunOptions PackageRun(const Bed& bed, const Bytes& package, const Bytes& runningRecord) {
    freedos::RunOptions o = On(bed);
    o.programDir = "TOOLS";
    o.program = kPackage;
    o.files["TOOLS/" + kPackage] = package;
    freedos::PlantRecord(o, runningRecord);
    return o;
}

std::string Text(const std::optional<Bytes>& b) { return b ? std::string(b->begin(), b->end()) : "(none)"; }

freedos::Screen ScreenFile(const freedos::RunResult& r, const std::string& name) {
    std::optional<Bytes> cells = r.File(name);
    return freedos::Screen{cells ? *cells : Bytes()};
}

// The names on C: under TOOLS/.
std::vector<std::string> ToolsFiles(const freedos::RunResult& r) {
    std::vector<std::string> names;
    for (const std::string& n : r.FileNames())
        if (n.rfind("TOOLS/", 0) == 0 && n != "TOOLS/") names.push_back(n);
    return names;
}

// A run of the table both beds share (StagingScenarios.h) on a bed: its
// package at C:\TOOLS\PKG.EXE; a case adds what only it looks at.
freedos::RunOptions ScenarioRun(const Bed& bed, const scenarios::Scenario& s) {
    fixtures::IdFields image;
    if (s.otherModel) image.model = "OTHER-BOARD";
    freedos::RunOptions o =
        PackageRun(bed, SetzruPackage(BoardFirmware(fixtures::IdRecord(image))), fixtures::IdRecord());
    if (s.dosRomBefore) o.files["TOOLS/DOSROM"] = *s.dosRomBefore;
    if (s.subdirectory) o.before.push_back("MD C:\\TOOLS\\SUB");
    return o;
}

// The row's arguments, with "/NR" where it has none: a reboot would end
// the boot before the files are read.
std::vector<std::string> ScenarioArgs(const scenarios::Scenario& s) {
    std::vector<std::string> args = s.args;
    if (std::find(args.begin(), args.end(), "/NR") == args.end()) args.push_back("/NR");
    return args;
}

void ExpectScenario(const scenarios::Scenario& s, const freedos::RunResult& r) {
    std::vector<std::string> tools;
    for (const std::string& name : ToolsFiles(r)) tools.push_back(name.substr(std::string("TOOLS/").size()));
    scenarios::ExpectOutcome(s, kPackage, {r.exitCode, r.Stdout(), r.File("TOOLS/DOSROM"), tools, r.Describe()});
}

// A run refused at DOSROM: exit code 1, the progress lines up to the model
// check, a message that names DOSROM, and no request stored.
void ExpectRefusedAtDosRom(const freedos::RunResult& r, const std::string& packFilePath, const std::string& dosRom) {
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    const std::string out = r.Stdout();
    EXPECT_EQ(out.rfind(DosText(kBanner + "PackFilePath=" + packFilePath + "\nFinding model name...\n"), 0), 0u) << out;
    EXPECT_NE(out.find(dosRom), std::string::npos) << "the message names DOSROM\n" << out;
    EXPECT_EQ(out.find("Set Varible"), std::string::npos) << "no request is stored\n" << out;
}

// ---- the usage text --------------------------------------------------------

class FreeDosUsage : public testing::TestWithParam<Bed> {};

TEST_P(FreeDosUsage, InDosTextFormWithExitCode1) {
    freedos::RunOptions o = On(GetParam());
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({"/?"}, o);
    EXPECT_EQ(r.Stdout(), DosText(kUsage)) << r.Describe();
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(Beds, FreeDosUsage, testing::Values(kQ35, kPc, kQ35Disk, kPcKvm), BedName);

// ---- a whole staging run ------------------------------------------------

class FreeDosStaging : public testing::TestWithParam<Bed> {};

// The record is found in the E segment, SeaBIOS's ACPI tables give the SMI
// port, DOSROM is written and read back, and the SMI goes to SeaBIOS, which
// does not answer: "Set Varible Fail !!", the new DOSROM taken back, exit
// code 1, nothing left in TOOLS but the package. The same run once more on
// the screen after a CLS: each line at column 0 (no staircase), the banner
// in yellow, the printed lines in DOS's grey.
TEST_P(FreeDosStaging, TheUnansweredRequestFailsAndTakesTheNewDosRomBack) {
    const Bed& bed = GetParam();
    const scenarios::Scenario scenario = scenarios::NewDosRomTakenBack();
    freedos::RunOptions o = ScenarioRun(bed, scenario);
    if (bed.himem) o.before.insert(o.before.begin(), "DUMPSCR.EXE BOOT.BIN");
    o.after = {"CLS", "C:\\TOOLS\\PKG.EXE /NR", "DUMPSCR.EXE SCREEN.BIN"};
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run(ScenarioArgs(scenario), o);

    EXPECT_NE(Text(r.File("OPENESEG.TXT")).find(bed.machine == Machine::kQ35 ? "q35" : "i440fx"), std::string::npos)
        << Text(r.File("OPENESEG.TXT"));
    EXPECT_EQ(Text(r.File("PLANT.TXT")), "PLANT: 64 bytes at e000:f000\r\n");
    ExpectScenario(scenario, r);
    const std::string lines[] = {SETZRU_PROGRAM_BANNER,   "PackFilePath=C:\\TOOLS\\PKG.EXE",
                                 "Finding model name...", "Copying file... please wait.",
                                 "Set Varible Fail !!",   kNewRemoved};

    const freedos::Screen s = ScreenFile(r, "SCREEN.BIN");
    ASSERT_TRUE(s.Complete()) << r.Describe();
    for (int row = 0; row < 6; ++row) EXPECT_EQ(s.Row(row).rfind(lines[row], 0), 0u) << s.Describe();
    for (int column = 0; column < (int)lines[0].size(); ++column)
        EXPECT_EQ(s.Attribute(0, column) & 0x0F, kYellow) << "column " << column << "\n" << s.Describe();
    EXPECT_EQ(s.Attribute(1, 0), kGrey) << s.Describe();

    if (bed.himem) {
        const freedos::Screen boot = ScreenFile(r, "BOOT.BIN");
        EXPECT_TRUE(boot.Find("FreeDOS HIMEM")) << boot.Describe();
        EXPECT_TRUE(boot.Find("in HMA")) << "the kernel moved into the HMA\n" << boot.Describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Beds, FreeDosStaging,
                         testing::Values(kQ35, kPc, kQ35Himem, kPcHimem, kQ35Kvm, kPcKvm, kPcKvmHimem), BedName);

// An earlier DOSROM is put back byte for byte when the request fails, with
// nothing left beside it.
class FreeDosPutBack : public testing::TestWithParam<Bed> {};

TEST_P(FreeDosPutBack, TheUnansweredRequestPutsTheEarlierDosRomBack) {
    const scenarios::Scenario scenario = scenarios::EarlierDosRomPutBack();
    freedos::RunOptions o = ScenarioRun(GetParam(), scenario);
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    ExpectScenario(scenario, freedos::Run(ScenarioArgs(scenario), o));
}

INSTANTIATE_TEST_SUITE_P(Beds, FreeDosPutBack, testing::Values(kQ35, kPc, kPcKvm), BedName);

// The staging command's DOSROM writer alone (WRITEROM.EXE, linked with the
// core), under KVM: there is no SMM there, so a whole run always ends in the
// store's failure and takes its DOSROM back, and only the writer alone can
// show, on the processor that enforces segment limits, that on a real FAT
// disk the new copy goes under a temporary name, is put in place over the
// earlier DOSROM, and is the package byte for byte. Under TCG the whole
// runs of VariableServiceTest.cpp show it.
class FreeDosDosRom : public testing::TestWithParam<Bed> {};

TEST_P(FreeDosDosRom, WrittenByteForByteOverAnEarlierDosRom) {
    const Bytes package = SetzruPackage(BoardFirmware(fixtures::IdRecord()));
    freedos::RunOptions o = On(GetParam());
    o.program = "WRITEROM.EXE";
    o.files["TOOLS/PKG.EXE"] = package;
    o.files["TOOLS/DOSROM"] = Bytes(5000, 0x42);
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({"C:\\TOOLS\\PKG.EXE"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    const uint32_t imageOffset = (uint32_t)(package.size() - 128 * 1024 - 32);
    EXPECT_EQ(r.Stdout(),
              DosText("result 0 offset " + std::to_string(imageOffset) + " earlier C:\\TOOLS\\DOSROM.OLD removed\n"))
        << r.Describe();
    std::optional<Bytes> dosRom = r.File("TOOLS/DOSROM");
    ASSERT_TRUE(dosRom.has_value()) << r.Describe();
    EXPECT_EQ(dosRom->size(), package.size());
    EXPECT_TRUE(*dosRom == package) << "DOSROM is the package byte for byte";
    EXPECT_EQ(ToolsFiles(r), (std::vector<std::string>{"TOOLS/DOSROM", "TOOLS/PKG.EXE"})) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(Beds, FreeDosDosRom, testing::Values(kPcKvm), BedName);

// ---- runs that must end cleanly ------------------------------------------

class FreeDosRefusal : public testing::TestWithParam<Bed> {};

// A package whose image names another board: refused after the model
// check, nothing written.
TEST_P(FreeDosRefusal, PackageForAnotherBoard) {
    const scenarios::Scenario scenario = scenarios::PackageForAnotherModel();
    freedos::RunOptions o = ScenarioRun(GetParam(), scenario);
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    ExpectScenario(scenario, freedos::Run(ScenarioArgs(scenario), o));
}

// DOSROM made read-only with ATTRIB +R: the run is refused with a message
// that names it, and the old DOSROM stays as it was, still read-only, with
// nothing beside it.
TEST_P(FreeDosRefusal, ReadOnlyDosRom) {
    const Bytes package = SetzruPackage(BoardFirmware(fixtures::IdRecord()));
    freedos::RunOptions o = PackageRun(GetParam(), package, fixtures::IdRecord());
    const Bytes old(5000, 0xA5);
    o.files["TOOLS/DOSROM"] = old;
    o.before.push_back("ATTRIB.COM +R C:\\TOOLS\\DOSROM");
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({"/NR"}, o);
    ExpectRefusedAtDosRom(r, "C:\\TOOLS\\PKG.EXE", "C:\\TOOLS\\DOSROM");
    EXPECT_TRUE(r.File("TOOLS/DOSROM") == old) << "the old DOSROM is unchanged\n" << r.Describe();
    EXPECT_NE(r.Attributes("TOOLS/DOSROM").find('R'), std::string::npos) << r.Attributes("TOOLS/DOSROM");
    EXPECT_EQ(ToolsFiles(r), (std::vector<std::string>{"TOOLS/DOSROM", "TOOLS/PKG.EXE"})) << r.Describe();
}

// The package on a write-protected floppy, run from A:\: creating DOSROM
// there is a real critical error. The program's int 24h handler fails the
// call, so DOS shows no "Abort, Retry, Fail?" and the run ends with the
// program's own message; nothing is left on either drive.
TEST_P(FreeDosRefusal, PackageOnAWriteProtectedFloppy) {
    freedos::RunOptions o = On(GetParam());
    o.programDrive = 'A';
    o.program = kPackage;
    o.floppyFiles[kPackage] = SetzruPackage(BoardFirmware(fixtures::IdRecord()));
    freedos::PlantRecord(o, fixtures::IdRecord());
    o.before.push_back("CLS");
    o.after = {"DUMPSCR.EXE SCREEN.BIN"};
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({"/NR"}, o);
    ASSERT_FALSE(r.timedOut) << "a prompt waits for a key\n" << r.Describe();
    ExpectRefusedAtDosRom(r, "A:\\PKG.EXE", "A:\\DOSROM");
    const freedos::Screen s = ScreenFile(r, "SCREEN.BIN");
    ASSERT_TRUE(s.Complete()) << r.Describe();
    for (const char* prompt : {"Abort", "Retry", "Fail?", "Critical"})
        EXPECT_FALSE(s.Find(prompt)) << "DOS prompted: " << prompt << "\n" << s.Describe();
    EXPECT_FALSE(r.FloppyFile("DOSROM").has_value());
    EXPECT_FALSE(r.File("DOSROM").has_value());
}

// A FAT12 C: with less room than the package takes: the run fails cleanly,
// no DOSROM (whole or partial) and nothing else is left, and the package
// is untouched.
TEST_P(FreeDosRefusal, DiskTooFullForDosRom) {
    const Bytes package = SetzruPackage(BoardFirmware(fixtures::IdRecord()));
    freedos::RunOptions o = PackageRun(GetParam(), package, fixtures::IdRecord());
    o.fat12 = true;
    o.diskKiB = 2048;
    o.leaveFreeBytes = (uint32_t)package.size() / 2;
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({"/NR"}, o);
    ExpectRefusedAtDosRom(r, "C:\\TOOLS\\PKG.EXE", "C:\\TOOLS\\DOSROM");
    EXPECT_EQ(ToolsFiles(r), std::vector<std::string>{"TOOLS/PKG.EXE"}) << r.Describe();
    EXPECT_TRUE(r.File("TOOLS/PKG.EXE") == package);
}

// A package cut short inside its image (a partial copy), staged with "/X":
// refused before anything is written, since "/X" skips only the board
// check; the earlier DOSROM stays as it was, with nothing beside it.
TEST_P(FreeDosRefusal, PackageCutShort) {
    const Bytes whole = SetzruPackage(BoardFirmware(fixtures::IdRecord()));
    const Bytes cut(whole.begin(), whole.end() - 4096);
    freedos::RunOptions o = PackageRun(GetParam(), cut, fixtures::IdRecord());
    const Bytes old(5000, 0xA5);
    o.files["TOOLS/DOSROM"] = old;
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({"/X", "/NR"}, o);
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.Stdout(),
              DosText(kBanner + "PackFilePath=C:\\TOOLS\\PKG.EXE\nC:\\TOOLS\\PKG.EXE is not a whole update "
                                "package: it does not end in its trailer (cut short, or bytes appended)!\n"))
        << r.Describe();
    EXPECT_TRUE(r.File("TOOLS/DOSROM") == old) << r.Describe();
    EXPECT_EQ(ToolsFiles(r), (std::vector<std::string>{"TOOLS/DOSROM", "TOOLS/PKG.EXE"})) << r.Describe();
    EXPECT_TRUE(r.File("TOOLS/PKG.EXE") == cut);
}

// CON as the "/ROM:" file: DOS opens the console, whose reads wait for a
// key. The device information says so, and the run is refused before it
// reads, instead of hanging.
TEST_P(FreeDosRefusal, ConsoleAsRomFile) {
    freedos::RunOptions o =
        PackageRun(GetParam(), SetzruPackage(BoardFirmware(fixtures::IdRecord())), fixtures::IdRecord());
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({"/ROM:CON", "/NR"}, o);
    ASSERT_FALSE(r.timedOut) << "the program waits for the console\n" << r.Describe();
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.Stdout(), DosText(kBanner + "PackFilePath=C:\\TOOLS\\CON\nCannot get the correct path!\n"))
        << r.Describe();
    EXPECT_EQ(ToolsFiles(r), std::vector<std::string>{"TOOLS/PKG.EXE"}) << r.Describe();
}

// "/ROM:" naming DOSROM itself in disguise, with a trailing dot or through
// a directory and back.
TEST_P(FreeDosRefusal, RomFileThatIsDosRomInDisguise) {
    for (const std::string& value : scenarios::kDosRomDisguises) {
        SCOPED_TRACE(value);
        const scenarios::Scenario scenario = scenarios::RomFileThatIsDosRom(value);
        freedos::RunOptions o = ScenarioRun(GetParam(), scenario);
        FREEDOS_SKIP_UNLESS_BOOTABLE(o);
        ExpectScenario(scenario, freedos::Run(ScenarioArgs(scenario), o));
    }
}

// Batch lines that write to file "1" when the command before them ended
// with exit code 1, "0" or "2+" otherwise; tag keeps the labels of one
// use apart from another's.
std::string ExitCodeOneOrNot(const std::string& file, char tag) {
    const std::string t(1, tag);
    return "IF ERRORLEVEL 2 GOTO X2" + t + "\r\nIF ERRORLEVEL 1 GOTO X1" + t + "\r\nECHO 0 > " + file +
           "\r\nGOTO XD" + t + "\r\n:X2" + t + "\r\nECHO 2+ > " + file + "\r\nGOTO XD" + t + "\r\n:X1" + t +
           "\r\nECHO 1 > " + file + "\r\n:XD" + t;
}

// Packages damaged in their layout, "/ROM:" files that are no firmware
// image or are DOSROM itself, and arguments that are no options, one boot
// for all of them: the program is run once per case from AUTOEXEC.BAT.
// Each is refused with its one message and exit code 1, with "/X" and
// "/ALL" too; DOSROM and every file beside it stay as they were.
TEST_P(FreeDosRefusal, WhatIsNoFirmwareImageOrNoOptionIsRefused) {
    const Bytes package = SetzruPackage(BoardFirmware(fixtures::IdRecord()));
    const Bytes old(5000, 0xA5);

    freedos::RunOptions o = PackageRun(GetParam(), package, fixtures::IdRecord());
    o.files["TOOLS/DOSROM"] = old;
    o.files["TOOLS/PKG.ROM"] = package;
    o.files["TOOLS/PROG.EXE"] = harness::ReadAll(dosbox::BuildFile("SETZRU.EXE"));
    o.files["TOOLS/RECORD.BIN"] = fixtures::IdRecord();
    struct Case {
        std::string command;
        std::string message;
    };
    // The rows both beds run (StagingScenarios.h), each damaged package
    // under its own name beside PKG.EXE; then the ones FreeDOS alone runs.
    const std::vector<scenarios::Refusal> shared = scenarios::NoFirmwareImage(package);
    std::vector<Case> cases;
    for (const scenarios::Refusal& c : shared) {
        const std::string name = c.name ? c.name : kPackage;
        if (c.name) o.files["TOOLS/" + name] = c.package;
        std::string command = name;
        for (const std::string& arg : c.args) command += " " + arg;
        cases.push_back({command, c.Message(name)});
    }
    const Case own[] = {
        {"PKG.EXE /ROM:PKG.ROM", "The ROM file C:\\TOOLS\\PKG.ROM" + scenarios::kIsAPackage},
        {"PKG.EXE /NRR", "Unknown option /NRR: nothing was done. SETZRU /? lists the options.\n"},
        {"PKG.EXE /ROM:NEW.ROM /rom:old.rom",
         "/ROM:NEW.ROM and /rom:old.rom name two different ROM files: nothing was done. Give one /ROM: only.\n"},
    };
    cases.insert(cases.end(), std::begin(own), std::end(own));
    char tag = 'A';
    for (const auto& c : cases) {
        const std::string n = std::to_string(tag - 'A');
        o.after.push_back("C:\\TOOLS\\" + c.command + " /S /NR > C:\\OUT" + n + ".TXT");
        o.after.push_back(ExitCodeOneOrNot("C:\\RC" + n + ".TXT", tag++));
    }
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    // The first case: DOSROM itself, named with forward slashes.
    const freedos::RunResult r = freedos::Run({"/ROM:C:/TOOLS/DOSROM", "/X", "/S", "/NR"}, o);
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.Stdout(),
              DosText("The ROM file C:/TOOLS/DOSROM is the DOSROM file itself: copy it to another name first!\n"))
        << r.Describe();
    tag = 'A';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string n = std::to_string(tag++ - 'A');
        EXPECT_EQ(Text(r.File("OUT" + n + ".TXT")), DosText(c.message)) << r.Describe();
        std::string exitCode = Text(r.File("RC" + n + ".TXT"));
        exitCode.erase(exitCode.find_last_not_of(" \r\n") + 1);  // ECHO's blank and line end
        EXPECT_EQ(exitCode, "1") << r.Describe();
    }
    EXPECT_TRUE(r.File("TOOLS/DOSROM") == old) << r.Describe();
    EXPECT_TRUE(r.File("TOOLS/PKG.ROM") == package);
    for (const scenarios::Refusal& c : shared) {
        if (c.name) {
            EXPECT_TRUE(r.File(std::string("TOOLS/") + c.name) == c.package) << c.name;
        }
    }
    EXPECT_EQ(ToolsFiles(r), (std::vector<std::string>{"TOOLS/DOSROM", "TOOLS/MARKER.EXE", "TOOLS/PKG.EXE",
                                                       "TOOLS/PKG.ROM", "TOOLS/PROG.EXE", "TOOLS/RECORD.BIN",
                                                       "TOOLS/TWICE.EXE", "TOOLS/ZERO.EXE"}))
        << "nothing written beside them\n"
        << r.Describe();
    EXPECT_FALSE(r.File("DOSROM").has_value()) << "no DOSROM in the root\n" << r.Describe();
}

// "/ROM:" with forward slashes: DOSROM goes next to the file, the request
// and the messages name it with "\\".
TEST_P(FreeDosRefusal, RomFileWithForwardSlashesHasItsDosRomBesideIt) {
    freedos::RunOptions o =
        PackageRun(GetParam(), SetzruPackage(BoardFirmware(fixtures::IdRecord())), fixtures::IdRecord());
    o.files["TOOLS/IMG/NEW.ROM"] = BoardFirmware(fixtures::IdRecord(), 70000);
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({"/ROM:C:/TOOLS/IMG/NEW.ROM", "/S", "/NR"}, o);
    // SeaBIOS does not answer the variable service: the new DOSROM, next to
    // the file, is taken back.
    EXPECT_EQ(r.Stdout(),
              DosText("Set Varible Fail !!\n\rThe new C:\\TOOLS\\IMG\\DOSROM was removed: there was none before.\n"))
        << r.Describe();
    EXPECT_FALSE(r.File("DOSROM").has_value()) << "no DOSROM in the root\n" << r.Describe();
    EXPECT_EQ(ToolsFiles(r), (std::vector<std::string>{"TOOLS/IMG/", "TOOLS/IMG/NEW.ROM", "TOOLS/PKG.EXE"}))
        << r.Describe();
}

// Room for DOSROM's clusters, but TOOLS's one directory cluster is full:
// the new file's entry takes another cluster, so the disk runs full during
// the copy, a real write failure partway. The run fails cleanly: nothing
// of the new copy is left, the files beside it and the package untouched.
TEST_P(FreeDosRefusal, DiskFullOnlyOnceTheDirectoryGrows) {
    const Bytes package = SetzruPackage(BoardFirmware(fixtures::IdRecord()));
    freedos::RunOptions o = PackageRun(GetParam(), package, fixtures::IdRecord());
    o.fat12 = true;
    o.diskKiB = 2048;
    // 2 KiB clusters (mkfs.fat for 2 MiB): 64 entries fill one, with ".",
    // ".." and PKG.EXE.
    std::vector<std::string> expected = {"TOOLS/PKG.EXE"};
    for (int i = 0; i < 61; ++i) {
        const std::string name = "TOOLS/F" + std::to_string(100 + i) + ".TXT";
        o.files[name] = Bytes();
        expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    // DOSROM's clusters, and one each for OPENESEG.TXT, PLANT.TXT and
    // STDOUT.TXT, written before the program looks.
    constexpr uint32_t kCluster = 2048;
    o.leaveFreeBytes = ((uint32_t)package.size() + kCluster - 1) / kCluster * kCluster + 3 * kCluster;
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({"/NR"}, o);
    ExpectRefusedAtDosRom(r, "C:\\TOOLS\\PKG.EXE", "C:\\TOOLS\\DOSROM");
    EXPECT_EQ(ToolsFiles(r), expected) << r.Describe();
    EXPECT_TRUE(r.File("TOOLS/PKG.EXE") == package);
}

INSTANTIATE_TEST_SUITE_P(Beds, FreeDosRefusal, testing::Values(kQ35, kPc), BedName);

// ---- acting on the running machine ---------------------------------------

class FreeDosDuringTheCopy : public testing::TestWithParam<Bed> {};

// With BREAK ON, a Ctrl-C pressed on the keyboard (QEMU's sendkey) while
// an 8 MiB package is copied, and checked on the way, ends the run with the
// program's message, exit code 1, the earlier DOSROM as it was and no
// temporary file. A screen taken during the copy (pmemsave of B800:0000)
// shows the progress line under "Finding model name..." and nothing after
// it yet.
TEST_P(FreeDosDuringTheCopy, CtrlCEndsTheRunAndLeavesTheEarlierDosRom) {
    freedos::RunOptions o = PackageRun(GetParam(), SetzruPackage(BoardFirmware(fixtures::IdRecord(), 8 * 1024 * 1024)),
                                       fixtures::IdRecord());
    Bytes earlier(70000);
    for (size_t i = 0; i < earlier.size(); ++i) earlier[i] = (uint8_t)(i * 31 + 7);
    o.files["TOOLS/DOSROM"] = earlier;
    o.before.insert(o.before.end(), {"BREAK ON", "CLS"});
    o.redirectStdout = false;
    o.after = {"DUMPSCR.EXE SCREEN.BIN"};
    o.monitor = {{"%", 0, "pmemsave 0xb8000 4000 \"DURING.BIN\""}, {"%", 300, "sendkey ctrl-c"}};
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({"/NR"}, o);
    EXPECT_EQ(r.exitCode, 1) << r.Describe();

    std::optional<Bytes> during = r.HostFile("DURING.BIN");
    ASSERT_TRUE(during.has_value()) << r.Describe();
    const freedos::Screen d{*during};
    EXPECT_EQ(d.Row(2).rfind("Finding model name...", 0), 0u) << d.Describe();
    EXPECT_EQ(d.Row(3).rfind("Copying    ", 0), 0u) << d.Describe();
    EXPECT_FALSE(d.Find("Stopped")) << d.Describe();

    const freedos::Screen s = ScreenFile(r, "SCREEN.BIN");
    const auto stopped = s.Find("Stopped by Ctrl-C or Ctrl-Break: no update was staged!");
    ASSERT_TRUE(stopped.has_value()) << s.Describe() << r.Describe();
    EXPECT_EQ(stopped->second, 0) << s.Describe();
    EXPECT_FALSE(s.Find("Set Varible")) << "no request is stored\n" << s.Describe();
    EXPECT_TRUE(r.File("TOOLS/DOSROM") == earlier) << "the earlier DOSROM byte for byte\n" << r.Describe();
    EXPECT_EQ(ToolsFiles(r), (std::vector<std::string>{"TOOLS/DOSROM", "TOOLS/PKG.EXE"})) << r.Describe();
}

// The progress line, on screens taken while an 8 MiB package is copied and
// read back: first the copy, which the package check shares, with its
// percentage under "Finding model name...", then the read-back under
// "Copying file... please wait.", which follows once the check has passed.
// The screen afterwards is the one without the line: every later message
// where it stands, no trace of the bar.
TEST_P(FreeDosDuringTheCopy, TheProgressLineShowsTheCopyAndTheReadBackThenGoes) {
    freedos::RunOptions o = PackageRun(GetParam(), SetzruPackage(BoardFirmware(fixtures::IdRecord(), 8 * 1024 * 1024)),
                                       fixtures::IdRecord());
    o.before.insert(o.before.end(), {"CLS"});
    o.redirectStdout = false;
    o.after = {"DUMPSCR.EXE SCREEN.BIN"};
    o.monitor = {{"%", 0, "pmemsave 0xb8000 4000 \"COPYING.BIN\""},
                 {"Verifying", 0, "pmemsave 0xb8000 4000 \"VERIFY.BIN\""}};
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({"/NR"}, o);
    EXPECT_EQ(r.exitCode, 1) << r.Describe();

    std::optional<Bytes> copying = r.HostFile("COPYING.BIN"), verifying = r.HostFile("VERIFY.BIN");
    ASSERT_TRUE(copying.has_value() && verifying.has_value()) << r.Describe();
    const freedos::Screen c{*copying}, v{*verifying};
    EXPECT_EQ(c.Row(2).rfind("Finding model name...", 0), 0u) << c.Describe();
    EXPECT_EQ(c.Row(3).rfind("Copying    \xDB", 0) == 0 || c.Row(3).rfind("Copying    \xB0", 0) == 0, true)
        << c.Describe();
    EXPECT_NE(c.Row(3).find('%'), std::string::npos) << c.Describe();
    EXPECT_EQ(v.Row(3).rfind("Copying file... please wait.", 0), 0u) << v.Describe();
    EXPECT_EQ(v.Row(4).rfind("Verifying", 0), 0u) << v.Describe();
    EXPECT_NE(v.Row(4).find('%'), std::string::npos) << v.Describe();

    const freedos::Screen s = ScreenFile(r, "SCREEN.BIN");
    ASSERT_TRUE(s.Complete()) << r.Describe();
    const std::string lines[] = {SETZRU_PROGRAM_BANNER,   "PackFilePath=C:\\TOOLS\\PKG.EXE",
                                 "Finding model name...", "Copying file... please wait.",
                                 "Set Varible Fail !!",   kNewRemoved};
    for (int row = 0; row < 6; ++row) EXPECT_EQ(s.Row(row).rfind(lines[row], 0), 0u) << s.Describe();
    EXPECT_FALSE(s.Find("\xB0") || s.Find("\xDB") || s.Find("Verifying") || s.Find("verified")) << s.Describe();
}

INSTANTIATE_TEST_SUITE_P(Beds, FreeDosDuringTheCopy, testing::Values(kQ35, kPc), BedName);

}  // namespace

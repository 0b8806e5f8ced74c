// The staging run of the real SETZRU.EXE in DOSBox, on a board planted in
// the E segment: an update package put together from the built executable
// the way a package builder does is checked, copied under a temporary name,
// read back and put in place as DOSROM, and the run ends in "Set Varible
// Fail !!", since nothing answers the SMI there: DOSROM is then taken back,
// to the earlier DOSROM byte for byte, or to none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/DosBoxFixtures.h"
#include "tests/support/DosBoxHarness.h"
#include "tests/support/DosText.h"
#include "tests/support/StagingScenarios.h"

namespace {

using fixtures::BoardFirmware;
using fixtures::Bytes;
using fixtures::SetzruPackage;
namespace fs = std::filesystem;
using scenarios::kBanner;
using scenarios::kNewRemoved;

// DOSROM made from a "/ROM:" file by a program whose record names romName.
Bytes Wrapped(const Bytes& romFile, const char* romName) {
    return fixtures::WrappedRom(fixtures::PlaceOffset(24, romName), romFile);
}

using PackageProgram = dosbox::TemporaryProgram;

dosbox::RunResult RunPackage(const PackageProgram& program, const std::vector<std::string>& args,
                             const fixtures::Bytes& runningRecord, dosbox::RunOptions options = {}) {
    options.program = program.Name();
    options.programDir = "TOOLS";
    fixtures::PlantBeforeRun(options, fixtures::BoardImage(runningRecord));
    return dosbox::Run(args, options);
}

// The names in a directory of the scratch drive, upper-cased.
std::vector<std::string> Names(const dosbox::RunResult& r, const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(r.scratch / dir, ec)) {
        std::string n = e.path().filename().string();
        for (char& c : n) c = (char)std::toupper((unsigned char)c);
        names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A run of the table both beds share (StagingScenarios.h): the package
// copied into C:\TOOLS under a temporary name, on the planted board.
void ExpectScenario(const scenarios::Scenario& s) {
    fixtures::IdFields image;
    if (s.otherModel) image.model = "OTHER-BOARD";
    PackageProgram program(SetzruPackage(BoardFirmware(fixtures::IdRecord(image))));
    dosbox::RunOptions options;
    if (s.dosRomBefore) options.files["TOOLS/DOSROM"] = *s.dosRomBefore;
    if (s.subdirectory) options.files["TOOLS/SUB/KEEP.TXT"] = {1};
    const dosbox::RunResult r = RunPackage(program, s.args, fixtures::IdRecord(), options);
    scenarios::ExpectOutcome(s, program.Name(),
                             {r.exitCode, r.Stdout(), r.File("TOOLS/DOSROM"), Names(r, "TOOLS"), r.Describe()});
}

// The line after the failure says the new DOSROM was complete (read back
// and compared) and in place, and is gone again.
TEST(DosBoxStaging, PackageIsStagedAndTakenBackWhenTheRequestFails) { ExpectScenario(scenarios::NewDosRomTakenBack()); }

TEST(DosBoxStaging, EarlierDosRomIsPutBackByteForByteWhenTheRequestFails) {
    ExpectScenario(scenarios::EarlierDosRomPutBack());
}

TEST(DosBoxStaging, OnlyWholeSignaturesCountAsRecords) {
    // After the image's own record come candidates that differ from
    // "$CN1368$" in one byte each, in every position the comparison may
    // treat apart (first and second doubleword, last byte), each naming this
    // board with a version that is too old: none of them may decide.
    fixtures::IdFields old;
    old.major = 0;
    old.minor = 1;
    Bytes image = BoardFirmware(fixtures::IdRecord());
    size_t at = 0x4000;
    for (const char* nearMiss : {"$CN0368$", "$CN1368X", "$CN13$8$", "$CX1368$"}) {
        Bytes candidate = fixtures::IdRecord(old);
        std::memcpy(candidate.data(), nearMiss, 8);
        std::memcpy(image.data() + at, candidate.data(), candidate.size());
        at += 0x100;
    }
    const Bytes package = SetzruPackage(image);
    PackageProgram program(package);
    const dosbox::RunResult r = RunPackage(program, {"/S"}, fixtures::IdRecord());
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.Stdout(), DosText("Set Varible Fail !!\n\r" + kNewRemoved + "\n")) << r.Describe();
}

TEST(DosBoxStaging, PackageForAnotherModelIsRefused) { ExpectScenario(scenarios::PackageForAnotherModel()); }

// The check scans the program's own file too. Texts of the program that
// follow a stored copy of the signature would read as records naming these
// boards, with version 0.00; on such a board, accepting every version, any
// package passed.
TEST(DosBoxStaging, TheProgramsOwnTextsNameNoBoard) {
    for (const char* board : {"ACP", "he processor runs in virtual 808"}) {
        SCOPED_TRACE(board);
        fixtures::IdFields running;
        running.model = board;
        running.minMajor = 0;
        running.minMinor = 0;
        PackageProgram program(SetzruPackage(BoardFirmware(fixtures::IdRecord())));
        const dosbox::RunResult r = RunPackage(program, {"/S", "/NR"}, fixtures::IdRecord(running));
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_EQ(r.Stdout(), DosText("The BIOS file does not support this model!!\n")) << r.Describe();
        EXPECT_FALSE(r.File("TOOLS/DOSROM").has_value());
    }
}

TEST(DosBoxStaging, ImageOlderThanTheFirmwareAcceptsIsRefused) {
    fixtures::IdFields running;
    running.minMajor = 1;
    running.minMinor = 8;  // the image is 1.07
    PackageProgram program(SetzruPackage(BoardFirmware(fixtures::IdRecord())));
    const dosbox::RunResult r = RunPackage(program, {"/S"}, fixtures::IdRecord(running));
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.Stdout(), DosText("The version of BIOS does not support this function!!\n")) << r.Describe();
    EXPECT_FALSE(r.File("TOOLS/DOSROM").has_value());
}

TEST(DosBoxStaging, NoCheckStagesAPackageForAnotherModel) {
    fixtures::IdFields other;
    other.model = "OTHER-BOARD";
    const Bytes package = SetzruPackage(BoardFirmware(fixtures::IdRecord(other)));
    PackageProgram program(package);
    const dosbox::RunResult r = RunPackage(program, {"/X"}, fixtures::IdRecord());
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.Stdout(), DosText(kBanner + "PackFilePath=C:\\TOOLS\\" + program.Name() +
                                  "\nCopying file... please wait.\nSet Varible Fail !!\n\r" + kNewRemoved + "\n"))
        << r.Describe();
}

// A package damaged after it was put together, "/ROM:" files that are no
// firmware image (empty, too small, a package, the program) and the bare
// executable: refused before anything is written, also with "/X", which
// skips only the board check. A DOSROM that was there stays as it was.
// Beside the rows both beds run (StagingScenarios.h), the ones DOSBox
// alone runs.
TEST(DosBoxStaging, DamagedPackagesAreRefusedWithNoCheckToo) {
    const Bytes whole = SetzruPackage(BoardFirmware(fixtures::IdRecord()));
    Bytes appended = whole;
    appended.insert(appended.end(), 512, 0);
    Bytes badChecksum = whole;
    badChecksum.back() ^= 0x01;
    const std::string notWhole =
        " is not a whole update package: it does not end in its trailer (cut short, or bytes appended)!\n";
    std::vector<scenarios::Refusal> cases = {
        {"cut inside the image", Bytes(whole.begin(), whole.end() - 5000), nullptr, {"/X"}, "", notWhole},
        {"trailer lost", Bytes(whole.begin(), whole.end() - 32), nullptr, {"/X"}, "", notWhole},
        {"bytes appended", appended, nullptr, {"/ALL"}, "", notWhole},
        {"trailer checksum",
         badChecksum,
         nullptr,
         {"/X"},
         "The trailer of ",
         " is damaged: its version, size or checksum is wrong!\n"},
        {"the bare executable", {}, nullptr, {"/X"}, "", notWhole},
        {"empty ROM file", whole, nullptr, {"/ROM:EMPTY.ROM", "/X"}, "The ROM file ", " is empty!\n"},
        {"a package as the ROM file", whole, nullptr, {"/ROM:PKG.ROM", "/X"}, "The ROM file ", scenarios::kIsAPackage},
    };
    for (scenarios::Refusal& shared : scenarios::NoFirmwareImage(whole)) cases.push_back(std::move(shared));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dosbox::RunOptions options;
        options.files["TOOLS/DOSROM"] = {7, 7, 7};
        options.files["TOOLS/EMPTY.ROM"] = {};
        options.files["TOOLS/PKG.ROM"] = whole;
        options.files["TOOLS/PROG.EXE"] = harness::ReadAll(dosbox::BuildFile("SETZRU.EXE"));
        options.files["TOOLS/RECORD.BIN"] = fixtures::IdRecord();
        std::optional<PackageProgram> program;
        if (!c.package.empty()) program.emplace(c.package);
        options.program = program ? program->Name() : "SETZRU.EXE";
        options.programDir = "TOOLS";
        fixtures::PlantBeforeRun(options, fixtures::BoardImage(fixtures::IdRecord()));
        std::vector<std::string> args = c.args;
        args.push_back("/S");
        const dosbox::RunResult r = dosbox::Run(args, options);
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_EQ(r.Stdout(), DosText(c.Message(options.program))) << r.Describe();
        EXPECT_TRUE(r.File("TOOLS/DOSROM") == Bytes({7, 7, 7})) << r.Describe();
        EXPECT_TRUE(r.File("TOOLS/PKG.ROM") == whole) << r.Describe();
    }
}

// A device name opens a character device: reading CON waits for a key, NUL
// is empty at once. As the "/ROM:" file, whatever its extension or
// directory, it is refused before anything is read from it, with "/X" too.
TEST(DosBoxStaging, DevicesAreNotFiles) {
    PackageProgram program(SetzruPackage(BoardFirmware(fixtures::IdRecord())));
    for (const char* device : {"NUL", "CON", "nul.rom", "C:\\TOOLS\\NUL", "AUX", "PRN", "COM1", "LPT1", "CLOCK$"}) {
        SCOPED_TRACE(device);
        const dosbox::RunResult r =
            RunPackage(program, {std::string("/ROM:") + device, "/X", "/S"}, fixtures::IdRecord());
        EXPECT_FALSE(r.timedOut) << r.Describe();
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_EQ(r.Stdout(), DosText("Cannot get the correct path!\n")) << r.Describe();
        EXPECT_FALSE(r.File("TOOLS/DOSROM").has_value()) << r.Describe();
    }
}

struct RomCase {
    const char* argument;
    const char* romFile;  // where the test puts it
    const char* dosRom;   // where DOSROM must land
    const char* packFilePath;
    const char* dosRomPath;  // as the program names it
};
void PrintTo(const RomCase& c, std::ostream* os) { *os << c.argument; }

class DosBoxRomFile : public testing::TestWithParam<RomCase> {};

// The wrapped bytes themselves are checked by WRITEROM (DosBoxDosRom below);
// here the whole run reaches the store with the new DOSROM in place and
// takes it back.
TEST_P(DosBoxRomFile, StagedNextToTheRomFileAndTakenBack) {
    const RomCase& c = GetParam();
    PackageProgram program(SetzruPackage(BoardFirmware(fixtures::IdRecord()), "PACKED.ROM"));
    const Bytes rom = BoardFirmware(fixtures::IdRecord(), 70000);
    dosbox::RunOptions options;
    options.files[c.romFile] = rom;
    const dosbox::RunResult r = RunPackage(program, {c.argument, "/NR"}, fixtures::IdRecord(), options);
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.Stdout(),
              DosText(kBanner + "PackFilePath=" + c.packFilePath +
                      "\nFinding model name...\nCopying file... please wait.\nSet Varible Fail !!\n\rThe new " +
                      c.dosRomPath + " was removed: there was none before.\n"))
        << r.Describe();
    EXPECT_FALSE(r.File(c.dosRom).has_value());
    for (const std::string& name : Names(r, fs::path(c.romFile).parent_path().string()))
        EXPECT_NE(name.rfind("DOSROM", 0), 0u) << name << ": no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Paths, DosBoxRomFile,
                         testing::Values(RomCase{"/ROM:new.rom", "TOOLS/NEW.ROM", "TOOLS/DOSROM", "C:\\TOOLS\\new.rom",
                                                 "C:\\TOOLS\\DOSROM"},
                                         RomCase{"/rom:C:\\IMG\\NEW.ROM", "IMG/NEW.ROM", "IMG/DOSROM",
                                                 "C:\\IMG\\NEW.ROM", "C:\\IMG\\DOSROM"},
                                         // "/" is read as "\\": DOSROM goes next to the file.
                                         RomCase{"/ROM:C:/IMG/NEW.ROM", "IMG/NEW.ROM", "IMG/DOSROM", "C:/IMG/NEW.ROM",
                                                 "C:\\IMG\\DOSROM"}));

// The writer alone (WRITEROM.EXE) over an earlier DOSROM: the new copy is
// written under a temporary name, put in place, and the earlier one removed
// once it is no longer needed; DOSROM holds the package, or the "/ROM:" file
// wrapped in WRITEROM's own record (RomName empty) and the trailer.
TEST(DosBoxDosRom, WrittenByteForByteOverAnEarlierDosRom) {
    const Bytes package = SetzruPackage(BoardFirmware(fixtures::IdRecord()));
    const uint32_t imageOffset = (uint32_t)(package.size() - 128 * 1024 - 32);
    const Bytes rom = BoardFirmware(fixtures::IdRecord(), 40000);
    struct Case {
        std::vector<std::string> args;
        Bytes dosRom;
        std::string offset;
    } cases[] = {
        {{"C:\\TOOLS\\PKG.EXE"}, package, std::to_string(imageOffset)},
        {{"C:\\TOOLS\\NEW.ROM", "ROM"}, Wrapped(rom, ""), "24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        dosbox::RunOptions options;
        options.program = "WRITEROM.EXE";
        options.files["TOOLS/PKG.EXE"] = package;
        options.files["TOOLS/NEW.ROM"] = rom;
        options.files["TOOLS/DOSROM"] = Bytes(5000, 0x42);
        options.files["TOOLS/DOSROM.NEW"] = Bytes{1, 2, 3};  // a file of the user's, left alone
        const dosbox::RunResult r = dosbox::Run(c.args, options);
        EXPECT_EQ(r.exitCode, 0) << r.Describe();
        EXPECT_EQ(r.Stdout(), DosText("result 0 offset " + c.offset + " earlier C:\\TOOLS\\DOSROM.OLD removed\n"))
            << r.Describe();
        std::optional<Bytes> dosRom = r.File("TOOLS/DOSROM");
        ASSERT_TRUE(dosRom.has_value()) << r.Describe();
        EXPECT_EQ(dosRom->size(), c.dosRom.size());
        EXPECT_TRUE(*dosRom == c.dosRom) << "DOSROM byte for byte";
        EXPECT_TRUE(r.File("TOOLS/DOSROM.NEW") == Bytes({1, 2, 3}));
        EXPECT_EQ(Names(r, "TOOLS"), (std::vector<std::string>{"DOSROM", "DOSROM.NEW", "NEW.ROM", "PKG.EXE"}));
    }
}

// "/ROM:" naming DOSROM itself in disguise: the disguises both beds try,
// and in DOSBox also forward slashes, in lower case and with the drive.
TEST(DosBoxStaging, RomFileThatIsDosRomInDisguiseIsRefused) {
    std::vector<std::string> values = scenarios::kDosRomDisguises;
    values.insert(values.end(), {"sub/../dosrom", "C:/TOOLS/DOSROM"});
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        ExpectScenario(scenarios::RomFileThatIsDosRom(value));
    }
}

TEST(DosBoxStaging, RomFileThatCannotBeOpenedEndsTheRun) {
    dosbox::RunOptions options;
    options.programDir = "TOOLS";
    fixtures::PlantBeforeRun(options, fixtures::BoardImage(fixtures::IdRecord()));
    const dosbox::RunResult r = dosbox::RunSetzru({"/ROM:NOPE.ROM"}, options);
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.Stdout(), DosText(kBanner + "PackFilePath=C:\\TOOLS\\NOPE.ROM\nCannot get the correct path!\n"))
        << r.Describe();
    EXPECT_FALSE(r.File("TOOLS/DOSROM").has_value());
}

}  // namespace

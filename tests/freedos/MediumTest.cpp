// The medium of zrutool medium, booted in QEMU as a board boots a USB stick:
// its MBR, FreeDOS's boot sector, its own CONFIG.SYS and its AUTOEXEC.BAT
// (run by the bed's through CALL, after the board's record is planted),
// which stages the package with the options it was made with.
// - With SeaBIOS's SMM handler alone, which does not answer the variable
//   service, the run goes up to the store and ends "Set Varible Fail !!";
//   the medium then says the update was not staged and leaves nothing
//   behind, so that the next boot tries again. Under KVM (no SMM here) the
//   processor enforces segment limits, as on the board.
// - With the test bed's variable service (SMMVAR.EXE, TCG only) the whole
//   run: stored, the machine restarted, the request read back on the next
//   boot by FLASHCHK.EXE, and the medium booted once more stages nothing.
#include <gtest/gtest.h>

#include <string>

#include "generated/Version.h"
#include "tests/support/DosBoxFixtures.h"
#include "tests/support/FreeDosHarness.h"
#include "tests/support/ZrutoolSupport.h"

namespace {

using freedos::Accel;
using freedos::Machine;

struct MediumBed {
    const char* name;
    Machine machine;
    Accel accel;
};
void PrintTo(const MediumBed& b, std::ostream* os) { *os << b.name; }
std::string BedName(const testing::TestParamInfo<MediumBed>& info) { return info.param.name; }

std::string Text(const std::optional<fixtures::Bytes>& b) { return b ? std::string(b->begin(), b->end()) : "(none)"; }

// The medium of a package of this image, as a user makes it.
struct Medium {
    tooltest::ScratchDir dir;
    fixtures::Bytes image = fixtures::BoardFirmware(fixtures::IdRecord({.major = 1, .minor = 8}));
    fixtures::Bytes package = fixtures::SetzruPackage(image);

    // The bed's options for booting it on the board of the example record.
    freedos::RunOptions Boot(const MediumBed& bed) {
        tooltest::WriteBytes(dir / "SETZRU.EXE", package);
        const tooltest::RunResult made =
            tooltest::Zrutool({"medium", "--package", dir / "SETZRU.EXE", "--freedos",
                               freedos::FreeDosFile("").string(), "--options", "/C", "--size", "16M", "-o",
                               dir / "STICK.IMG"});
        EXPECT_EQ(made.exitCode, 0) << made.Describe();
        freedos::RunOptions o;
        o.machine = bed.machine;
        o.accel = bed.accel;
        o.diskFrom = dir / "STICK.IMG";
        o.medium = true;
        o.program = "MEDIUM.BAT";
        o.redirectStdout = false;  // the technician's screen, dumped
        freedos::PlantRecord(o, fixtures::IdRecord());
        return o;
    }
};

freedos::Screen ScreenFile(const freedos::RunResult& r, const std::string& name) {
    const std::optional<fixtures::Bytes> cells = r.File(name);
    return freedos::Screen{cells ? *cells : fixtures::Bytes()};
}

// Each line shows on the screen below the one before it.
void ExpectLinesInOrder(const freedos::Screen& screen, const std::vector<std::string>& lines,
                        const freedos::RunResult& r) {
    ASSERT_TRUE(screen.Complete()) << r.Describe();
    int row = 0;
    for (const std::string& line : lines) {
        while (row < freedos::Screen::kRows && screen.Row(row).find(line) == std::string::npos) ++row;
        ASSERT_LT(row, freedos::Screen::kRows) << "no \"" << line << "\" below the lines before it\n"
                                               << screen.Describe() << r.Describe();
        ++row;
    }
}

const std::vector<std::string> kMediumLines = {
    "  Board:    DEMO-BOARD",
    "  Package:  C:\\TOOLS\\SETZRU.EXE (" SETZRU_PROGRAM_BANNER ")",
    "  Version:  T1.08B of 2021/06/09",
    "  Options:  /C",
};

class FreeDosMedium : public testing::TestWithParam<MediumBed> {};

TEST_P(FreeDosMedium, BootsAndStagesUpToTheStore) {
    Medium m;
    freedos::RunOptions o = m.Boot(GetParam());
    o.after = {"DUMPSCR.EXE SCREEN.BIN"};
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({}, o);

    EXPECT_EQ(Text(r.File("PLANT.TXT")), "PLANT: 64 bytes at e000:f000\r\n") << r.Describe();
    // What the medium shows first, then the program's run to the store, and
    // the medium's word on the failure.
    std::vector<std::string> lines = kMediumLines;
    lines.insert(lines.end(), {SETZRU_PROGRAM_BANNER, "PackFilePath=C:\\TOOLS\\SETZRU.EXE", "Finding model name...",
                               "Copying file... please wait.", "Set Varible Fail !!", "The update was NOT staged."});
    ExpectLinesInOrder(ScreenFile(r, "SCREEN.BIN"), lines, r);
    // The medium's own files, untouched; the failed run took its DOSROM
    // back and the medium its STAGED.TXT.
    EXPECT_EQ(r.File("TOOLS/SETZRU.EXE"), m.package);
    EXPECT_FALSE(r.File("TOOLS/DOSROM")) << r.Describe();
    EXPECT_FALSE(r.File("TOOLS/STAGED.TXT")) << r.Describe();
    EXPECT_TRUE(r.File("MEDIUM.BAT"));
    EXPECT_FALSE(r.rebooted) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(Beds, FreeDosMedium,
                         testing::Values(MediumBed{"Q35Tcg", Machine::kQ35, Accel::kTcg},
                                         MediumBed{"PcTcg", Machine::kPc, Accel::kTcg},
                                         MediumBed{"PcKvm", Machine::kPc, Accel::kKvm}),
                         BedName);

class FreeDosMediumWholeRun : public testing::TestWithParam<MediumBed> {};

TEST_P(FreeDosMediumWholeRun, StoredRestartedReadBackAndNotStagedAgain) {
    Medium m;
    freedos::RunOptions o = m.Boot(GetParam());
    o.before.push_back("SMMVAR.EXE > SMMVAR.TXT");
    o.files["IMAGE.BIN"] = m.image;
    // The next boot: the service again (its store kept in SMRAM), the
    // flash utility's stand-in, then the medium as a board would boot it
    // once more.
    o.nextBoot = {"SMMVAR.EXE > SMMVAR2.TXT", "FLASHCHK.EXE IMAGE.BIN > VERDICT.TXT", "CALL C:\\MEDIUM.BAT",
                  "DUMPSCR.EXE SCREEN2.BIN"};
    o.timeLimitMs = 60000;
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({}, o);

    ASSERT_FALSE(r.timedOut) << r.Describe();
    EXPECT_EQ(Text(r.File("SMMVAR.TXT")).rfind("SMMVAR: installed", 0), 0u) << Text(r.File("SMMVAR.TXT"));
    EXPECT_TRUE(r.rebooted) << r.Describe();
    EXPECT_TRUE(r.secondBoot) << r.Describe();
    EXPECT_NE(Text(r.File("SMMVAR2.TXT")).find("store kept"), std::string::npos) << Text(r.File("SMMVAR2.TXT"));
    const uint32_t offset = (uint32_t)(m.package.size() - m.image.size() - fixtures::kTrailerSize);
    const std::string verdict = Text(r.File("VERDICT.TXT"));
    EXPECT_NE(verdict.find("FLASHCHK OK type 02 flags 0001 offset " + std::to_string(offset) +
                           " path \\TOOLS\\DOSROM image " + std::to_string(m.image.size()) + " bytes, trailer"),
              std::string::npos)
        << verdict << r.Describe();
    EXPECT_TRUE(r.File("TOOLS/DOSROM") == m.package) << "DOSROM byte for byte";
    EXPECT_TRUE(r.File("TOOLS/STAGED.TXT")) << r.Describe();
    // Booted again, the medium shows what it holds, says it staged it
    // already, and runs nothing.
    const freedos::Screen again = ScreenFile(r, "SCREEN2.BIN");
    std::vector<std::string> lines = kMediumLines;
    lines.push_back("This medium staged its update on an earlier boot, so it does nothing now.");
    ExpectLinesInOrder(again, lines, r);
    EXPECT_FALSE(again.Find("PackFilePath=")) << again.Describe();
}

INSTANTIATE_TEST_SUITE_P(Beds, FreeDosMediumWholeRun,
                         testing::Values(MediumBed{"Q35Tcg", Machine::kQ35, Accel::kTcg},
                                         MediumBed{"PcTcg", Machine::kPc, Accel::kTcg}),
                         BedName);

}  // namespace

// The console stream of the real SETZRU.EXE in DOSBox: the banner in colour
// on the text screen, read back from B800:0000 by DUMPSCR.EXE after the run,
// and the plain copy of a redirected standard output in program order.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "generated/Version.h"
#include "tests/support/DosBoxFixtures.h"
#include "tests/support/DosBoxHarness.h"
#include "tests/support/DosText.h"

namespace {

const std::string kBanner = SETZRU_PROGRAM_BANNER;
const std::string kWrongModel = "The BIOS file does not support this model!!";
constexpr int kColumns = 80;
constexpr int kRows = 25;

// Before the run: grey on blue for the whole screen, through DOSBox's ANSI
// console driver (set the colours, clear the screen).
const std::string kBlueScreen = "ECHO \x1b[44;37m\x1b[2J";
constexpr uint8_t kBlueAttribute = 0x17;

// The 80x25 cells that DUMPSCR.EXE wrote.
struct Screen {
    dosbox::Bytes cells;

    bool Complete() const { return cells.size() == kColumns * kRows * 2; }
    char Char(int row, int column) const { return (char)cells[(row * kColumns + column) * 2]; }
    uint8_t Attribute(int row, int column) const { return cells[(row * kColumns + column) * 2 + 1]; }
    std::string Row(int row) const {
        std::string text;
        for (int c = 0; c < kColumns; ++c) text.push_back(Char(row, c));
        return text;
    }
    // Where text stands on one row, or nullopt.
    std::optional<std::pair<int, int>> Find(const std::string& text) const {
        for (int r = 0; r < kRows; ++r) {
            size_t at = Row(r).find(text);
            if (at != std::string::npos) return std::make_pair(r, (int)at);
        }
        return std::nullopt;
    }
    std::string Describe() const {
        std::string text;
        for (int r = 0; r < kRows; ++r) text += Row(r) + "\n";
        return text;
    }
};

Screen DumpedScreen(const dosbox::RunResult& r) {
    std::optional<dosbox::Bytes> bytes = r.File("SCREEN.BIN");
    return Screen{bytes ? *bytes : dosbox::Bytes()};
}

void ExpectAttributes(const Screen& s, int row, int column, size_t count, uint8_t attribute) {
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(s.Attribute(row, column + (int)i), attribute) << "row " << row << " column " << column + i;
}

// Standard output on the screen: the banner's cells are yellow over the
// background that was there, and the cell after it keeps that background.
TEST(Console, BannerIsYellowOverTheBackgroundThatWasThere) {
    dosbox::RunOptions options;
    options.redirectStdout = false;
    options.before = {kBlueScreen};
    options.after = {"DUMPSCR.EXE SCREEN.BIN"};
    const dosbox::RunResult r = dosbox::RunSetzru({}, options);
    EXPECT_EQ(r.exitCode, 1) << r.Describe();

    const Screen s = DumpedScreen(r);
    ASSERT_TRUE(s.Complete()) << r.Describe();
    const auto at = s.Find(kBanner);
    ASSERT_TRUE(at.has_value()) << s.Describe();
    const auto [row, column] = *at;
    EXPECT_EQ(s.Attribute(row, column + (int)kBanner.size()), kBlueAttribute) << s.Describe();
    ExpectAttributes(s, row, column, kBanner.size(), (kBlueAttribute & 0x70) | 0x0E);
    // The printed refusal follows on the next line, drawn by DOS.
    EXPECT_EQ(s.Row(row + 1).rfind("This utility is not for this platform!", 0), 0u) << s.Describe();
}

// Standard output redirected to a file, on a board that the program accepts
// and with a package for another board: the file gets
// the streamed banner, the printed progress lines and the streamed refusal in
// the order the program wrote them; the screen shows the streamed text only,
// the banner in yellow and the refusal in light grey.
TEST(Console, RedirectedFileGetsStreamedAndPrintedTextInProgramOrder) {
    fixtures::IdFields other;
    other.model = "OTHER-BOARD";
    const dosbox::TemporaryProgram program(fixtures::SetzruPackage(fixtures::BoardFirmware(fixtures::IdRecord(other))));
    dosbox::RunOptions options;
    options.program = program.Name();
    fixtures::PlantBeforeRun(options, fixtures::BoardImage());
    options.before.insert(options.before.begin(), kBlueScreen);
    options.after = {"DUMPSCR.EXE SCREEN.BIN"};
    const dosbox::RunResult r = dosbox::Run({"/NR"}, options);
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.Stdout(), DosText(kBanner + "\n\r" + "PackFilePath=C:\\" + program.Name() +
                                  "\nFinding model name...\n" + kWrongModel + "\n"))
        << r.Describe();

    const Screen s = DumpedScreen(r);
    ASSERT_TRUE(s.Complete()) << r.Describe();
    const auto banner = s.Find(kBanner + kWrongModel);
    ASSERT_TRUE(banner.has_value()) << s.Describe();
    const auto [row, column] = *banner;
    ExpectAttributes(s, row, column, kBanner.size(), (kBlueAttribute & 0x70) | 0x0E);
    ExpectAttributes(s, row, column + (int)kBanner.size(), kWrongModel.size(), (kBlueAttribute & 0x70) | 0x07);
    EXPECT_FALSE(s.Find("PackFilePath").has_value()) << s.Describe();
}

}  // namespace

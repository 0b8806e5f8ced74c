// The progress line of a whole staging run on the simulated PC: shown on the
// screen while the package is copied and read back, "verified" once the
// read-back passed, gone when the run ends, so that the screen and a
// redirected transcript are what they are without it; "/S" shows none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/sim/SimRunner.h"
#include "generated/Version.h"
#include "lib/ProgressLine.h"
#include "tests/support/StagingFixture.h"

namespace {

using staging::Bytes;

constexpr char kProgram[] = "C:\\TOOLS\\SETZRU.EXE";

class StagingProgress : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        staging::PlantBoard();
        // Several chunks, so the line moves on between them.
        WriteHostFile("TOOLS/SETZRU.EXE", staging::Package(staging::FirmwareImage(300000, 0x2000), 103504, 0x600));
    }

    struct Seen {
        std::string stdoutText;
        std::vector<std::string> screen;  // the rows after the run
        std::vector<std::string> lines;   // every progress line seen during the run, in order
        int exitCode;
    };

    // Runs with "/NR" and args; looks at the screen at every file operation.
    Seen RunWatched(std::vector<std::string> args, bool colour, bool redirected) {
        machine().SetColourAdapter(colour);
        machine().SetStdoutRedirected(redirected);
        machine().SetTickStep(ProgressLine::kRedrawTicks);  // every update is due
        machine().FillScreen(0x07);
        machine().SetCursor(0, 0);
        Seen seen;
        machine().OnFileOp([&](SimFileOp) {
            for (uint8_t r = 0; r < kScreenRows; ++r) {
                const std::string row = machine().ScreenRowText(r);
                if (row.find('\xB0') == std::string::npos && row.find("verified") == std::string::npos) continue;
                if (seen.lines.empty() || seen.lines.back() != row) seen.lines.push_back(row);
            }
        });
        args.insert(args.begin(), kProgram);
        args.push_back("/NR");
        const SimRunResult r = RunSimulated(machine(), args);
        machine().OnFileOp(nullptr);
        seen.exitCode = r.exitCode;
        seen.stdoutText = r.stdoutText;
        for (uint8_t row = 0; row < kScreenRows; ++row) seen.screen.push_back(machine().ScreenRowText(row));
        return seen;
    }
};

bool Contains(const std::string& row, const std::string& text) { return row.find(text) != std::string::npos; }

TEST_F(StagingProgress, ShownWhileCopyingAndVerifyingThenGoneWithoutATrace) {
    for (bool redirected : {false, true}) {
        SCOPED_TRACE(redirected ? "standard output redirected" : "standard output on the screen");
        const Seen seen = RunWatched({}, true, redirected);
        ASSERT_EQ(seen.exitCode, 0) << seen.stdoutText;
        // The copy moves on from 0%, the read-back follows, then "verified";
        // the line stands under "Copying file... please wait.".
        ASSERT_GE(seen.lines.size(), 4u);
        const std::string first = seen.lines.front();
        EXPECT_TRUE(first.rfind("Copying", 0) == 0 && Contains(first, "  0%")) << first;
        bool copyMoved = false, verifying = false;
        for (const std::string& line : seen.lines) {
            copyMoved |= line.rfind("Copying", 0) == 0 && !Contains(line, "  0%");
            verifying |= line.rfind("Verifying", 0) == 0;
        }
        EXPECT_TRUE(copyMoved);
        EXPECT_TRUE(verifying);
        EXPECT_TRUE(seen.lines.back().rfind("Verifying", 0) == 0 && Contains(seen.lines.back(), "100% verified"))
            << seen.lines.back();
        // Afterwards every message stands where it stands without the line,
        // and the line's row is blank again.
        const char* rows[] = {SETZRU_PROGRAM_BANNER,         "PackFilePath=C:\\TOOLS\\SETZRU.EXE",
                              "Finding model name...",       "Copying file... please wait.",
                              "Set Varible Successfully !!", ""};
        for (uint8_t row = 0; row < 6; ++row) {
            // Redirected, the printed messages go to the file only.
            std::string expected = redirected && row > 0 ? "" : rows[row];
            expected.resize(kScreenColumns, ' ');
            EXPECT_EQ(seen.screen[row], expected) << "row " << (int)row;
        }
        if (redirected) {
            // Byte for byte the transcript of a machine without a colour
            // adapter, which shows no line.
            const std::string transcript = seen.stdoutText;
            const Seen plain = RunWatched({}, false, true);
            EXPECT_TRUE(plain.lines.empty());
            EXPECT_EQ(transcript, plain.stdoutText);
        }
    }
}

TEST_F(StagingProgress, SilentShowsNone) {
    const Seen seen = RunWatched({"/S"}, true, false);
    ASSERT_EQ(seen.exitCode, 0);
    EXPECT_TRUE(seen.lines.empty()) << seen.lines.front();
}

}  // namespace

// The progress line on the simulated screen: drawn in the cursor's row only
// when shown, redrawn only when the tick count has moved on, "verified" at
// the end, the row given back as it was and the cursor never moved, and a
// line started again after it was cleared.
#include <gtest/gtest.h>

#include "lib/ProgressLine.h"
#include "seam/Screen.h"
#include "tests/support/SimFixture.h"

namespace {

class ProgressLineTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        machine().FillScreen(0x1E, 'x');  // yellow on blue: a row that must come back as it was
        ScreenSetCursor(7, 12);
    }
    std::string Row(uint8_t row) { return machine().ScreenRowText(row); }
    // The text the line shows: label, bar, percentage.
    static std::string Line(const std::string& label, int fullCells, const std::string& tail) {
        std::string s = label;
        s.resize(11, ' ');
        s += std::string((size_t)fullCells, '\xDB') + std::string((size_t)(50 - fullCells), '\xB0') + tail;
        s.resize(80, ' ');
        return s;
    }
    void SetTicks(uint32_t ticks) { machine().Poke32(0x46C, ticks); }
};

TEST_F(ProgressLineTest, NotShownDrawsNothing) {
    const std::string before = Row(7);
    {
        ProgressLine line(false);
        line.Start("Copying", 1000);
        SetTicks(100);
        line.Update(500);
        line.Verified();
        EXPECT_EQ(Row(7), before);
    }
    EXPECT_EQ(Row(7), before);
}

TEST_F(ProgressLineTest, DrawsInTheCursorsRowAndRedrawsOnlyWhenTheTicksMovedOn) {
    SetTicks(1000);
    ProgressLine line(true);
    line.Start("Copying", 1000);
    EXPECT_EQ(Row(7), Line("Copying", 0, "   0%"));
    EXPECT_EQ(machine().Cell(7, 0) >> 8, 0x07);
    EXPECT_EQ(Row(6), std::string(80, 'x'));
    EXPECT_EQ(Row(8), std::string(80, 'x'));

    SetTicks(1000 + ProgressLine::kRedrawTicks - 1);
    line.Update(500);
    EXPECT_EQ(Row(7), Line("Copying", 0, "   0%")) << "too soon";
    SetTicks(1000 + ProgressLine::kRedrawTicks);
    line.Update(500);
    EXPECT_EQ(Row(7), Line("Copying", 25, "  50%"));
    SetTicks(5);  // midnight: the count started again
    line.Update(999);
    EXPECT_EQ(Row(7), Line("Copying", 49, "  99%"));

    line.Start("Verifying", 3000000000u);  // no overflow on large stages
    EXPECT_EQ(Row(7), Line("Verifying", 0, "   0%"));
    SetTicks(100);
    line.Update(1500000000u);
    EXPECT_EQ(Row(7), Line("Verifying", 25, "  50%"));
    line.Verified();
    EXPECT_EQ(Row(7), Line("Verifying", 50, " 100% verified"));
    uint8_t row, column;
    ScreenGetCursor(&row, &column);
    EXPECT_EQ(row, 7);
    EXPECT_EQ(column, 12);
}

TEST_F(ProgressLineTest, ClearGivesTheRowBackCellForCell) {
    for (uint8_t c = 0; c < 80; ++c) ScreenWriteCell(7, c, (uint16_t)(((c % 16) << 8) | ('A' + c % 26)));
    std::vector<uint16_t> before;
    for (uint8_t c = 0; c < 80; ++c) before.push_back(machine().Cell(7, c));
    {
        ProgressLine line(true);
        line.Start("Copying", 10);
        line.Verified();
        ASSERT_NE(machine().Cell(7, 0), before[0]);
    }  // the end of the object clears
    for (uint8_t c = 0; c < 80; ++c) EXPECT_EQ(machine().Cell(7, c), before[c]) << "column " << (int)c;

    ProgressLine line(true);
    line.Start("Copying", 10);
    line.Clear();
    line.Verified();  // nothing after Clear
    for (uint8_t c = 0; c < 80; ++c) EXPECT_EQ(machine().Cell(7, c), before[c]) << "column " << (int)c;
    EXPECT_TRUE(machine().Errors().empty());
}

// The staging run clears the line of the shared check and copy, prints a
// message, and starts the read-back's: drawn on the cursor's new row, the
// first row as it was.
TEST_F(ProgressLineTest, StartAfterClearDrawsAgainOnTheCursorsRow) {
    const std::string before = Row(7);
    ProgressLine line(true);
    line.Start("Copying", 10);
    line.Clear();
    ScreenSetCursor(8, 0);
    SetTicks(100);
    line.Update(5);
    EXPECT_EQ(Row(8), std::string(80, 'x')) << "nothing before the next Start";
    line.Start("Verifying", 10);
    EXPECT_EQ(Row(7), before);
    EXPECT_EQ(Row(8), Line("Verifying", 0, "   0%"));
    line.Clear();
    EXPECT_EQ(Row(8), std::string(80, 'x'));
}

}  // namespace

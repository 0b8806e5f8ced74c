// The console stream on the simulated PC: colours on the screen, the plain
// copy for a redirected standard output, the order of streamed and printed
// text, and the text console's cursor, line and scroll rules.
#include <string>

#include "generated/Version.h"
#include "lib/ConsoleBuf.h"
#include "lib/ConsoleStream.h"
#include "lib/Print.h"
#include "lib/Stream.h"
#include "tests/support/SimFixture.h"

namespace {

class ConsoleStreamTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        // Whatever an earlier test left in standard output goes nowhere.
        StdOut().SetBuf(&StandardOutputBuf());
        gConsoleStream = nullptr;
        FlushStandardOutput();
        machine().ClearStdout();
        machine().FillScreen(0x07);
    }
    void TearDown() override {
        delete gConsoleStream;
        FlushStandardOutput();
        SimFixture::TearDown();
    }

    // The program's way: one console stream, reachable by TextColor.
    void MakeConsoleStream() {
        gConsoleStream = new ConsoleStream;
        ASSERT_NE(gConsoleStream, nullptr);
    }
    void DropConsoleStream() {
        delete gConsoleStream;
        gConsoleStream = nullptr;
    }

    void StreamBanner() {
        StdOut() << TextColor(14) << "SetZRU " << SETZRU_BANNER_VERSION << TextColor(7);
        Printf("\n\r");
    }

    uint8_t AttributeAt(uint8_t row, uint8_t column) { return (uint8_t)(machine().Cell(row, column) >> 8); }
    std::string RowText(uint8_t row, uint8_t from, uint8_t count) {
        return machine().ScreenRowText(row).substr(from, count);
    }
    void ExpectAttributes(uint8_t row, uint8_t from, uint8_t count, uint8_t attribute) {
        for (uint8_t c = from; c < from + count; ++c)
            EXPECT_EQ(AttributeAt(row, c), attribute) << "row " << (int)row << " column " << (int)c;
    }
    void ExpectNoScreenErrors() { EXPECT_FALSE(machine().HasError(SimErrorKind::ScreenOutOfRange)); }
};

const std::string kBanner = SETZRU_PROGRAM_BANNER;
const uint8_t kBannerLength = (uint8_t)kBanner.size();

// The banner takes the foreground from TextColor and the background (and
// nothing else) from the cell under the cursor; later text is light grey on
// that same background.
TEST_F(ConsoleStreamTest, BannerIsYellowOverTheBackgroundThatWasThere) {
    struct Case {
        uint8_t screen;
        uint8_t banner;
        uint8_t after;
    };
    const Case cases[] = {
        {0x07, 0x0E, 0x07},  // grey on black
        {0x17, 0x1E, 0x17},  // grey on blue
        {0x4F, 0x4E, 0x47},  // white on red
        {0xC7, 0x4E, 0x47},  // blinking grey on red: TextColor(14) clears blink
        {0x70, 0x7E, 0x77},  // black on grey
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "screen attribute 0x" << std::hex << (int)c.screen);
        machine().FillScreen(c.screen);
        machine().SetCursor(3, 10);
        machine().ClearStdout();
        MakeConsoleStream();
        StreamBanner();
        StdOut() << "next";

        EXPECT_EQ(RowText(3, 10, kBannerLength), kBanner);
        ExpectAttributes(3, 10, kBannerLength, c.banner);
        // The cell after the banner was not touched.
        EXPECT_EQ(machine().Cell(3, 10 + kBannerLength), (uint16_t)((c.screen << 8) | ' '));
        // "\n\r" went through DOS; the console went on from where DOS left it.
        EXPECT_EQ(RowText(4, 0, 4), "next");
        ExpectAttributes(4, 0, 4, c.after);
        EXPECT_EQ(machine().CursorRow(), 4);
        EXPECT_EQ(machine().CursorColumn(), 4);
        // On the screen only: nothing streamed went to handle 1.
        EXPECT_EQ(machine().StdoutText(), "\r\n\r");
        DropConsoleStream();
    }
    ExpectNoScreenErrors();
}

TEST_F(ConsoleStreamTest, TextColorSetsForegroundAndBlinkOnly) {
    struct Case {
        int16_t n;
        uint8_t expected;  // over a screen of 0x3A
    };
    const Case cases[] = {
        {14, 0x3E}, {7, 0x37}, {0, 0x30}, {0x8E, 0xBE}, {0x1E, 0x3E}, {0x7F, 0x3F}, {-1, 0xBF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "TextColor(" << c.n << ")");
        machine().FillScreen(0x3A);
        MakeConsoleStream();
        StdOut() << TextColor(c.n) << "x";
        EXPECT_EQ(machine().Cell(0, 0), (uint16_t)((c.expected << 8) | 'x'));
        EXPECT_EQ(gConsoleStream->console.Console().Attribute(), c.expected);
        DropConsoleStream();
    }
}

// Redirected: the screen shows the streamed text in colour, and the file gets
// every streamed and printed character, in the order the program wrote them,
// streamed text without a line end included.
TEST_F(ConsoleStreamTest, RedirectedStandardOutputGetsEverythingInProgramOrder) {
    machine().SetStdoutRedirected(true);
    machine().FillScreen(0x17);
    MakeConsoleStream();
    EXPECT_TRUE(gConsoleStream->redirected);
    EXPECT_EQ(gConsoleStream->redirectSink, &StandardOutputBuf());

    StreamBanner();
    Printf("PackFilePath=%s\n", "C:\\SETZRU.EXE");
    StdOut() << "streamed, ";
    Printf("printed\n");
    StdOut() << "The BIOS file does not support this model!!" << Endl;
    // Without a flush: still held in the shared buffer.
    StdOut() << "tail " << (int16_t)-5 << ' ' << (uint32_t)4000000000u;
    DropConsoleStream();
    FlushStandardOutput();

    EXPECT_EQ(machine().StdoutText(), SETZRU_PROGRAM_BANNER
              "\r\n\r"
              "PackFilePath=C:\\SETZRU.EXE\r\n"
              "streamed, printed\r\n"
              "The BIOS file does not support this model!!\r\n"
              "tail -5 4000000000");
    // The screen shows the streamed text only; DOS drew nothing there, so
    // the console's line goes on until its own line end.
    EXPECT_EQ(RowText(0, 0, kBannerLength), kBanner);
    ExpectAttributes(0, 0, kBannerLength, 0x1E);
    EXPECT_EQ(RowText(0, kBannerLength, 53), "streamed, The BIOS file does not support this model!!");
    ExpectAttributes(0, kBannerLength, 53, 0x17);
    EXPECT_EQ(RowText(1, 0, 18), "tail -5 4000000000");
    ExpectNoScreenErrors();
}

// On the screen, printed text still waiting in the buffer is drawn by DOS
// before the console draws the next streamed character, and each continues
// at the cursor the other left.
TEST_F(ConsoleStreamTest, ScreenShowsPrintedAndStreamedTextInProgramOrder) {
    MakeConsoleStream();
    EXPECT_FALSE(gConsoleStream->redirected);
    StdOut() << "abc";
    Printf("XY");  // no line end: not yet written
    StdOut() << "Z";
    Printf("!\n\r");
    StdOut() << TextColor(12) << "next";
    EXPECT_EQ(RowText(0, 0, 7), "abcXYZ!");
    EXPECT_EQ(RowText(1, 0, 4), "next");
    ExpectAttributes(1, 0, 4, 0x0C);
    EXPECT_EQ(machine().StdoutText(), "XY!\r\n\r");
}

TEST_F(ConsoleStreamTest, DestructionGivesStandardOutputItsBufferBack) {
    for (bool redirected : {false, true}) {
        SCOPED_TRACE(redirected ? "redirected" : "on the screen");
        machine().SetStdoutRedirected(redirected);
        machine().FillScreen(0x07);
        machine().ClearStdout();
        StreamBuf* before = StdOut().Buf();
        MakeConsoleStream();
        EXPECT_EQ(StdOut().Buf(), gConsoleStream);
        EXPECT_EQ(gConsoleStream->savedStdout, before);
        StdOut() << TextColor(14) << "in colour" << Endl;
        DropConsoleStream();
        EXPECT_EQ(StdOut().Buf(), before);

        machine().FillScreen(0x07);
        StdOut() << TextColor(14) << "plain" << Endl;
        // Plain text through handle 1; the console drew nothing yellow.
        EXPECT_EQ(machine().StdoutText(), redirected ? "in colour\r\nplain\r\n" : "plain\r\n");
        for (uint8_t c = 0; c < kScreenColumns; ++c) EXPECT_EQ(AttributeAt(0, c), 0x07);
        EXPECT_EQ(RowText(0, 0, 5), redirected ? "     " : "plain");
    }
}

TEST_F(ConsoleStreamTest, TextColorWithoutConsoleStreamChangesNothing) {
    machine().FillScreen(0x1F);
    StdOut() << TextColor(14) << "SetZRU " << SETZRU_BANNER_VERSION << TextColor(7);
    Printf("\n\r");
    EXPECT_EQ(machine().StdoutText(), SETZRU_PROGRAM_BANNER "\r\n\r");
    // DOS's teletype keeps the cells' attributes.
    EXPECT_EQ(RowText(0, 0, kBannerLength), kBanner);
    ExpectAttributes(0, 0, 80, 0x1F);
}

// The console's own rules for control characters, the right edge and the
// bottom of the window.
TEST_F(ConsoleStreamTest, ConsoleLineRules) {
    struct Case {
        const char* name;
        uint8_t row, column;  // cursor before
        const char* text;
        uint8_t endRow, endColumn;
        const char* row0;  // the first 8 characters of the cursor's start row afterwards
    };
    const Case cases[] = {
        {"line feed is CR LF", 2, 5, "ab\ncd", 3, 2, "     ab "}, {"carriage return", 2, 5, "abc\rX", 2, 1, "X    abc"},
        {"backspace", 2, 0, "ab\b\bX\b\b\bY", 2, 1, "Yb      "},  {"tab", 2, 0, "a\tb\t", 2, 16, "a       "},
        {"tab at a stop", 2, 8, "\tb", 2, 17, "        "},        {"right edge wraps", 2, 78, "abc", 3, 1, "        "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine().FillScreen(0x07);
        machine().SetCursor(c.row, c.column);
        ConsoleOStream console;
        console << c.text;
        EXPECT_EQ(machine().CursorRow(), c.endRow);
        EXPECT_EQ(machine().CursorColumn(), c.endColumn);
        EXPECT_EQ(RowText(c.row, 0, 8), c.row0);
    }
    // The wrapped case: "ab" at the end of row 2, "c" at the start of row 3.
    EXPECT_EQ(RowText(2, 78, 2), "ab");
    EXPECT_EQ(RowText(3, 0, 1), "c");
    ExpectNoScreenErrors();
}

TEST_F(ConsoleStreamTest, ConsoleScrollsAtTheBottomWithTheCurrentBackground) {
    machine().FillScreen(0x17);
    for (uint8_t r = 0; r < kScreenRows; ++r) machine().WriteCell(r, 0, (uint16_t)(0x1700 | ('A' + r)));
    for (const char* text :
         {"\n", "12345678901234567890123456789012345678901234567890123456789012345678901234567890"}) {
        SCOPED_TRACE(text[0] == '\n' ? "line feed" : "a full last line");
        machine().SetCursor(24, 0);
        ConsoleOStream console;
        console.SetForeground(0x0E);
        console << text;
        EXPECT_EQ(machine().CursorRow(), 24);
        EXPECT_EQ(machine().CursorColumn(), 0);
        for (uint8_t c = 0; c < kScreenColumns; ++c) EXPECT_EQ(machine().Cell(24, c), 0x1E20) << "column " << (int)c;
    }
    // Two scrolls: the row that was 2 is now at the top.
    EXPECT_EQ(machine().Cell(0, 0), 0x1700 | 'C');
    EXPECT_EQ(machine().Cell(21, 0), 0x1700 | 'X');
    EXPECT_EQ(RowText(23, 0, 10), "1234567890");
    ExpectAttributes(23, 0, 80, 0x1E);
    ExpectNoScreenErrors();
}

// What the console records when it is made.
TEST_F(ConsoleStreamTest, ConsoleRecordsItsStateWhenMade) {
    machine().FillScreen(0x07);
    machine().WriteCell(7, 33, 0x5A41);
    machine().SetCursor(7, 33);
    machine().SetCursorShape(0x0D0E);
    ConsoleBuf console;
    EXPECT_EQ(console.Attribute(), 0x5A);
    EXPECT_EQ(console.CursorRow(), 7);
    EXPECT_EQ(console.CursorColumn(), 33);
    EXPECT_EQ(console.CursorShape(), 0x0D0E);
    ConsoleWindow w = console.Window();
    EXPECT_EQ(w.left, 0);
    EXPECT_EQ(w.top, 0);
    EXPECT_EQ(w.right, 79);
    EXPECT_EQ(w.bottom, 24);
}

// A sink that refuses characters does not keep them from the other one;
// Overflow still reports the character, and Sync the last sink's result.
TEST_F(ConsoleStreamTest, RefusingSinkDoesNotStopTheOther) {
    machine().SetStdoutRedirected(true);
    MakeConsoleStream();
    struct Refusing : StreamBuf {
        int16_t Sync() override { return kEof; }
    } refusing;
    StreamBuf* console = gConsoleStream->consoleSink;
    StreamBuf* file = gConsoleStream->redirectSink;

    gConsoleStream->redirectSink = &refusing;
    EXPECT_EQ(gConsoleStream->Overflow('Q'), 'Q');
    EXPECT_EQ(machine().Cell(0, 0), 0x0700 | 'Q');
    EXPECT_EQ(gConsoleStream->Sync(), kEof);

    gConsoleStream->redirectSink = file;
    gConsoleStream->consoleSink = &refusing;
    EXPECT_EQ(gConsoleStream->Overflow('R'), 'R');
    EXPECT_EQ(gConsoleStream->Sync(), 0);
    EXPECT_EQ(machine().StdoutText(), "R");
    EXPECT_EQ(machine().Cell(0, 1), 0x0700 | ' ');
    gConsoleStream->consoleSink = console;
}

}  // namespace

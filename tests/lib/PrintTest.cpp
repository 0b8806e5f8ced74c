// Formatted printing and the standard output stream on the simulated PC:
// when text reaches handle 1, and in which order.
#include <string>

#include "generated/Version.h"
#include "lib/Print.h"
#include "lib/Stream.h"
#include "lib/TextString.h"
#include "seam/DosServices.h"
#include "tests/support/SimFixture.h"

namespace {

class PrintTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        StdOut().SetBuf(&StandardOutputBuf());
        FlushStandardOutput();
        machine().ClearStdout();
    }
    void TearDown() override {
        FlushStandardOutput();
        SimFixture::TearDown();
    }
    const std::string& Out() { return machine().StdoutText(); }
};

// Printed text leaves at the end of a call whose text holds a line end, all
// of it ("\n\r" together), and otherwise waits for a flush.
TEST_F(PrintTest, PrintedTextLeavesAtLineEnds) {
    for (bool redirected : {true, false}) {
        SCOPED_TRACE(redirected ? "redirected" : "on the screen");
        machine().SetStdoutRedirected(redirected);
        machine().ClearStdout();
        Printf("Finding %s", "model");
        EXPECT_EQ(Out(), "");
        Printf(" name...%c", '\n');
        EXPECT_EQ(Out(), "Finding model name...\r\n");
        Printf("SetZRU ");
        Printf("\n\r");
        EXPECT_EQ(Out(), "Finding model name...\r\nSetZRU \r\n\r");
        Printf("%d%%", 42);
        EXPECT_EQ(Out(), "Finding model name...\r\nSetZRU \r\n\r");
        FlushStandardOutput();
        EXPECT_EQ(Out(), "Finding model name...\r\nSetZRU \r\n\r42%");
    }
}

// Without a console stream, printed and streamed text share one buffer: the
// order on handle 1 is the program's order whether or not either flushed.
TEST_F(PrintTest, PrintedAndStreamedTextKeepProgramOrder) {
    machine().SetStdoutRedirected(true);
    StdOut() << "SetZRU " << SETZRU_BANNER_VERSION;
    Printf("\n\r");
    StdOut() << "streamed ";
    Printf("printed\n");
    StdOut() << "The version of BIOS does not support this function!!" << Endl;
    Printf("Set Varible Fail !!\n\r");
    StdOut() << "last";
    EXPECT_EQ(Out(), SETZRU_PROGRAM_BANNER
              "\r\n\r"
              "streamed printed\r\n"
              "The version of BIOS does not support this function!!\r\n"
              "Set Varible Fail !!\r\n\r");
    FlushStandardOutput();
    EXPECT_EQ(Out().substr(Out().size() - 4), "last");
}

// The standard output stream writes out after every output operation while
// handle 1 is a character device, and only when flushed while it is a file.
TEST_F(PrintTest, StandardOutputStreamFlushRule) {
    for (bool redirected : {false, true}) {
        SCOPED_TRACE(redirected ? "redirected" : "on the screen");
        machine().SetStdoutRedirected(redirected);
        machine().ClearStdout();
        Printf("p");
        StdOut() << "s" << (int16_t)1;
        EXPECT_EQ(Out(), redirected ? "" : "ps1");
        StdOut() << Flush;
        EXPECT_EQ(Out(), "ps1");
        StdOut() << 'x' << Endl;
        EXPECT_EQ(Out(), "ps1x\r\n");
    }
}

// More text than the buffer holds, without a line end: nothing lost, nothing
// reordered.
TEST_F(PrintTest, LongTextWithoutLineEndsArrivesWhole) {
    machine().SetStdoutRedirected(true);
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        Printf("[%02d]", i);
        StdOut() << "<" << (int16_t)i << ">";
        expected += (i < 10 ? "[0" : "[") + std::to_string(i) + "]<" + std::to_string(i) + ">";
    }
    FlushStandardOutput();
    EXPECT_EQ(Out(), expected);
}

// Values through the shared formatter, at the ends of their ranges.
TEST_F(PrintTest, StreamInsertsValues) {
    machine().SetStdoutRedirected(true);
    TextString text("Text");
    StdOut() << (int16_t)-32768 << ' ' << (uint16_t)65535 << ' ' << (int32_t)(-2147483647 - 1) << ' '
             << (uint32_t)4294967295u << ' ' << (int16_t)0 << ' ' << text << ' ' << TextString() << "|"
             << (const char*)nullptr << "|" << Endl;
    EXPECT_EQ(Out(), "-32768 65535 -2147483648 4294967295 0 Text ||\r\n");
}

// A buffer on a file handle: the file gets what was put, in order, across
// full buffers; a write that DOS refuses is reported, not hidden.
TEST_F(PrintTest, HandleBufferWritesAndReportsFailure) {
    DosHandle h = DosCreate("C:\\OUT.TXT");
    ASSERT_NE(h, kNoHandle);
    char storage[8];
    HandleBuf buf(h, storage, sizeof storage);
    const char text[] = "0123456789abcdefghij";
    EXPECT_EQ(buf.PutText(text, 20), 20);
    EXPECT_EQ(buf.Sync(), 0);
    // A buffer without storage writes each character at once.
    HandleBuf unbuffered(h, nullptr, 0);
    EXPECT_EQ(unbuffered.PutChar('!'), '!');

    machine().InjectFileFault(SimFileOp::Write, 1 + machine().FileOpCount(SimFileOp::Write));
    EXPECT_EQ(buf.PutText("lost", 4), 4);
    EXPECT_EQ(buf.Sync(), kEof);
    EXPECT_EQ(buf.Sync(), 0);  // nothing left to write
    EXPECT_TRUE(DosClose(h));
    std::vector<uint8_t> bytes = ReadHostFile("OUT.TXT");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789abcdefghij!");
}

// Text form: every line feed leaves as CR LF, also when a full buffer of
// line feeds doubles in size, and from a buffer without storage; a carriage
// return of the text stays where it stands.
TEST_F(PrintTest, TextFormWritesEachLineFeedAsCrLf) {
    DosHandle h = DosCreate("C:\\OUT.TXT");
    ASSERT_NE(h, kNoHandle);
    char storage[128];
    HandleBuf buf(h, storage, sizeof storage, HandleBuf::FormText);
    const std::string lineFeeds(300, '\n');
    EXPECT_EQ(buf.PutText(lineFeeds.data(), (int16_t)lineFeeds.size()), 300);
    EXPECT_EQ(buf.PutText("a\n\rb", 4), 4);
    EXPECT_EQ(buf.Sync(), 0);
    HandleBuf unbuffered(h, nullptr, 0, HandleBuf::FormText);
    EXPECT_EQ(unbuffered.PutChar('\n'), '\n');
    EXPECT_TRUE(DosClose(h));
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += "\r\n";
    expected += "a\r\n\rb\r\n";
    std::vector<uint8_t> bytes = ReadHostFile("OUT.TXT");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

}  // namespace

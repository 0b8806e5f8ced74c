// The real-mode primitives and the DOS runtime, checked inside DOSBox by the
// PRIMTEST fixture program (tests/dos/primtest.cpp).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/DosBoxHarness.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

dosbox::RunResult RunPrimTest(const std::vector<std::string>& args, dosbox::RunOptions options = {}) {
    options.program = "PRIMTEST.EXE";
    return dosbox::Run(args, options);
}

TEST(DosPrimitives, EveryCheckPassesInOneRun) {
    const dosbox::RunResult r = RunPrimTest({});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    const std::vector<std::string> lines = Lines(r.Stdout());
    // Each check the program makes, in its order; a check that is missing
    // counts as failed as much as one that says FAIL.
    const char* const kChecks[] = {
        "static-constructor",  // start-up
        "flatfs-interrupts",
        "physaddr",
        "flat-1mb",
        "flat-dword",  // flat addressing
        "flat-bytes",
        "flat-keeps-fs",
        "flat-bios-top",
        "real-mode",
        "port-3da",
        "port-byte",
        "port-dword",  // port I/O
        "smi-write",   // the SMI write returns
        "heap-chunk",
        "heap-full-null",
        "heap-too-big-null",  // heap
        "heap-no-overlap",
        "heap-coalesce",
        "heap-whole",
        "file-write",
        "file-seek-read",
        "file-truncate",
        "file-delete",  // files
        "file-open-missing",
        "dosmem-alloc",
        "dosmem-largest",
        "dosmem-file",
        "dosmem-write",  // DOS memory
        "dosmem-copy-into",
        "dosmem-crc32",
        "dosmem-free",
        "free-space",
        "free-space-bad-drive",
        "truename",  // DOS queries
        "devinfo-redirected",
        "devinfo-bad-handle",
        "int24-installed",
        "int24-ignore-counted",
        "int23-installed",
        "int23-restored",  // vectors
        "far-peek-poke",
        "far-find-byte",
        "far-sector-aligned",
        "bios-data-word",  // far and BIOS data
        "pause",
        "command-echo",  // COMSPEC
    };
    size_t at = 0;
    for (const char* check : kChecks) {
        const std::string ok = std::string(check) + " ok";
        size_t found = at;
        while (found < lines.size() && lines[found].rfind(std::string(check) + " ", 0) != 0) ++found;
        ASSERT_LT(found, lines.size()) << check << " missing\n" << r.Describe();
        EXPECT_EQ(lines[found], ok) << r.Describe();
        at = found + 1;
    }
    // "pause" ran through the command processor, wrote its prompt to the
    // redirected standard output and took the key; the second command's
    // output landed there too.
    EXPECT_NE(r.Stdout().find("next: pause\r\nPress any key"), std::string::npos) << r.Describe();
    EXPECT_NE(r.Stdout().find("from-the-command-processor"), std::string::npos) << r.Describe();
    // The static destructor ran at exit, after everything main printed.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "static-destructor ran");
}

// Handle 1 on CON for a while, as the pause runs when standard output is
// redirected: what is written meanwhile reaches the screen and not the
// file, and handle 1 is the file again afterwards. On the console already,
// nothing moves. The screen is dumped after a CLS at the start.
TEST(DosPrimitives, StdoutToConsoleAndBack) {
    for (const bool redirected : {true, false}) {
        SCOPED_TRACE(redirected ? "redirected" : "on the console");
        dosbox::RunOptions options;
        options.redirectStdout = redirected;
        options.before = {"CLS"};
        options.after = {"DUMPSCR.EXE SCREEN.BIN"};
        const dosbox::RunResult r = RunPrimTest({"CONSOLE"}, options);
        ASSERT_EQ(r.exitCode, 0) << r.Describe();
        const std::optional<dosbox::Bytes> cells = r.File("SCREEN.BIN");
        ASSERT_TRUE(cells.has_value()) << r.Describe();
        std::string screen;
        for (size_t i = 0; i < cells->size(); i += 2) screen.push_back((char)(*cells)[i]);
        EXPECT_NE(screen.find("ON-THE-SCREEN"), std::string::npos) << screen;
        if (redirected) {
            EXPECT_EQ(r.Stdout(), "before\r\nafter moved 1 again 0\r\nstatic-destructor ran\r\n") << r.Describe();
            EXPECT_EQ(screen.find("before"), std::string::npos) << screen;
        } else {
            EXPECT_NE(screen.find("after moved 0 again 0"), std::string::npos) << screen;
        }
    }
}

// DOSBox's processor has no SSE4.2: the CRC-32C step runs by its tables,
// and matches the bitwise CRC.
TEST(DosPrimitives, CrcStepIsTheTablesHere) {
    const dosbox::RunResult r = RunPrimTest({"CRC"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_NE(r.Stdout().find("crc32c-step tables\r\ncrc32c-instruction no\r\n"), std::string::npos) << r.Describe();
    EXPECT_NE(r.Stdout().find("dosmem-crc32 ok\r\n"), std::string::npos) << r.Describe();
}

TEST(DosPrimitives, ResetEntryRebootsAndEndsTheSession) {
    dosbox::RunOptions options;
    options.after = {"ECHO not reached > AFTER.TXT"};
    const dosbox::RunResult r = RunPrimTest({"RESET"}, options);
    EXPECT_TRUE(r.rebooted) << r.Describe();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_FALSE(r.File("AFTER.TXT").has_value());
    // What the program wrote before the jump is kept.
    EXPECT_EQ(r.Stdout(), "jumping to the reset entry\r\n");
}

TEST(DosCommandProcessor, KeyStuffedByAnEarlierProgramAnswersPause) {
    dosbox::RunOptions options;
    options.before = {"KEYSTUFF.EXE"};
    // Without the key "pause" waits for ever: the time limit ends the run.
    options.timeLimitMs = 15000;
    const dosbox::RunResult r = RunPrimTest({"PAUSE"}, options);
    EXPECT_FALSE(r.timedOut) << r.Describe();
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.Stdout(), "Press any key to continue.\r\npause returned\r\nstatic-destructor ran\r\n") << r.Describe();
}

class DosExitCode : public testing::TestWithParam<int> {};

TEST_P(DosExitCode, ReachesTheBatchFile) {
    const dosbox::RunResult r = RunPrimTest({"EXIT", std::to_string(GetParam())});
    EXPECT_EQ(r.exitCode, GetParam()) << r.Describe();
    EXPECT_FALSE(r.rebooted);
}

INSTANTIATE_TEST_SUITE_P(Codes, DosExitCode, testing::Values(0, 1, 137, 255));

TEST(DosStartUp, ArgumentsSplitAtBlanksAndTabsWithTheFullProgramPathFirst) {
    dosbox::RunOptions options;
    options.programDir = "SUB";
    const dosbox::RunResult r = RunPrimTest({"ARGS", "/a", "x\ty", " ", "/Rom:C:\\DIR\\X.BIN"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    const std::vector<std::string> expected = {
        "argc 6",
        "[C:\\SUB\\PRIMTEST.EXE]",
        "[ARGS]",
        "[/a]",
        "[x]",
        "[y]",
        "[/Rom:C:\\DIR\\X.BIN]",
        "static-destructor ran",
    };
    EXPECT_EQ(Lines(r.Stdout()), expected) << r.Describe();
}

// One walk over the environment strings finds a string by its start (the
// whole name and "=", never a longer or shorter name), cuts a long value to
// the buffer, and finds the program's path behind the last string.
TEST(DosStartUp, EnvironmentStringsByTheirStartAndTheProgramPathBehindThem) {
    dosbox::RunOptions options;
    options.before = {"SET SZAB=two", "SET SZA=one", "SET SZLONG=0123456789abcdefXYZ"};
    const dosbox::RunResult r = RunPrimTest({"ENV", "SZA=", "SZAB=", "SZ=", "SZLONG=", "SZNONE="}, options);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    const std::vector<std::string> expected = {
        "SZA=[one]",
        "SZAB=[two]",
        "SZ= none",
        "SZLONG=[0123456789abcde]",
        "SZNONE= none",
        "path [C:\\PRIMTEST.EXE]",
        "static-destructor ran",
    };
    EXPECT_EQ(Lines(r.Stdout()), expected) << r.Describe();
}

class DosDeviceInfo : public testing::TestWithParam<bool> {};

// Handle 1 on the screen is a character device (bit 7 set); redirected to a
// file it is not.
TEST_P(DosDeviceInfo, Bit7TellsTheScreenFromAFile) {
    const bool redirected = GetParam();
    dosbox::RunOptions options;
    options.redirectStdout = redirected;
    const dosbox::RunResult r = RunPrimTest({"DEVINFO", "DEV.TXT"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    const std::optional<dosbox::Bytes> text = r.File("DEV.TXT");
    ASSERT_TRUE(text.has_value()) << r.Describe();
    const unsigned info = std::stoul(std::string(text->begin(), text->end()), nullptr, 16);
    EXPECT_EQ((info & 0x80) != 0, !redirected) << std::hex << info;
}

INSTANTIATE_TEST_SUITE_P(Stdout, DosDeviceInfo, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Redirected" : "OnScreen");
                         });

}  // namespace

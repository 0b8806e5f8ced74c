// The whole staging run on the simulated PC: every ending with its messages,
// their output paths and exit codes, "/S", the pause and the warm reboot,
// the package path, the stored request, and the refusals that keep an
// incomplete DOSROM from being staged.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/FlashRequest.h"
#include "app/Staging.h"
#include "app/sim/SimRunner.h"
#include "generated/Version.h"
#include "lib/ConsoleStream.h"
#include "lib/Stream.h"
#include "platform/PlatformIo.h"
#include "seam/CriticalError.h"
#include "tests/support/StagingFixture.h"
#include "tests/support/DosText.h"

namespace {

using fixtures::Append;
using fixtures::PutText;
using staging::Bytes;
namespace fs = std::filesystem;

// Passed as the first argument of a run. Without "/ROM:" the program takes this file itself as its
// package and puts DOSROM in the same directory, so C:\TOOLS is where the tests look for results.
const char* const kProgram = "C:\\TOOLS\\SETZRU.EXE";

// Already holds CR LF, so it is appended as it stands, while the program's own messages go through
// DosText first. The redirected test cuts off these last two characters before it looks for the
// prompt on the screen.
const std::string kPause = "Press any key to continue . . .\r\n";

// The package of the worked example: a 103,504-byte executable, so the
// image offset is 103,529.
Bytes DefaultPackage(const BiosIdRecord& imageRecord = staging::ImageRecord()) {
    // The arguments fix the layout the other tests patch by number: executable at 0 to 103,503
    // with the Place_Offset record at 0x600, a 25-byte marker at 103,504, the image at 103,529
    // with its board record at 0x2000, and a 32-byte trailer. That makes 103,529 + 40,000 + 32 =
    // 143,561 bytes.
    return staging::Package(staging::FirmwareImage(40000, 0x2000, imageRecord), 103504, 0x600);
}

class StagingRun : public SimFixture {
protected:
    // The base fixture comes first, since the steps after it act on the machine and drive C. With
    // the colour adapter off, the banner and the other streamed messages land in the standard
    // output text, where most tests compare them; a test that wants the console switches it on
    // again.
    void SetUp() override {
        SimFixture::SetUp();
        staging::PlantBoard();
        machine().SetColourAdapter(false);
        WriteHostFile("TOOLS/SETZRU.EXE", DefaultPackage());
    }

public:
    // Public because the setup functions in the case tables are lambdas and free functions that
    // receive a StagingRun&, not members of the fixture. WriteHostFile is lifted to public below
    // for the same reason.
    fs::path HostPathOf(const std::string& relative) { return driveC() / relative; }
    using SimFixture::WriteHostFile;

protected:
    // Runs the program as C:\TOOLS\SETZRU.EXE with args behind it and checks the clean-up after
    // it. Tests that need another program path, or that expect DOS to abort the program before its
    // clean-up, call RunSimulated themselves.
    SimRunResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), kProgram);
        SimRunResult r = RunSimulated(machine(), args);
        // Every ending went through the clean-up: nothing open, standard
        // output has its own buffer again, no console stream is left.
        EXPECT_EQ(machine().OpenFileCount(), 0u);
        // The streams and the two pointers below are globals that outlive a run, because the
        // program is called repeatedly within one process. Anything left set here would be carried
        // into the next run.
        EXPECT_EQ(StdOut().Buf(), &StandardOutputBuf());
        EXPECT_EQ(gConsoleStream, nullptr);
        EXPECT_EQ(gPlatformIo, nullptr);
        EXPECT_FALSE(machine().BreakHandlerInstalled()) << "the int 23h vector is put back";
        return r;
    }
    // Looks the stored flash request up by its variable name; null means that no run has stored
    // one since the machine was last reset. Callers check for null before they read the data.
    const SimVariable* Request() { return machine().FindVariable("OvnZRUtility"); }
};

// ---- every ending, on its output path ------------------------------------------

struct Piece {
    // One stretch of program output. A streamed piece goes through the console stream: with a
    // colour adapter and the screen as output it is drawn there and is missing from the standard
    // output text. In the other two output modes both kinds appear in that text, in program order.
    std::string text;
    bool streamed;
};

// kUntouched: the DOSROM of one byte 7 there before the run is as it was;
// kReplaced: it was there, and the package replaced it.
enum class DosRomAfter { kNone, kPackage, kUntouched, kReplaced };

// One way a run can end, with the state it must leave behind. The same case is run in three output
// modes, so output holds the pieces before DosText and without the pause prompt; the tests add the
// prompt where that mode shows it.
struct EndingCase {
    const char* name;
    std::vector<std::string> args;
    std::function<void(StagingRun&)> setup;
    std::vector<Piece> output;
    int exitCode;  // -1: warm reboot
    DosRomAfter dosRom;
    bool requestStored;
    bool pause;
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

// The banner text and the line end after it are separate pieces because they take different paths:
// with the console on the screen, only the line end reaches standard output.
const Piece kBanner1{SETZRU_PROGRAM_BANNER, true};
const Piece kBanner2{"\n\r", false};
const Piece kPath{"PackFilePath=C:\\TOOLS\\SETZRU.EXE\n", false};
const Piece kFinding{"Finding model name...\n", false};
const Piece kCopying{"Copying file... please wait.\n", false};
const Piece kSuccess{"Set Varible Successfully !!\n\r", false};
const Piece kFail{"Set Varible Fail !!\n\r", false};
const Piece kNewRemoved{"The new C:\\TOOLS\\DOSROM was removed: there was none before.\n", false};
const Piece kPutBack{"The earlier C:\\TOOLS\\DOSROM was put back.\n", false};

// Overwrites the 64 bytes at 0xF5000 with zeros, which takes away the running board's record, so
// the program ends with "This utility is not for this platform!". It works only after PlantBoard,
// so it belongs in a case's setup.
void NoRecord(StagingRun&) { SimMachine::Get().PokeBytes(0xF5000, std::vector<uint8_t>(64, 0).data(), 64); }
void Package(StagingRun& t, const Bytes& p) {
    // Replaces the whole file, since opening an ofstream for output truncates it. The stream is a
    // temporary that is destroyed at the end of the statement, so the bytes are flushed and the
    // file is closed before the run opens it.
    std::ofstream(t.HostPathOf("TOOLS/SETZRU.EXE"), std::ios::binary)
        .write(reinterpret_cast<const char*>(p.data()), (std::streamsize)p.size());
}

class Endings : public StagingRun, public testing::WithParamInterface<EndingCase> {
protected:
    // Compares one finished run with its case. The caller builds out for its output mode; the
    // exit, the pause, the request and the files must come out the same in the three modes and are
    // therefore checked here once.
    void Expect(const SimRunResult& r, const std::string& out, const char* mode) {
        const EndingCase& c = GetParam();
        EXPECT_EQ(r.stdoutText, out) << c.name << " (" << mode << ")";
        // A negative code stands for a warm reboot. Then the exit code has no meaning and the
        // reboot flag word must hold 0x1234, the value by which a PC BIOS knows a warm boot;
        // otherwise the word must still be 0.
        if (c.exitCode < 0) {
            EXPECT_TRUE(r.rebooted) << c.name;
            EXPECT_EQ(r.warmBootFlag, 0x1234) << c.name;
        } else {
            EXPECT_FALSE(r.rebooted) << c.name;
            EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
            EXPECT_EQ(r.warmBootFlag, 0) << c.name;
        }
        EXPECT_EQ(r.pauseRan, c.pause) << c.name;
        EXPECT_EQ(Request() != nullptr, c.requestStored) << c.name;
        switch (c.dosRom) {
            case DosRomAfter::kNone:
                EXPECT_FALSE(HostFileExists("TOOLS/DOSROM")) << c.name;
                break;
            case DosRomAfter::kPackage:
            case DosRomAfter::kReplaced:
                // The staged file is compared with the package now on the drive, so a case whose
                // setup swapped the package is covered too. The two labels differ only in whether
                // Prepare put an earlier DOSROM there.
                EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == ReadHostFile("TOOLS/SETZRU.EXE")) << c.name;
                break;
            case DosRomAfter::kUntouched:
                EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == Bytes{7}) << c.name;
                break;
        }
        // No temporary file is left, and no earlier DOSROM kept aside.
        std::set<std::string> files;
        // The complete directory listing is compared, not single names, so a leftover such as
        // DOSROM.NEW or DOSROM.OLD fails the case whatever it is called.
        for (const auto& e : fs::directory_iterator(driveC() / "TOOLS")) files.insert(e.path().filename().string());
        std::set<std::string> expected = {"SETZRU.EXE"};
        if (c.dosRom != DosRomAfter::kNone) expected.insert("DOSROM");
        EXPECT_EQ(files, expected) << c.name;
    }
    void Prepare() {
        const EndingCase& c = GetParam();
        // Reset is followed by mapping the drive and planting the board again, since the run needs
        // both. The files on the host side are set by hand: DOSROM is removed, the default package
        // is written, and only then is the one-byte DOSROM added where the case wants it.
        machine().Reset();
        machine().MapDrive('C', driveC());
        std::error_code ec;
        fs::remove(driveC() / "TOOLS" / "DOSROM", ec);
        staging::PlantBoard();
        WriteHostFile("TOOLS/SETZRU.EXE", DefaultPackage());
        if (c.dosRom == DosRomAfter::kUntouched || c.dosRom == DosRomAfter::kReplaced)
            WriteHostFile("TOOLS/DOSROM", Bytes{7});
        // A key is already waiting, so an ending with the pause carries on at once. An ending
        // without it leaves the key unread, and pauseRan tells the two apart.
        machine().PushKeys("x");
        // The case's own setup comes last, because it changes what was just laid out: it replaces
        // the package, wipes the board record or changes how the SMI is answered.
        if (c.setup) c.setup(*this);
    }
};

TEST_P(Endings, PlainWithoutAColourAdapter) {
    Prepare();
    machine().SetColourAdapter(false);
    std::string all;
    // Without a colour adapter streamed and printed pieces both go to standard output, so the
    // expected text is simply all of them in order, with the prompt at the end.
    for (const Piece& p : GetParam().output) all += DosText(p.text);
    if (GetParam().pause) all += kPause;
    Expect(Run(GetParam().args), all, "no colour adapter");
}

// The pause's prompt is on the screen, where the technician waits, and not
// in the redirected file, which holds the program's transcript alone.
TEST_P(Endings, ConsoleWithRedirectedOutputKeepsProgramOrder) {
    Prepare();
    machine().SetColourAdapter(true);
    // The adapter alone would draw the streamed pieces on the screen. Redirection brings them back
    // into the file, and the expected text proves that they sit in program order between the
    // printed ones although two different routes produced them.
    machine().SetStdoutRedirected(true);
    std::string all;
    for (const Piece& p : GetParam().output) all += DosText(p.text);
    Expect(Run(GetParam().args), all, "console, redirected");
    std::string screen;
    for (uint8_t row = 0; row < 25; ++row) screen += machine().ScreenRowText(row);
    // The prompt must be on the screen exactly when the case pauses. It is looked for without its
    // CR LF, which moves the cursor and is not a character in a screen cell.
    EXPECT_EQ(screen.find(kPause.substr(0, kPause.size() - 2)) != std::string::npos, GetParam().pause) << screen;
    EXPECT_FALSE(machine().StdoutOnConsole()) << "handle 1 is the file again";
}

TEST_P(Endings, ConsoleOnTheScreenTakesTheStreamedMessages) {
    Prepare();
    machine().SetColourAdapter(true);
    std::string printed;
    // Streamed pieces are left out, as they are drawn directly on the screen. For "wrong model"
    // the banner and the refusal are thus missing from the expected text, while the path line and
    // "Finding model name..." stay. The pause prompt does count as standard output here.
    for (const Piece& p : GetParam().output)
        if (!p.streamed) printed += DosText(p.text);
    if (GetParam().pause) printed += kPause;
    Expect(Run(GetParam().args), printed, "console on the screen");
}

// Whole but for the record: the trailer is there.
Bytes PackageWithoutPlaceOffset() {
    // 5,000 bytes of 0x90, a 20,000-byte image and a trailer that names offset 5,000, so 25,032
    // bytes in all. The trailer is in order, which leaves the absent record as what the run must
    // report.
    Bytes p(5000, 0x90);
    Bytes image = staging::FirmwareImage(20000);
    p.insert(p.end(), image.begin(), image.end());
    Bytes t = fixtures::Trailer(5000);
    p.insert(p.end(), t.begin(), t.end());
    return p;
}

// A silent case differs from its loud twin by the lines that fall away: "/S" drops the banner, the
// path, the progress and success messages, yet a refusal or failure is still printed. The "/X"
// cases lack "Finding model name...", since the board check is skipped.
INSTANTIATE_TEST_SUITE_P(
    Flow, Endings,
    testing::Values(
        EndingCase{"usage", {"/?"}, nullptr, {{kUsage, false}}, 1, DosRomAfter::kNone, false, false},
        EndingCase{"usage wins over everything",
                   {"/?", "/S", "/C"},
                   nullptr,
                   {{kUsage, false}},
                   1,
                   DosRomAfter::kNone,
                   false,
                   false},
        EndingCase{"unsupported board",
                   {},
                   NoRecord,
                   {kBanner1, kBanner2, {"This utility is not for this platform!\n\r", false}},
                   1,
                   DosRomAfter::kNone,
                   false,
                   false},
        EndingCase{"unsupported board, silent",
                   {"/S"},
                   NoRecord,
                   {{"This utility is not for this platform!\n\r", false}},
                   1,
                   DosRomAfter::kNone,
                   false,
                   false},
        EndingCase{"package cannot be opened",
                   {"/ROM:NOPE.ROM", "/NR"},
                   nullptr,
                   {kBanner1,
                    kBanner2,
                    {"PackFilePath=C:\\TOOLS\\NOPE.ROM\n", false},
                    {"Cannot get the correct path!\n", false}},
                   1,
                   DosRomAfter::kNone,
                   false,
                   false},
        EndingCase{"empty /ROM: value, silent",
                   {"/ROM:", "/S"},
                   nullptr,
                   {{"Cannot get the correct path!\n", false}},
                   1,
                   DosRomAfter::kNone,
                   false,
                   false},
        EndingCase{"wrong model",
                   {},
                   [](StagingRun& t) { Package(t, DefaultPackage(staging::ImageRecord("OTHER"))); },
                   {kBanner1, kBanner2, kPath, kFinding, {"The BIOS file does not support this model!!\n", true}},
                   1,
                   DosRomAfter::kNone,
                   false,
                   false},
        EndingCase{"wrong model, silent",
                   {"/S"},
                   [](StagingRun& t) { Package(t, DefaultPackage(staging::ImageRecord("OTHER"))); },
                   {{"The BIOS file does not support this model!!\n", true}},
                   1,
                   DosRomAfter::kNone,
                   false,
                   false},
        EndingCase{
            "too old",
            {},
            [](StagingRun& t) { Package(t, DefaultPackage(staging::ImageRecord("DEMO-BOARD", 1, 4))); },
            {kBanner1, kBanner2, kPath, kFinding, {"The version of BIOS does not support this function!!\n", true}},
            1,
            DosRomAfter::kNone,
            false,
            false},
        EndingCase{"too old, silent",
                   {"/S", "/NR"},
                   [](StagingRun& t) { Package(t, DefaultPackage(staging::ImageRecord("DEMO-BOARD", 0, 99))); },
                   {{"The version of BIOS does not support this function!!\n", true}},
                   1,
                   DosRomAfter::kNone,
                   false,
                   false},
        EndingCase{"no Place_Offset record",
                   {"/X"},
                   [](StagingRun& t) { Package(t, PackageWithoutPlaceOffset()); },
                   {kBanner1, kBanner2, kPath, {"Could not find Place_Offset sturct !!\n", true}},
                   1,
                   DosRomAfter::kUntouched,
                   false,
                   false},
        EndingCase{"no Place_Offset record, silent",
                   {"/X", "/S"},
                   [](StagingRun& t) { Package(t, PackageWithoutPlaceOffset()); },
                   {{"Could not find Place_Offset sturct !!\n", true}},
                   1,
                   DosRomAfter::kNone,
                   false,
                   false},
        EndingCase{"firmware refuses the variable",
                   {},
                   [](StagingRun&) { SimMachine::Get().QueueSmiError(0x03); },
                   {kBanner1, kBanner2, kPath, kFinding, kCopying, kFail, kNewRemoved},
                   1,
                   DosRomAfter::kNone,
                   false,
                   false},
        EndingCase{"firmware refuses the variable, the earlier DOSROM is put back",
                   {"/NR"},
                   [](StagingRun&) { SimMachine::Get().QueueSmiError(0x03); },
                   {kBanner1, kBanner2, kPath, kFinding, kCopying, kFail, kPutBack},
                   1,
                   DosRomAfter::kUntouched,
                   false,
                   false},
        EndingCase{"nothing answers the SMI, silent",
                   {"/S"},
                   [](StagingRun&) { SimMachine::Get().SetSmmPresent(false); },
                   {kFail, kNewRemoved},
                   1,
                   DosRomAfter::kNone,
                   false,
                   false},
        EndingCase{"success replaces the earlier DOSROM",
                   {"/NR"},
                   nullptr,
                   {kBanner1, kBanner2, kPath, kFinding, kCopying, kSuccess},
                   0,
                   DosRomAfter::kReplaced,
                   true,
                   false},
        EndingCase{"success without reboot",
                   {"/NR"},
                   nullptr,
                   {kBanner1, kBanner2, kPath, kFinding, kCopying, kSuccess},
                   0,
                   DosRomAfter::kPackage,
                   true,
                   false},
        EndingCase{"success without reboot, silent", {"/nr", "/s"}, nullptr, {}, 0, DosRomAfter::kPackage, true, false},
        EndingCase{"success with pause and reboot",
                   {},
                   nullptr,
                   {kBanner1, kBanner2, kPath, kFinding, kCopying, kSuccess},
                   -1,
                   DosRomAfter::kPackage,
                   true,
                   true},
        EndingCase{"/C reboots without the pause",
                   {"/C"},
                   nullptr,
                   {kBanner1, kBanner2, kPath, kFinding, kCopying, kSuccess},
                   -1,
                   DosRomAfter::kPackage,
                   true,
                   false},
        EndingCase{"/S reboots silently", {"/S"}, nullptr, {}, -1, DosRomAfter::kPackage, true, false},
        EndingCase{"/X skips the check of a package for another board",
                   {"/X", "/NR"},
                   [](StagingRun& t) { Package(t, DefaultPackage(staging::ImageRecord("OTHER"))); },
                   {kBanner1, kBanner2, kPath, kCopying, kSuccess},
                   0,
                   DosRomAfter::kPackage,
                   true,
                   false},
        EndingCase{"options are not options without their slash",
                   {"S", "-S", "NR"},
                   nullptr,
                   {{"Unknown option S: nothing was done. SETZRU /? lists the options.\n", false}},
                   1,
                   DosRomAfter::kNone,
                   false,
                   false},
        EndingCase{"an unknown option ends the run before the banner, with /S too",
                   {"/S", "/NRR"},
                   nullptr,
                   {{"Unknown option /NRR: nothing was done. SETZRU /? lists the options.\n", false}},
                   1,
                   DosRomAfter::kUntouched,
                   false,
                   false},
        EndingCase{"usage wins over an unknown option",
                   {"/FOO", "/?"},
                   nullptr,
                   {{kUsage, false}},
                   1,
                   DosRomAfter::kNone,
                   false,
                   false}),
    [](const testing::TestParamInfo<EndingCase>& info) {
        // GoogleTest takes only letters, digits and underscores in a test name, so other
        // characters become underscores: "/S reboots silently" turns into "_S_reboots_silently".
        // Names must stay distinct after this, so two cases may not differ in punctuation alone.
        // The cast keeps isalnum defined for characters above 127.
        std::string n;
        for (const char* p = info.param.name; *p; ++p) n += std::isalnum((unsigned char)*p) ? *p : '_';
        return n;
    });

// ---- what the run stores -------------------------------------------------------------

TEST_F(StagingRun, StoresTheWorkedExampleRequest) {
    SimRunResult r = Run({"/NR"});
    ASSERT_EQ(r.exitCode, 0) << r.stdoutText;
    const SimVariable* v = Request();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->nameAscii, "OvnZRUtility");
    EXPECT_EQ(staging::Hex(Bytes(v->guid.begin(), v->guid.end())), "96 FC D1 BB 5D 03 E6 41 A7 9C 7C 5F 9D AC 51 08");
    EXPECT_EQ(v->attributes, 7u);
    // Byte 0 is 02, then come the flag word 0000, the total size 0x23, the image offset 69 94 01
    // 00 (0x00019469 = 103,529) and a zero byte. The path starts at byte 9 with two bytes per
    // character and no terminator: 13 characters make 26 bytes, and 9 + 26 = 35 = 0x23.
    EXPECT_EQ(staging::Hex(v->data),
              "02 00 00 23 69 94 01 00 00 5C 00 54 00 4F 00 4F 00 4C 00 53 00 5C 00 44 00 4F 00 53 00 52 00 4F 00 4D "
              "00");
    // Storing takes a single SMI. The size in its parameter block must be the same 35 that the
    // data itself states at byte 3.
    ASSERT_EQ(machine().SmiCalls().size(), 1u);
    EXPECT_EQ(machine().SmiCalls()[0].block[24], 35);  // data size
}

TEST_F(StagingRun, RomFileWithAllStoresFlagsTenAndOffsetTwentyFour) {
    fs::create_directories(driveC() / "D");
    // Drive D is a subdirectory of the host directory behind drive C, so the file written as
    // D/IMG/NEW.ROM is what the program opens as d:\img\new.rom.
    machine().MapDrive('D', driveC() / "D");
    const Bytes rom = staging::FirmwareImage(70000);
    WriteHostFile("D/IMG/NEW.ROM", rom);
    SimRunResult r = Run({"/rom:d:\\img\\new.rom", "/ALL", "/NR"});
    ASSERT_EQ(r.exitCode, 0) << r.stdoutText;
    // "/ALL" also switches the board check off, so "Finding model name..." is missing. The path is
    // printed in the letter case typed, whereas the request holds it in capitals.
    EXPECT_EQ(r.stdoutText,
              DosText(SETZRU_PROGRAM_BANNER "\n\rPackFilePath=d:\\img\\new.rom\nCopying file... please wait.\n"
                                            "Set Varible Successfully !!\n\r"));
    // A bare ROM file is not copied as it is: DOSROM becomes a 24-byte header, the ROM and a
    // 32-byte trailer. The image therefore starts at 24, which is the offset expected in the
    // request below.
    EXPECT_TRUE(ReadHostFile("D/IMG/DOSROM") == staging::WrappedRom(rom));
    const SimVariable* v = Request();
    ASSERT_NE(v, nullptr);
    std::string path = "\\IMG\\DOSROM";
    // The flag word 0x000A is stored low byte first as 0A 00. "\IMG\DOSROM" has 11 characters, so
    // the size is 9 + 2 * 11 = 31 = 0x1F. The drive letter D does not appear anywhere in the
    // request.
    Bytes expected = {0x02, 0x0A, 0x00, 0x1F, 24, 0, 0, 0, 0};
    for (char c : path) expected.insert(expected.end(), {(uint8_t)c, 0});
    EXPECT_EQ(staging::Hex(v->data), staging::Hex(expected));
}

TEST_F(StagingRun, FlagOptionsReachTheRequest) {
    SimRunResult r = Run({"/c", "/ME", "/Gbe", "/HOLE", "/OVN", "/NR"});
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_NE(Request(), nullptr);
    // The flag word lies unaligned at bytes 1 and 2, low byte first: C 0x01, ME 0x04, GBE 0x10 and
    // HOLE 0x20 add up to 0x35, and OVN gives 0x80 in the high byte.
    EXPECT_EQ(Request()->data[1] | Request()->data[2] << 8, 0x8035);
}

// Where the package is taken from and where DOSROM goes.
struct PathCase {
    // The same location is written in several forms: as typed, as the host file with DOS's
    // capitals, as printed by the program, and as stored for the firmware. Keeping them apart is
    // what the cases are for, so they are spelt out and not derived from each other.
    const char* program;
    const char* romArgument;   // empty: none
    const char* hostFile;      // the package, on drive C
    const char* packFilePath;  // as printed
    const char* hostDosRom;    // where DOSROM lands, on drive C
    const char* requestPath;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.program << " " << c.romArgument; }

class PackagePaths : public StagingRun, public testing::WithParamInterface<PathCase> {};

TEST_P(PackagePaths, ResolvedAndStaged) {
    const PathCase& c = GetParam();
    // Without "/ROM:" the program's own file must be a whole package. With it the file must be a
    // bare image of at least 65,536 bytes, hence 70,000; a package there would be refused.
    Bytes source = std::string(c.romArgument).empty() ? DefaultPackage() : staging::FirmwareImage(70000);
    WriteHostFile(c.hostFile, source);
    std::vector<std::string> args = {c.program, "/NR"};
    if (*c.romArgument) args.push_back(c.romArgument);
    SimRunResult r = RunSimulated(machine(), args);
    // Only the path line is looked for, because the messages around it depend on the case. It
    // shows the path as it was put together, with the typed letter case and slashes kept, such as
    // C:\TOOLS\sub/new.rom.
    EXPECT_NE(r.stdoutText.find(DosText(std::string("PackFilePath=") + c.packFilePath + "\n")), std::string::npos)
        << r.stdoutText;
    ASSERT_EQ(r.exitCode, 0) << r.stdoutText;
    Bytes expected = std::string(c.romArgument).empty() ? source : staging::WrappedRom(source);
    EXPECT_TRUE(ReadHostFile(c.hostDosRom) == expected);
    ASSERT_NE(Request(), nullptr);
    std::string stored;
    // The path begins at byte 9 and takes two bytes per character. Reading the low byte of each
    // pair gives plain text again; the bound i + 1 stops before an incomplete pair at the end.
    for (size_t i = 9; i + 1 < Request()->data.size(); i += 2) stored += (char)Request()->data[i];
    EXPECT_EQ(stored, c.requestPath);
}

// A name without a drive is taken relative to the program's directory, so NEW.ROM becomes
// C:\TOOLS\NEW.ROM. C:NEW.ROM already has a drive and is left alone, which here leads to the root.
// A program path without a directory gives "\NEW.ROM".
INSTANTIATE_TEST_SUITE_P(
    Paths, PackagePaths,
    testing::Values(PathCase{"C:\\TOOLS\\SETZRU.EXE", "", "TOOLS/SETZRU.EXE", "C:\\TOOLS\\SETZRU.EXE", "TOOLS/DOSROM",
                             "\\TOOLS\\DOSROM"},
                    PathCase{"C:\\TOOLS\\SETZRU.EXE", "/ROM:NEW.ROM", "TOOLS/NEW.ROM", "C:\\TOOLS\\NEW.ROM",
                             "TOOLS/DOSROM", "\\TOOLS\\DOSROM"},
                    PathCase{"C:\\TOOLS\\SETZRU.EXE", "/ROM:sub\\new.rom", "TOOLS/SUB/NEW.ROM",
                             "C:\\TOOLS\\sub\\new.rom", "TOOLS/SUB/DOSROM", "\\TOOLS\\SUB\\DOSROM"},
                    PathCase{"C:\\TOOLS\\SETZRU.EXE", "/ROM:C:\\IMG\\NEW.ROM", "IMG/NEW.ROM", "C:\\IMG\\NEW.ROM",
                             "IMG/DOSROM", "\\IMG\\DOSROM"},
                    PathCase{"C:\\TOOLS\\SETZRU.EXE", "/ROM:C:NEW.ROM", "NEW.ROM", "C:NEW.ROM", "DOSROM", "\\DOSROM"},
                    PathCase{"C:\\SETZRU.EXE", "/ROM:NEW.ROM", "NEW.ROM", "C:\\NEW.ROM", "DOSROM", "\\DOSROM"},
                    PathCase{"SETZRU.EXE", "/ROM:NEW.ROM", "NEW.ROM", "\\NEW.ROM", "DOSROM", "\\DOSROM"},
                    // DOS takes "/" as "\\": DOSROM goes next to the file.
                    PathCase{"C:\\TOOLS\\SETZRU.EXE", "/ROM:C:/IMG/NEW.ROM", "IMG/NEW.ROM", "C:/IMG/NEW.ROM",
                             "IMG/DOSROM", "\\IMG\\DOSROM"},
                    PathCase{"C:\\TOOLS\\SETZRU.EXE", "/ROM:sub/new.rom", "TOOLS/SUB/NEW.ROM",
                             "C:\\TOOLS\\sub/new.rom", "TOOLS/SUB/DOSROM", "\\TOOLS\\SUB\\DOSROM"},
                    PathCase{"C:\\TOOLS\\SETZRU.EXE", "/ROM:C:/IMG\\SUB/NEW.ROM", "IMG/SUB/NEW.ROM",
                             "C:/IMG\\SUB/NEW.ROM", "IMG/SUB/DOSROM", "\\IMG\\SUB\\DOSROM"}));

// A DOS console moves down on a line feed without going back to the left
// edge: every line of a run starts at column 0 only because standard output
// carries CR LF. With a colour adapter the console draws the banner itself.
TEST_F(StagingRun, EveryLineOnTheScreenStartsAtTheLeftEdge) {
    for (bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "console stream" : "no colour adapter");
        // Both rounds begin with a blank screen and the cursor in the top left corner; otherwise
        // the rows of the second run would follow those of the first and the fixed row numbers
        // below would be wrong.
        machine().FillScreen(0x07);
        machine().SetCursor(0, 0);
        machine().SetColourAdapter(colour);
        ASSERT_EQ(Run({"/NR"}).exitCode, 0);
        const char* lines[] = {SETZRU_PROGRAM_BANNER, "PackFilePath=C:\\TOOLS\\SETZRU.EXE", "Finding model name...",
                               "Copying file... please wait.", "Set Varible Successfully !!"};
        for (uint8_t row = 0; row < 5; ++row) {
            std::string expected = lines[row];
            // A screen row comes back at its full width with blanks, so the expected text is
            // padded to match. This also proves that nothing is left behind to the right of the
            // message.
            expected.resize(kScreenColumns, ' ');
            EXPECT_EQ(machine().ScreenRowText(row), expected) << "row " << (int)row;
        }
    }
}

TEST_F(StagingRun, EachRunStartsAfresh) {
    // The runner calls the program again and again in one process.
    SimRunResult first = Run({"/NR"});
    SimRunResult second = Run({"/NR"});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.stdoutText, first.stdoutText);
    // No reset lies between the two runs, so both stored requests are counted. The equal texts
    // above show that no option or output state of the first run reached the second.
    EXPECT_EQ(machine().Variables().size(), 2u);
    SimRunResult usage = Run({"/?"});
    EXPECT_EQ(usage.stdoutText, DosText(kUsage));
}

// ---- the console and the banner ---------------------------------------------------

TEST_F(StagingRun, BannerIsYellowOnTheBackgroundThatWasThere) {
    machine().SetColourAdapter(true);
    // In attribute 0x17 the high digit 1 is the blue background and the low digit 7 the light grey
    // text. The banner must change the low digit only, giving 0x1E, yellow on the same blue.
    machine().FillScreen(0x17);
    SimRunResult r = Run({"/NR"});
    ASSERT_EQ(r.exitCode, 0);
    // The banner is on the first row; its characters are yellow over the
    // blue background, and printed text keeps the screen's attribute.
    const std::string banner = SETZRU_PROGRAM_BANNER;
    EXPECT_EQ(machine().ScreenRowText(0).substr(0, banner.size()), banner);
    // A cell holds the character in its low byte and the attribute in its high byte, so the shift
    // by 8 leaves the colour to compare.
    for (uint8_t col = 0; col < banner.size(); ++col)
        EXPECT_EQ(machine().Cell(0, col) >> 8, 0x1E) << "column " << (int)col;
    EXPECT_EQ(machine().ScreenRowText(1).substr(0, 13), "PackFilePath=");
    EXPECT_EQ(machine().Cell(1, 0) >> 8, 0x17);
}

TEST_F(StagingRun, StreamedTextAfterTheBannerIsLightGrey) {
    machine().SetColourAdapter(true);
    machine().FillScreen(0x17);
    // The package names another board, which produces a streamed message after the banner. Only
    // such a message can show whether the console went back from the banner's yellow to light
    // grey, since printed text takes another route.
    WriteHostFile("TOOLS/SETZRU.EXE", DefaultPackage(staging::ImageRecord("OTHER")));
    SimRunResult r = Run({"/NR"});
    ASSERT_EQ(r.exitCode, 1);
    // Its start; printed line ends move down without a carriage return.
    const std::string message = "The BIOS file";
    int row = -1;
    size_t column = std::string::npos;
    // Searches the 25 rows from the top and stops at the first hit, when row is no longer
    // negative. The column is found as well and not assumed to be 0, and the cells are then
    // checked from there.
    for (uint8_t i = 0; i < 25 && row < 0; ++i)
        if ((column = machine().ScreenRowText(i).find(message)) != std::string::npos) row = i;
    std::string screen;
    for (uint8_t i = 0; i < 6; ++i) screen += "[" + machine().ScreenRowText(i) + "]\n";
    ASSERT_GE(row, 0) << "the message is on the screen:\n" << screen;
    for (size_t k = 0; k < message.size(); ++k)
        EXPECT_EQ(machine().Cell((uint8_t)row, (uint8_t)(column + k)) >> 8, 0x17) << "column " << column + k;
}

}  // namespace

namespace {

// ---- before any hardware access ---------------------------------------------------

TEST_F(StagingRun, UsageTouchesNoHardwareAndNoFile) {
    // "/?" stands between two other options, so the usage must win whatever its position, and "/S"
    // must not silence it.
    SimRunResult r = Run({"/S", "/?", "/C"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutText, DosText(kUsage));
    // Reading the board would show as port accesses, looking for a package as a file operation,
    // and reaching high memory as an enabled A20 line or a flat FS load. With all of them at zero
    // the answer came from the command line alone.
    EXPECT_TRUE(machine().PortAccesses().empty());
    EXPECT_EQ(machine().FileOpCount(), 0u);
    EXPECT_FALSE(machine().A20Enabled());
    EXPECT_EQ(machine().FlatFsLoadCount(), 0u);
}

// Every argument counts or the run is refused before it touches anything:
// the list holds 16, and DOS cuts the command tail at 126 characters (" "
// before each argument), so a "/NR" or "/ROM:" past either limit is never
// silently lost.
TEST_F(StagingRun, ArgumentsBeyondWhatTheProgramCanReadAreRefused) {
    // Builds count times "/C" followed by last, so filler(15, x) has 16 arguments, the limit, and
    // filler(16, x) one too many. With a blank before each, even 16 * 3 + 13 characters stay far
    // below 126, so these cases can meet only the limit on the count.
    auto filler = [](size_t count, const std::string& last) {
        std::vector<std::string> args(count, "/C");
        args.push_back(last);
        return args;
    };
    const std::string kTooMany = "Too many arguments: SetZRU takes at most 16!\n";
    const std::string kTooLong = "The command line is too long: DOS passes only its first 126 characters!\n";
    // The tail is counted with its blanks: 1 + 120 + 4 = 125 is read whole, and 1 + 121 + 4 = 126
    // is refused. A tail of exactly 126 fills what DOS passes on and so cannot be told from a
    // longer one that was cut there.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string refusal;  // empty: the run succeeds without a reboot
    } cases[] = {
        {"16, /NR the last", filler(15, "/NR"), ""},
        {"17, /NR the last", filler(16, "/NR"), kTooMany},
        {"17, /ROM: the last", filler(16, "/ROM:NEW.ROM"), kTooMany},
        {"17, /? the last", filler(16, "/?"), kTooMany},
        // Read whole: the unknown option comes back in its refusal.
        {"a tail of 125",
         {std::string(120, 'x'), "/NR"},  // " " + 120, " /NR"
         "Unknown option " + std::string(120, 'x') + ": nothing was done. SETZRU /? lists the options.\n"},
        {"a tail of 126", {std::string(121, 'x'), "/NR"}, kTooLong},
        {"a tail of 200", {std::string(195, 'x'), "/NR"}, kTooLong},
    };
    WriteHostFile("TOOLS/NEW.ROM", staging::FirmwareImage(3000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset sets the access and operation counters back and drops earlier requests, so the
        // zero counts below speak for this case alone. Drive and board have to be set up again
        // after it.
        machine().Reset();
        machine().MapDrive('C', driveC());
        staging::PlantBoard();
        SimRunResult r = Run(c.args);
        EXPECT_FALSE(r.rebooted);
        // An empty refusal marks the case that fits the limits. Its "/NR" is the sixteenth
        // argument, and the exit code 0 without a reboot proves that it was read.
        if (c.refusal.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.stdoutText;
            EXPECT_NE(Request(), nullptr);
            continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.stdoutText, DosText(c.refusal));
        EXPECT_TRUE(machine().PortAccesses().empty());
        EXPECT_EQ(machine().FileOpCount(), 0u);
        EXPECT_EQ(Request(), nullptr);
    }
}

TEST_F(StagingRun, ProcessorInVirtual8086ModeIsRefusedBeforeAnyHardwareAccess) {
    // Simulates a processor that is no longer in real mode, as under a memory manager. The run has
    // to notice this before it tries a mode switch of its own, which the machine would record as
    // ModeSwitchInV86.
    machine().SetProtectedMode(true);
    SimRunResult r = Run({"/NR"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutText,
              DosText("The processor runs in virtual 8086 mode under a memory manager: boot DOS without the memory "
                      "manager and run SetZRU again.\n"));
    EXPECT_TRUE(machine().PortAccesses().empty());
    EXPECT_EQ(machine().FlatFsLoadCount(), 0u);
    EXPECT_FALSE(machine().HasError(SimErrorKind::ModeSwitchInV86));
    EXPECT_EQ(machine().FileOpCount(), 0u);
    EXPECT_EQ(Request(), nullptr);

    // "/?" still answers there, and "/S" does not hide the refusal.
    EXPECT_EQ(Run({"/?"}).stdoutText, DosText(kUsage));
    SimRunResult silent = Run({"/S"});
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_NE(silent.stdoutText.find("virtual 8086 mode"), std::string::npos);
}

TEST_F(StagingRun, ConsoleDecisionReadsTheColourStatusPort) {
    machine().SetColourAdapter(true);
    ASSERT_EQ(Run({"/NR"}).exitCode, 0);
    bool read3da = false;
    // 0x3DA is the status port of a colour adapter. The loop accepts only a one-byte input, so a
    // write to the port or a word access would not count as the probe.
    for (const SimPortAccess& a : machine().PortAccesses())
        if (a.port == 0x3DA && !a.isOut && a.size == 1) read3da = true;
    EXPECT_TRUE(read3da);
    EXPECT_TRUE(machine().CriticalErrorHandlerInstalled());
}

// ---- an incomplete DOSROM is never staged, the earlier one never lost ---------------

struct RefusalCase {
    // A run that must stop before anything is staged. message is the complete output under "/S"
    // and merely the end of it otherwise, so it must hold all lines of the refusal but none of the
    // banner or progress.
    const char* name;
    std::vector<std::string> args;
    std::function<void(SimMachine&, StagingRun&)> setup;
    std::string message;  // the last lines printed
    bool dosRomLeft;      // true: a DOSROM there before the run stays as it was; false: none before or after
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public StagingRun, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, OneMessageNoRequestDosRomAsBefore) {
    const RefusalCase& c = GetParam();
    // The earlier DOSROM is written before the setup runs, because a setup may act on that file,
    // for example by making it read-only.
    if (c.dosRomLeft) WriteHostFile("TOOLS/DOSROM", Bytes{7, 7, 7});
    c.setup(machine(), *this);
    // The case is run loud, then silent, without a reset between. The setup is therefore called
    // again after a run, and setups that count file operations add to the present count instead of
    // using fixed numbers.
    for (bool silent : {false, true}) {
        std::vector<std::string> args = c.args;
        if (silent) args.push_back("/S");
        SimRunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_FALSE(r.rebooted) << c.name;
        // A silent run must print the refusal and nothing else. A loud one has the banner and
        // progress lines in front, which vary with how far the run came, so only its ending is
        // compared.
        if (silent)
            EXPECT_EQ(r.stdoutText, DosText(c.message)) << c.name;
        else
            EXPECT_TRUE(r.stdoutText.ends_with(DosText(c.message))) << c.name << ": " << r.stdoutText;
        EXPECT_EQ(Request(), nullptr) << c.name;
        EXPECT_TRUE(machine().SmiCalls().empty()) << c.name;
        if (c.dosRomLeft)
            EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == (Bytes{7, 7, 7})) << c.name;
        else
            EXPECT_FALSE(HostFileExists("TOOLS/DOSROM")) << c.name;
        size_t dosRoms = 0;
        // rfind with position 0 tests for a prefix, so DOSROM.NEW and DOSROM.OLD are counted along
        // with DOSROM. The total must be 1 where an earlier DOSROM existed and 0 where none did.
        for (const auto& e : fs::directory_iterator(driveC() / "TOOLS"))
            dosRoms += e.path().filename().string().rfind("DOSROM", 0) == 0;
        EXPECT_EQ(dosRoms, c.dosRomLeft ? 1u : 0u) << c.name << ": no temporary file is left";
        c.setup(machine(), *this);  // faults fire once: arm them again
    }
}

// Several refusals carry "/X" or "/ALL" to show that skipping the board check does not skip them.
// The two disk space cases offer one byte less than the 143,561 the copy needs and differ only in
// whether an earlier DOSROM is there, which adds a second line to the message.
INSTANTIATE_TEST_SUITE_P(
    Flow, Refusals,
    testing::Values(
        RefusalCase{"drive too small",
                    {"/NR"},
                    [](SimMachine& m, StagingRun&) { m.SetFreeSpace('C', DefaultPackage().size() - 1); },
                    "Not enough disk space for C:\\TOOLS\\DOSROM (" + std::to_string(DefaultPackage().size()) +
                        " bytes)!\n",
                    false},
        RefusalCase{"drive cannot hold the new copy beside the earlier DOSROM",
                    {"/NR"},
                    [](SimMachine& m, StagingRun&) { m.SetFreeSpace('C', DefaultPackage().size() - 1); },
                    "Not enough disk space for C:\\TOOLS\\DOSROM (" + std::to_string(DefaultPackage().size()) +
                        " bytes)!\nThe new copy is written beside the earlier C:\\TOOLS\\DOSROM, which stays until "
                        "the update is staged.\n",
                    true},
        RefusalCase{"earlier DOSROM is read-only",
                    {"/NR"},
                    [](SimMachine& m, StagingRun&) {
                        m.SetAttributes("C:\\TOOLS\\DOSROM", kAttributeReadOnly | kAttributeArchive);
                    },
                    "C:\\TOOLS\\DOSROM is read-only: clear its read-only attribute (ATTRIB -R C:\\TOOLS\\DOSROM) and "
                    "run SetZRU again!\n",
                    true},
        RefusalCase{"ROM file is DOSROM itself",
                    {"/ROM:dosrom", "/X", "/NR"},
                    [](SimMachine&, StagingRun&) {},
                    "The ROM file C:\\TOOLS\\dosrom is the DOSROM file itself: copy it to another name first!\n",
                    true},
        // 4 GiB - 20 bytes (a sparse file): the sum with the 56 bytes of
        // header and trailer wraps round to 36 in 32 bits.
        RefusalCase{"ROM file whose DOSROM would pass 4 GiB - 1",
                    {"/ROM:HUGE.ROM", "/X", "/NR"},
                    [](SimMachine&, StagingRun& t) {
                        // Creates the empty file, which resize_file needs to exist. The next line
                        // stretches it to 0xFFFFFFFF - 19 = 4,294,967,276 bytes without writing
                        // them.
                        std::ofstream(t.HostPathOf("TOOLS/HUGE.ROM"));
                        fs::resize_file(t.HostPathOf("TOOLS/HUGE.ROM"), 0xFFFFFFFFull - 19);
                    },
                    "The ROM file C:\\TOOLS\\HUGE.ROM is too large: with its header and trailer DOSROM would pass "
                    "4294967295 bytes!\n",
                    true},
        // DOS opens DOSROM for both, though TRUENAME keeps the dot.
        RefusalCase{"ROM file is DOSROM itself, with a trailing dot",
                    {"/ROM:dosrom.", "/X", "/NR"},
                    [](SimMachine&, StagingRun&) {},
                    "The ROM file C:\\TOOLS\\dosrom. is the DOSROM file itself: copy it to another name first!\n",
                    true},
        RefusalCase{"ROM file is DOSROM itself, through a directory and back",
                    {"/ROM:SUB\\..\\DOSROM.", "/X", "/NR"},
                    [](SimMachine&, StagingRun& t) { fs::create_directories(t.HostPathOf("TOOLS/SUB")); },
                    "The ROM file C:\\TOOLS\\SUB\\..\\DOSROM. is the DOSROM file itself: copy it to another name "
                    "first!\n",
                    true},
        RefusalCase{"ROM file empty",
                    {"/ROM:EMPTY.ROM", "/NR"},
                    [](SimMachine&, StagingRun& t) { std::ofstream(t.HostPathOf("TOOLS/EMPTY.ROM")); },
                    "The ROM file C:\\TOOLS\\EMPTY.ROM is empty!\n",
                    true},
        RefusalCase{"ROM file with forward slashes is DOSROM itself",
                    {"/ROM:C:/TOOLS/DOSROM", "/X", "/NR"},
                    [](SimMachine&, StagingRun&) {},
                    "The ROM file C:/TOOLS/DOSROM is the DOSROM file itself: copy it to another name first!\n",
                    true},
        RefusalCase{"ROM file with forward slashes is DOSROM itself, relative",
                    {"/ROM:sub/../DOSROM", "/X", "/NR"},
                    [](SimMachine&, StagingRun& t) { fs::create_directories(t.HostPathOf("TOOLS/SUB")); },
                    "The ROM file C:\\TOOLS\\sub/../DOSROM is the DOSROM file itself: copy it to another name "
                    "first!\n",
                    true},
        // Not firmware images: refused with the board check too, which the
        // package would pass.
        RefusalCase{"ROM file is an update package",
                    {"/ROM:PKG.ROM", "/NR"},
                    [](SimMachine&, StagingRun& t) { t.WriteHostFile("TOOLS/PKG.ROM", DefaultPackage()); },
                    "The ROM file C:\\TOOLS\\PKG.ROM ends in a package trailer: it is an update package or a "
                    "DOSROM, not a firmware image!\n",
                    true},
        RefusalCase{"ROM file is the program's own package, /X",
                    {"/ROM:SETZRU.EXE", "/X", "/NR"},
                    [](SimMachine&, StagingRun&) {},
                    "The ROM file C:\\TOOLS\\SETZRU.EXE ends in a package trailer: it is an update package or a "
                    "DOSROM, not a firmware image!\n",
                    true},
        RefusalCase{"ROM file is a DOSROM made from a ROM file, /ALL",
                    {"/ROM:OLDROM.BIN", "/ALL", "/NR"},
                    [](SimMachine&, StagingRun& t) {
                        // A DOSROM made from a ROM file already has its header and trailer. Staged
                        // again it would be wrapped twice, so the trailer at its end makes the run
                        // refuse it, with "/ALL" too.
                        t.WriteHostFile("TOOLS/OLDROM.BIN", staging::WrappedRom(staging::FirmwareImage(70000)));
                    },
                    "The ROM file C:\\TOOLS\\OLDROM.BIN ends in a package trailer: it is an update package or a "
                    "DOSROM, not a firmware image!\n",
                    true},
        RefusalCase{"ROM file is a program, /X",
                    {"/ROM:PROG.EXE", "/X", "/NR"},
                    [](SimMachine&, StagingRun& t) {
                        t.WriteHostFile("TOOLS/PROG.EXE", fixtures::Executable(70000, 0x200));
                    },
                    "The ROM file C:\\TOOLS\\PROG.EXE begins with an MZ header: it is a DOS program, not a firmware "
                    "image!\n",
                    true},
        RefusalCase{"ROM file is a program marked ZM, holding the board's record",
                    {"/ROM:PROG.EXE", "/NR"},
                    [](SimMachine&, StagingRun& t) {
                        // The image is big enough and holds the record of the running board, so
                        // the board check would pass it. Only the first two bytes are changed,
                        // which pins the refusal on the "ZM" signature.
                        Bytes prog = staging::FirmwareImage(70000);
                        PutText(prog, 0, "ZM");
                        t.WriteHostFile("TOOLS/PROG.EXE", prog);
                    },
                    "The ROM file C:\\TOOLS\\PROG.EXE begins with an MZ header: it is a DOS program, not a firmware "
                    "image!\n",
                    true},
        RefusalCase{"ROM file holding only the board's record",
                    {"/ROM:RECORD.BIN", "/NR"},
                    [](SimMachine&, StagingRun& t) {
                        // A file of just the 64-byte record would satisfy a search for the board's
                        // model. The minimum size of 65,536 bytes is what stops it.
                        t.WriteHostFile("TOOLS/RECORD.BIN", staging::RecordBytes(staging::ImageRecord()));
                    },
                    "The ROM file C:\\TOOLS\\RECORD.BIN has only 64 bytes: a firmware image has at least 65536!\n",
                    true},
        RefusalCase{"ROM file one byte under 64 KiB, /X",
                    {"/ROM:SMALL.ROM", "/X", "/NR"},
                    [](SimMachine&, StagingRun& t) {
                        t.WriteHostFile("TOOLS/SMALL.ROM", staging::FirmwareImage(65535));
                    },
                    "The ROM file C:\\TOOLS\\SMALL.ROM has only 65535 bytes: a firmware image has at least 65536!\n",
                    true},
        RefusalCase{"ROM file empty, /ALL",
                    {"/ROM:EMPTY.ROM", "/ALL", "/NR"},
                    [](SimMachine&, StagingRun& t) { std::ofstream(t.HostPathOf("TOOLS/EMPTY.ROM")); },
                    "The ROM file C:\\TOOLS\\EMPTY.ROM is empty!\n",
                    true},
        // A write-protected disk: every temporary name is tried in vain.
        RefusalCase{"DOSROM cannot be created",
                    {"/NR"},
                    [](SimMachine& m, StagingRun&) {
                        // Arms ten failures in a row, counted from the creates made so far, so
                        // that the second call, after the loud run, hits that next run as well.
                        for (uint32_t n = 1; n <= 10; ++n)
                            m.InjectFileFault(SimFileOp::Create, m.FileOpCount(SimFileOp::Create) + n);
                    },
                    "Cannot create C:\\TOOLS\\DOSROM!\n",
                    true},
        RefusalCase{"package read fails",
                    {"/X", "/NR"},
                    [](SimMachine& m, StagingRun&) {
                        // The copy's second chunk: the second read after the
                        // new copy was created fails.
                        m.OnFileOp([&m, armed = false](SimFileOp op) mutable {
                            // The hook is called for each file operation and acts on the first
                            // create only. Counting the reads from that moment keeps the case
                            // independent of how many reads come before the copy. Each setup call
                            // installs a new lambda whose armed starts at false again.
                            if (op != SimFileOp::Create || armed) return;
                            armed = true;
                            m.InjectFileFault(SimFileOp::Read, m.FileOpCount(SimFileOp::Read) + 2);
                        });
                    },
                    "Cannot read all of C:\\TOOLS\\SETZRU.EXE: C:\\TOOLS\\DOSROM was not changed!\n",
                    true},
        RefusalCase{"disk full during the copy",
                    {"/NR"},
                    [](SimMachine& m, StagingRun&) {
                        // A short write is how DOS reports a full disk: the call succeeds with
                        // fewer bytes than asked for. The run must therefore compare the count and
                        // not rely on an error code.
                        m.InjectFileFault(SimFileOp::Write, m.FileOpCount(SimFileOp::Write) + 2,
                                          SimFaultKind::Short);
                    },
                    "Cannot write all of the new DOSROM (disk full?): C:\\TOOLS\\DOSROM was not changed!\n",
                    true},
        RefusalCase{"read back differs",
                    {"/X", "/NR"},
                    [](SimMachine& m, StagingRun&) {
                        // The read-back opens the new copy afresh after it was
                        // created: the first read after that open comes back short.
                        m.OnFileOp([&m, created = false, armed = false](SimFileOp op) mutable {
                            // Two steps are needed because the package is opened before the copy
                            // is created. Only an open that follows the create is the read-back,
                            // and the next read after it is made to come back short.
                            if (op == SimFileOp::Create) created = true;
                            if (op != SimFileOp::Open || !created || armed) return;
                            armed = true;
                            m.InjectFileFault(SimFileOp::Read, m.FileOpCount(SimFileOp::Read) + 1,
                                              SimFaultKind::Short);
                        });
                    },
                    "The new DOSROM does not read back as written: C:\\TOOLS\\DOSROM was not changed!\n",
                    true},
        RefusalCase{"new copy cannot be put in place",
                    {"/NR"},
                    [](SimMachine& m, StagingRun&) {
                        // Rename 1 moves the earlier DOSROM aside, rename 2 fails.
                        m.InjectFileFault(SimFileOp::Rename, m.FileOpCount(SimFileOp::Rename) + 2);
                    },
                    "Cannot put the new DOSROM in place: C:\\TOOLS\\DOSROM was not changed!\n",
                    true}));

// ---- a damaged package is never staged --------------------------------------------

// The default package changed after it was put together.
struct DamageCase {
    // One change to an otherwise whole package and the refusal it must cause. damage edits the
    // bytes in place and may change their number.
    const char* name;
    std::function<void(Bytes&)> damage;
    std::string message;  // printed with the package path after "C:\TOOLS\SETZRU.EXE"
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// The trailer's field at offset in the package p, with CheckSum set again
// unless broken is set.
void SetTrailerByte(Bytes& p, size_t offset, uint8_t value, bool sealed = true) {
    // The trailer is copied out, changed and copied back, so no unaligned structure is accessed
    // inside the vector. The package must have at least 32 bytes. The position is taken from the
    // end, where the trailer always lies in these packages.
    PackageTrailer t;
    std::memcpy(&t, p.data() + p.size() - 32, 32);
    reinterpret_cast<uint8_t*>(&t)[offset] = value;
    // Setting CheckSum again makes the changed field the only thing wrong, so a case reaches the
    // check for that field. With sealed false the old sum stays and the checksum itself must catch
    // the change.
    if (sealed) t.CheckSum = PackageTrailerChecksum(t);
    std::memcpy(p.data() + p.size() - 32, &t, 32);
}

// Both Offset fields moved to offset, the package otherwise as it was.
void SetOffsets(Bytes& p, uint32_t offset) {
    // The record at 0x600 has its Offset 8 bytes in. The trailer is built anew, so its checksum
    // fits, and both places agree; what remains to be refused is the value itself.
    StoreLe32(p.data() + 0x600 + 8, offset);
    Bytes t = fixtures::Trailer(offset);
    std::memcpy(p.data() + p.size() - 32, t.data(), 32);
}

// These texts are the parts after the path or whole messages, and the table joins them with the
// path. kNoTrailer follows the path directly, while kTrailerDamaged follows "The trailer of ... is
// damaged".
const std::string kNoTrailer =
    " is not a whole update package: it does not end in its trailer (cut short, or bytes appended)!\n";
const std::string kTrailerDamaged = ": its version, size or checksum is wrong!\n";
const std::string kNotLayout =
    "The image offset of C:\\TOOLS\\SETZRU.EXE is not where its image follows the program and its marker!\n";
const std::string kMarkerDamaged = "The marker in front of the image of C:\\TOOLS\\SETZRU.EXE is damaged!\n";
const std::string kImageEndsInTrailer =
    "The image of C:\\TOOLS\\SETZRU.EXE ends in a package trailer: a trailer appended twice, or a package packed "
    "as the image!\n";

class DamagedPackages : public StagingRun, public testing::WithParamInterface<DamageCase> {};

// With "/X" and "/ALL" too: they skip the board check, not this one.
TEST_P(DamagedPackages, AreRefusedBeforeAnythingIsWritten) {
    const DamageCase& c = GetParam();
    // A fresh package is damaged and written once; the five option sets then run against the same
    // file, which must be unchanged after each of them.
    Bytes package = DefaultPackage();
    c.damage(package);
    WriteHostFile("TOOLS/SETZRU.EXE", package);
    WriteHostFile("TOOLS/DOSROM", Bytes{7, 7, 7});
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"/X"}, {"/ALL"}, {"/X", "/S"}, {"/ALL", "/S", "/C"}}) {
        std::string shown;
        for (const std::string& o : options) shown += o + " ";
        SCOPED_TRACE(shown);
        // In this list the sets with more than one option are exactly those that contain "/S". A
        // new set of two options without it would need another test here.
        const bool silent = options.size() > 1;
        // The write count goes on rising through the loop, so it is compared with its value just
        // before the run. The creates can be compared with 0, since no run here may create a file
        // at all.
        const uint32_t writesBefore = machine().FileOpCount(SimFileOp::Write);
        SimRunResult r = Run(options);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(r.rebooted);
        // The output ends right after the path line, without "Finding model name...": the package
        // is judged whole or damaged before the board check starts, which is why skipping that
        // check changes nothing.
        EXPECT_EQ(r.stdoutText,
                  DosText((silent ? "" : SETZRU_PROGRAM_BANNER "\n\rPackFilePath=C:\\TOOLS\\SETZRU.EXE\n") +
                          c.message));
        EXPECT_EQ(machine().FileOpCount(SimFileOp::Write), writesBefore);
        EXPECT_EQ(machine().FileOpCount(SimFileOp::Create), 0u);
        EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == (Bytes{7, 7, 7}));
        EXPECT_TRUE(ReadHostFile("TOOLS/SETZRU.EXE") == package);
        EXPECT_EQ(Request(), nullptr);
        EXPECT_TRUE(machine().SmiCalls().empty());
    }
}

// The MZ header gives the executable's size as full 512-byte pages plus a remainder: 103,504 = 202
// * 512 + 80, so 203 pages with 80 bytes in the last. A page more means 104,016 and a byte less
// 103,503, and in both cases the image at 103,529 no longer follows the program and its marker.
INSTANTIATE_TEST_SUITE_P(
    Integrity, DamagedPackages,
    testing::Values(
        DamageCase{"cut inside the image", [](Bytes& p) { p.resize(p.size() - 1000); },
                   "C:\\TOOLS\\SETZRU.EXE" + kNoTrailer},
        DamageCase{"cut by one byte", [](Bytes& p) { p.pop_back(); }, "C:\\TOOLS\\SETZRU.EXE" + kNoTrailer},
        DamageCase{"trailer lost", [](Bytes& p) { p.resize(p.size() - 32); }, "C:\\TOOLS\\SETZRU.EXE" + kNoTrailer},
        DamageCase{"one byte appended", [](Bytes& p) { p.push_back(0); }, "C:\\TOOLS\\SETZRU.EXE" + kNoTrailer},
        DamageCase{"the executable alone", [](Bytes& p) { p.resize(103504); }, "C:\\TOOLS\\SETZRU.EXE" + kNoTrailer},
        DamageCase{"shorter than a trailer", [](Bytes& p) { p.assign(p.end() - 31, p.end()); },
                   "C:\\TOOLS\\SETZRU.EXE" + kNoTrailer},
        DamageCase{"empty", [](Bytes& p) { p.clear(); }, "C:\\TOOLS\\SETZRU.EXE" + kNoTrailer},
        DamageCase{"trailer signature", [](Bytes& p) { SetTrailerByte(p, 7, '3'); },
                   "C:\\TOOLS\\SETZRU.EXE" + kNoTrailer},
        DamageCase{"trailer Version 2", [](Bytes& p) { SetTrailerByte(p, 8, 2); },
                   "The trailer of C:\\TOOLS\\SETZRU.EXE is damaged" + kTrailerDamaged},
        DamageCase{"trailer Size 0x21", [](Bytes& p) { SetTrailerByte(p, 9, 0x21); },
                   "The trailer of C:\\TOOLS\\SETZRU.EXE is damaged" + kTrailerDamaged},
        DamageCase{"trailer CheckSum", [](Bytes& p) { p.back() = (uint8_t)(p.back() + 1); },
                   "The trailer of C:\\TOOLS\\SETZRU.EXE is damaged" + kTrailerDamaged},
        DamageCase{"trailer Reserved byte, CheckSum left", [](Bytes& p) { SetTrailerByte(p, 20, 1, false); },
                   "The trailer of C:\\TOOLS\\SETZRU.EXE is damaged" + kTrailerDamaged},
        DamageCase{"trailer Offset one more than the record's",
                   [](Bytes& p) { SetTrailerByte(p, 10, (uint8_t)(p[p.size() - 22] + 1)); },
                   "The trailer of C:\\TOOLS\\SETZRU.EXE gives another image offset than its Place_Offset "
                   "record!\n"},
        DamageCase{"the record's Offset changed", [](Bytes& p) { p[0x600 + 8] ^= 0x01; },
                   "The trailer of C:\\TOOLS\\SETZRU.EXE gives another image offset than its Place_Offset "
                   "record!\n"},
        DamageCase{"both Offsets at the trailer", [](Bytes& p) { SetOffsets(p, (uint32_t)p.size() - 32); },
                   "C:\\TOOLS\\SETZRU.EXE holds no firmware image!\n"},
        DamageCase{"both Offsets past the end", [](Bytes& p) { SetOffsets(p, 0xFFFFFFF0); },
                   "C:\\TOOLS\\SETZRU.EXE holds no firmware image!\n"},
        // The image begins right after the executable (103,504 bytes by its
        // MZ header) and the 25-byte marker, at 103,529, and nowhere else.
        DamageCase{"both Offsets 0, the MZ header", [](Bytes& p) { SetOffsets(p, 0); }, kNotLayout},
        DamageCase{"both Offsets on the marker's last byte", [](Bytes& p) { SetOffsets(p, 103528); }, kNotLayout},
        DamageCase{"both Offsets one byte into the image", [](Bytes& p) { SetOffsets(p, 103530); }, kNotLayout},
        DamageCase{"both Offsets at the marker", [](Bytes& p) { SetOffsets(p, 103504); }, kNotLayout},
        DamageCase{"no MZ header", [](Bytes& p) { p[0] = 'X'; }, kNotLayout},
        DamageCase{"the MZ header states a page more", [](Bytes& p) { ++p[4]; }, kNotLayout},
        DamageCase{"the MZ header states a byte less in the last page", [](Bytes& p) { --p[2]; }, kNotLayout},
        DamageCase{"marker $oFFSET$", [](Bytes& p) { p[103504 + 1] = 'o'; }, kMarkerDamaged},
        DamageCase{"marker without its first $", [](Bytes& p) { p[103504] = ' '; }, kMarkerDamaged},
        DamageCase{"marker's first zero byte not zero", [](Bytes& p) { p[103504 + 8] = 0x20; }, kMarkerDamaged},
        DamageCase{"marker's last zero byte not zero", [](Bytes& p) { p[103504 + 24] = 0x01; }, kMarkerDamaged},
        // inspect's view of the image's end: no firmware image ends in a
        // package trailer, and the package builder packs none that does.
        DamageCase{"the trailer appended twice",
                   [](Bytes& p) { p.insert(p.end(), p.end() - 32, p.end()); }, kImageEndsInTrailer},
        DamageCase{"a package packed as the image",
                   [](Bytes& p) { p = staging::Package(DefaultPackage(), 103504, 0x600); }, kImageEndsInTrailer},
        DamageCase{"a 32-byte image that is a trailer",
                   [](Bytes& p) {
                       // Cuts the package right after the marker and appends two equal trailers.
                       // The second is the package's own; the first then counts as the whole
                       // 32-byte image.
                       p.resize(103529);
                       for (int copies = 0; copies < 2; ++copies) Append(p, fixtures::Trailer(103529));
                   },
                   kImageEndsInTrailer},
        DamageCase{"only the image's signature, a trailer's", [](Bytes& p) { PutText(p, p.size() - 64, "#OvnZR12"); },
                   kImageEndsInTrailer}),
    [](const testing::TestParamInfo<DamageCase>& info) {
        // The same rule as for the endings: characters that a test name may not hold become
        // underscores, and the results must differ from case to case.
        std::string n;
        for (const char* p = info.param.name; *p; ++p) n += std::isalnum((unsigned char)*p) ? *p : '_';
        return n;
    });

// The least image there is: one byte between the marker and the trailer.
TEST_F(StagingRun, AOneByteImageIsWhole) {
    Bytes package = DefaultPackage();
    // The executable and its 25-byte marker put the image at 103,529. The package is cut to
    // 103,530 bytes, which leaves one image byte, and gets a new trailer for a total of 103,562.
    const uint32_t offset = 103504 + 25;
    package.resize(offset + 1);
    Bytes t = fixtures::Trailer(offset);
    package.insert(package.end(), t.begin(), t.end());
    WriteHostFile("TOOLS/SETZRU.EXE", package);
    // "/X" is needed, since one byte cannot hold a board record. The point is that the layout
    // checks accept an image of the least size, next to the refusal of an empty one in the table
    // above.
    SimRunResult r = Run({"/X", "/NR", "/S"});
    EXPECT_EQ(r.exitCode, 0) << r.stdoutText;
    EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == package);
}

// The edges of the layout that a whole package may have: each is staged,
// byte for byte, with the image offset the layout gives.
TEST_F(StagingRun, PackagesAtTheEdgesOfTheLayoutAreStaged) {
    const Bytes image = staging::FirmwareImage(40000, 0x2000);
    // Each case sits just on the accepted side of a refusal tested above. For whole pages the
    // executable has 202 * 512 = 103,424 bytes, the remainder field of its MZ header is 0 and
    // means a full last page, and the image starts at 103,449.
    const struct {
        const char* what;
        Bytes package;
        uint32_t offset;
    } cases[] = {
        {"\"ZM\", which DOS loads as an executable too",
         [&] {
             Bytes p = DefaultPackage();
             p[0] = 'Z';
             p[1] = 'M';
             return p;
         }(),
         103529},
        {"an executable of whole pages (no count for the last one)", staging::Package(image, 202 * 512, 0x600),
         202 * 512 + 25},
        {"a trailer's signature 33 bytes in front of the trailer",
         [&] {
             Bytes p = DefaultPackage();
             // The trailer starts at size - 32, so a second trailer in front of it would start at
             // size - 64. One byte earlier, at size - 65, the same text is ordinary image data and
             // must not be taken for one.
             PutText(p, p.size() - 65, "#OvnZR12");
             return p;
         }(),
         103529},
        {"a 31-byte image that begins with a trailer's signature",
         [&] {
             // With 31 bytes the image is one byte too short to be a trailer: the 32 bytes in
             // front of the real trailer begin with the marker's last byte. The signature at the
             // image's first byte must therefore not count.
             Bytes p = staging::Package(Bytes(31, 0x11), 103504, 0x600);
             PutText(p, 103529, "#OvnZR12");
             return p;
         }(),
         103529},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteHostFile("TOOLS/SETZRU.EXE", c.package);
        SimRunResult r = Run({"/X", "/NR", "/S"});
        EXPECT_EQ(r.exitCode, 0) << r.stdoutText;
        EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == c.package);
        ASSERT_NE(Request(), nullptr);
        // Bytes 4 to 7 of the request hold the image offset, low byte first. This proves that the
        // offset follows from the package at hand and is not a constant.
        EXPECT_EQ(LoadLe32(Request()->data.data() + 4), c.offset);  // the request's image offset
    }
}

// What the user typed must be what runs: an argument that is none of the
// options (a typo of "/NR" would reboot, of "/ROM:" stage the program's own
// image, of "/C" leave a flag out) ends the run before anything is done,
// with "/S" too, and "/?" still answers.
TEST_F(StagingRun, AnArgumentThatIsNoOptionEndsTheRunBeforeAnythingIsDone) {
    // refused is the argument the message must name: the first one that is no option, even if
    // valid ones stand before it or more unknown ones after it. In "/S", "/FOO", "/BAR" that is
    // "/FOO".
    const struct {
        std::vector<std::string> args;
        const char* refused;  // as typed
    } cases[] = {
        {{"/NRR"}, "/NRR"},
        {{"-NR"}, "-NR"},
        {{"/N"}, "/N"},
        {{"/FOO"}, "/FOO"},
        {{"/nrr"}, "/nrr"},
        {{"/C/X"}, "/C/X"},
        {{"/CX"}, "/CX"},
        {{"/C:"}, "/C:"},
        {{"/ROM"}, "/ROM"},
        {{"/ROMNEW.ROM"}, "/ROMNEW.ROM"},
        {{"/R0M:NEW.ROM"}, "/R0M:NEW.ROM"},
        {{"NR"}, "NR"},
        {{"/?X"}, "/?X"},
        {{"/C", "/X", "/NR", "/GBE.", "/S"}, "/GBE."},
        {{"/S", "/FOO", "/BAR"}, "/FOO"},
        {{"/ROM:NEW.ROM", "/NR", "x"}, "x"},
        // Echoed with its control characters as '?': a backspace or an
        // escape sequence must not rewrite the refusal on the screen.
        {{"/N\bR\x1b[2J\x7f"}, "/N?R?[2J?"},
    };
    // Both files exist, so nothing but the unknown argument can stop the run. DOSROM has known
    // content to prove that it was not replaced.
    WriteHostFile("TOOLS/NEW.ROM", staging::FirmwareImage(70000));
    WriteHostFile("TOOLS/DOSROM", Bytes{7, 7, 7});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        machine().Reset();
        machine().MapDrive('C', driveC());
        staging::PlantBoard();
        SimRunResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(r.rebooted);
        EXPECT_FALSE(r.pauseRan);
        // The argument is echoed in the letter case typed, so "/nrr" comes back as "/nrr". The
        // comparison is of the whole output: no banner comes first, and "/S" does not suppress the
        // line.
        EXPECT_EQ(r.stdoutText, DosText(std::string("Unknown option ") + c.refused +
                                        ": nothing was done. SETZRU /? lists the options.\n"));
        EXPECT_TRUE(machine().PortAccesses().empty());
        EXPECT_FALSE(machine().A20Enabled());
        EXPECT_EQ(machine().FileOpCount(), 0u);
        EXPECT_EQ(Request(), nullptr);
        EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == (Bytes{7, 7, 7}));

        // The same arguments with "/?" at the end must give the usage text, so the search for "/?"
        // covers the whole list before an unknown option is reported.
        std::vector<std::string> asked = c.args;
        asked.push_back("/?");
        EXPECT_EQ(Run(asked).stdoutText, DosText(kUsage));
    }

    // Every option, in any letter case, is one.
    SimRunResult r = Run({"/c", "/X", "/me", "/All", "/gbe", "/HOLE", "/ovn", "/s", "/rom:new.rom", "/nR"});
    EXPECT_EQ(r.exitCode, 0) << r.stdoutText;
    ASSERT_NE(Request(), nullptr);
    // The flag options together give 0x01 + 0x02 + 0x04 + 0x08 + 0x10 + 0x20 = 0x3F, and OVN adds
    // 0x8000. The lone "/nR" in the list is what turns the reboot into exit code 0.
    EXPECT_EQ(Request()->data[1] | Request()->data[2] << 8, 0x803F);
}

// Two "/ROM:" values that name different files: which one was meant cannot
// be known, so nothing is done. The same file twice, however it is
// written, is one file.
TEST_F(StagingRun, TwoRomFilesAreRefusedUnlessTheyAreOne) {
    // The directory exists so that SUB\..\NEW.ROM leads back to NEW.ROM. SUB\NEW.ROM is never
    // created: two different names are refused without asking whether the files are there.
    fs::create_directories(driveC() / "TOOLS" / "SUB");
    const Bytes rom = staging::FirmwareImage(70000);
    WriteHostFile("TOOLS/NEW.ROM", rom);
    WriteHostFile("TOOLS/OLD.ROM", staging::FirmwareImage(80000));
    const struct {
        // The pair the message must name, as typed: the first "/ROM:" and the first later one that
        // differs from it. With NEW.ROM twice and then SUB\NEW.ROM, the repeat is passed over and
        // the third argument is named.
        std::vector<std::string> args;
        const char* first;   // empty: staged from NEW.ROM
        const char* second;
    } cases[] = {
        {{"/ROM:NEW.ROM", "/ROM:OLD.ROM"}, "/ROM:NEW.ROM", "/ROM:OLD.ROM"},
        {{"/rom:new.rom", "/NR", "/ROM:C:\\TOOLS\\OLD.ROM"}, "/rom:new.rom", "/ROM:C:\\TOOLS\\OLD.ROM"},
        {{"/ROM:NEW.ROM", "/ROM:NEW.ROM", "/ROM:SUB\\NEW.ROM"}, "/ROM:NEW.ROM", "/ROM:SUB\\NEW.ROM"},
        {{"/ROM:", "/ROM:NEW.ROM"}, "/ROM:", "/ROM:NEW.ROM"},
        {{"/ROM:NEW.ROM", "/rom:new.rom"}, "", ""},
        {{"/ROM:NEW.ROM", "/ROM:C:\\TOOLS\\NEW.ROM"}, "", ""},
        {{"/ROM:NEW.ROM", "/ROM:C:/TOOLS/NEW.ROM", "/ROM:SUB\\..\\NEW.ROM"}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        machine().Reset();
        machine().MapDrive('C', driveC());
        staging::PlantBoard();
        std::error_code ec;
        // An accepted case leaves a DOSROM on the host drive, and resetting the machine does not
        // undo that. It is removed so that a refused case can prove that none was written.
        fs::remove(driveC() / "TOOLS" / "DOSROM", ec);
        std::vector<std::string> args = c.args;
        args.push_back("/NR");
        SimRunResult r = Run(args);
        if (*c.first == 0) {
            EXPECT_EQ(r.exitCode, 0) << r.stdoutText;
            // OLD.ROM has another size, so this comparison also shows that the right file was
            // taken.
            EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == staging::WrappedRom(rom));
            EXPECT_NE(Request(), nullptr);
            continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.stdoutText, DosText(std::string(c.first) + " and " + c.second +
                                        " name two different ROM files: nothing was done. Give one /ROM: only.\n"));
        EXPECT_TRUE(machine().PortAccesses().empty());
        // No file operation at all may happen, so the names are compared as paths and not by
        // opening the files.
        EXPECT_EQ(machine().FileOpCount(), 0u);
        EXPECT_FALSE(HostFileExists("TOOLS/DOSROM"));
        EXPECT_EQ(Request(), nullptr);
    }
}

// A device name opens a character device, not a file: reading one waits
// for input or never ends, and its size reads as 0. As the "/ROM:" file or
// as the program's own path it is refused before anything is read from it,
// with "/X" too.
TEST_F(StagingRun, DevicesAreNotFiles) {
    fs::create_directories(driveC() / "SUB");
    WriteHostFile("TOOLS/DOSROM", Bytes{7, 7, 7});
    std::vector<std::vector<std::string>> runs;
    // DOS finds a device by its base name in any directory, whatever the extension and letter
    // case, so NUL.ROM, con.bin and C:\SUB\NUL are devices as well. Each name runs with the board
    // check and without it, which makes 22 runs.
    for (const char* device : {"NUL", "CON", "AUX", "PRN", "COM1", "LPT1", "CLOCK$", "NUL.ROM", "con.bin",
                               "C:\\SUB\\NUL", "C:\\TOOLS\\lpt2.bin"})
        for (const char* check : {"/NR", "/X"}) runs.push_back({kProgram, std::string("/ROM:") + device, check, "/S"});
    // Here the program's own path is the device, so the package itself would be read from it. No
    // "/ROM:" is given, which takes the other branch of the path lookup.
    runs.push_back({"C:\\TOOLS\\NUL", "/S"});
    runs.push_back({"C:\\CON", "/X", "/S"});
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        SimRunResult r = RunSimulated(machine(), args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.stdoutText, DosText("Cannot get the correct path!\n"));
        // The error text is built only if the check fails, and then the list has at least one
        // entry, so front() is not called on an empty list.
        EXPECT_FALSE(machine().HasError(SimErrorKind::DeviceRead)) << machine().Errors().front().text;
        EXPECT_EQ(machine().OpenFileCount(), 0u);
        EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == (Bytes{7, 7, 7}));
        EXPECT_EQ(Request(), nullptr);
    }
    // A DOSROM would be put beside the ROM file, so a device taken for a file would have left one
    // in these directories.
    EXPECT_FALSE(HostFileExists("SUB/DOSROM"));
    EXPECT_FALSE(HostFileExists("DOSROM"));
}

// The request holds the DOSROM path without its drive, 123 characters at
// most; a longer one is refused before anything is created, with a package
// and with a "/ROM:" file.
TEST_F(StagingRun, DosRomPathTooLongForTheRequestIsRefused) {
    struct Case {
        int16_t second;  // characters of the second directory: "\" 57 "\" second "\DOSROM"
        bool romFile;
        bool stored;
    };
    // The path without its drive has 1 + 57 + 1 + second + 7 characters: 57 gives 123, the most
    // allowed, 58 gives 124 and 63 gives 129. Both sides of the limit are tried with a package and
    // with a ROM file.
    const Case cases[] = {{57, false, true},
                          {57, true, true},
                          {58, false, false},
                          {58, true, false},
                          {63, false, false}};
    for (const Case& c : cases) {
        const std::string host = std::string(57, 'D') + "/" + std::string((size_t)c.second, 'E');
        const std::string dir = std::string(57, 'D') + "\\" + std::string((size_t)c.second, 'E');
        const std::string dosRom = "C:\\" + dir + "\\DOSROM";
        SCOPED_TRACE(dosRom + (c.romFile ? " from a /ROM: file" : ""));
        // Checks the arithmetic of the case itself. Subtracting 2 takes off "C:", so a change to
        // the directory names cannot silently move the cases away from the limit.
        ASSERT_EQ(dosRom.size() - 2, 1 + 57 + 1 + (size_t)c.second + 7);
        std::vector<std::string> args = {"C:\\" + dir + "\\SETZRU.EXE", "/NR", "/S"};
        if (c.romFile) {
            WriteHostFile(host + "/NEW.ROM", staging::FirmwareImage(70000));
            args.push_back("/ROM:NEW.ROM");
        } else {
            WriteHostFile(host + "/SETZRU.EXE", DefaultPackage());
        }
        // The machine is not reset between the cases, so creates and stored variables pile up.
        // Each case compares with the numbers from just before its run.
        const uint32_t createsBefore = machine().FileOpCount(SimFileOp::Create);
        const size_t storedBefore = machine().Variables().size();
        SimRunResult r = RunSimulated(machine(), args);
        if (c.stored) {
            EXPECT_EQ(r.exitCode, 0) << r.stdoutText;
            EXPECT_EQ(r.stdoutText, "");
            EXPECT_TRUE(HostFileExists(host + "/DOSROM"));
            ASSERT_EQ(machine().Variables().size(), storedBefore + 1);
            // At the limit the request has 9 + 2 * 123 = 255 bytes, the most its one-byte size
            // field can state. One more character would need 257, which is why the path may not be
            // longer.
            EXPECT_EQ(machine().Variables().back().data.size(), 9u + 2 * (dosRom.size() - 2));
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.stdoutText, DosText("The path " + dosRom +
                                            " is too long: the flash request holds at most 123 characters!\n"));
            EXPECT_EQ(machine().FileOpCount(SimFileOp::Create), createsBefore);
            EXPECT_FALSE(HostFileExists(host + "/DOSROM"));
            EXPECT_EQ(machine().Variables().size(), storedBefore);
        }
    }
}

// The board check reads the package while it is copied, but its refusal
// still comes before every failure of the DOSROM writer, as when it read the
// package first: a writer that refuses before the copy (read-only DOSROM,
// no room, no temporary file) lets the check read alone, and a copy that
// fails partway (a short write, a Ctrl-C) goes on reading for the check.
// Each package is refused with its own message, nothing else after
// "Finding model name...", and the drive is as it was.
TEST_F(StagingRun, TheCheckRefusesFirstWhateverTheWriterMeets) {
    struct Obstacle {
        const char* name;
        std::function<void(SimMachine&)> setup;
    } obstacles[] = {
        {"earlier DOSROM read-only",
         [](SimMachine& m) { m.SetAttributes("C:\\TOOLS\\DOSROM", kAttributeReadOnly | kAttributeArchive); }},
        {"no room for the new copy", [](SimMachine& m) { m.SetFreeSpace('C', 10); }},
        {"no temporary file can be created",
         [](SimMachine& m) {
             // The machine was reset just before, so the creates count from 1 and these are the
             // first ten of the run. That is enough to use up the temporary names it tries.
             for (uint32_t n = 1; n <= 10; ++n) m.InjectFileFault(SimFileOp::Create, n);
         }},
        {"disk full at the copy's second write",
         [](SimMachine& m) { m.InjectFileFault(SimFileOp::Write, 2, SimFaultKind::Short); }},
        {"Ctrl-C during the copy",
         [](SimMachine& m) {
             // The break is armed at the create, two file operations ahead, so it arrives while
             // the copy is under way. armed keeps a later create from arming it again.
             m.OnFileOp([&m, armed = false](SimFileOp op) mutable {
                 if (op != SimFileOp::Create || armed) return;
                 armed = true;
                 m.InjectBreak(m.FileOpCount() + 2);
             });
         }},
    };
    struct Refused {
        BiosIdRecord record;
        std::string message;
    } packages[] = {
        {staging::ImageRecord("OTHER"), "The BIOS file does not support this model!!\n"},
        {staging::ImageRecord("DEMO-BOARD", 1, 4), "The version of BIOS does not support this function!!\n"},
    };
    const Bytes earlier(3000, 0x33);
    for (const Refused& p : packages) {
        for (const Obstacle& o : obstacles) {
            SCOPED_TRACE(std::string(o.name) + ", " + p.message);
            machine().Reset();
            machine().MapDrive('C', driveC());
            staging::PlantBoard();
            machine().SetColourAdapter(false);
            // A new start on the host side: the files of the case before, and a temporary one in
            // case it was left, are removed before the package and the earlier DOSROM are written.
            for (const auto& e : fs::directory_iterator(driveC() / "TOOLS")) fs::remove(e.path());
            // The record at the end of the image, in the copy's last chunk:
            // the check must read past the failure to find it.
            WriteHostFile("TOOLS/SETZRU.EXE",
                          staging::Package(staging::FirmwareImage(40000, 40000 - sizeof(BiosIdRecord), p.record),
                                           103504, 0x600));
            WriteHostFile("TOOLS/DOSROM", earlier);
            // Runs after the files are in place, because the read-only case sets an attribute on
            // the DOSROM that was just written.
            o.setup(machine());
            SimRunResult r = Run({"/NR"});
            // Takes off the hook that the Ctrl-C case installed, so that it is not called in the
            // cases after it.
            machine().OnFileOp(nullptr);
            EXPECT_EQ(r.exitCode, 1);
            // The whole output is compared, not its end. A line of the writer, such as the one for
            // a read-only DOSROM or for a full disk, or the Ctrl-C message, would make it differ.
            EXPECT_EQ(r.stdoutText,
                      DosText(SETZRU_PROGRAM_BANNER "\n\rPackFilePath=C:\\TOOLS\\SETZRU.EXE\nFinding model "
                                                    "name...\n" +
                              p.message));
            EXPECT_EQ(Request(), nullptr);
            EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == earlier);
            size_t files = 0;
            for (const auto& e : fs::directory_iterator(driveC() / "TOOLS")) files += e.is_regular_file();
            // The two files are SETZRU.EXE and DOSROM.
            EXPECT_EQ(files, 2u) << "no temporary file is left";
        }
    }
}

// Ctrl-C at three moments before the store: during the package check,
// during the copy, and while the new copy is put in place. In each the run
// stops with exit code 1 and no request, and DOSROM is what it was.
TEST_F(StagingRun, CtrlCBeforeTheStoreStopsTheRunAndKeepsTheEarlierDosRom) {
    const Bytes earlier(3000, 0x33);
    const std::string stopped = "Stopped by Ctrl-C or Ctrl-Break: no update was staged!\n";
    struct Case {
        const char* when;
        SimFileOp op;  // the break comes during the first operation of this kind ...
        bool last;     // ... or the last, as counted in a run without a break
        std::string after;
    } cases[] = {
        {"during the check", SimFileOp::Read, false, stopped + "C:\\TOOLS\\DOSROM was not changed.\n"},
        {"during the copy", SimFileOp::Write, false, stopped + "C:\\TOOLS\\DOSROM was not changed.\n"},
        {"while the new copy is put in place", SimFileOp::Rename, true,
         stopped + "The earlier C:\\TOOLS\\DOSROM was put back.\n"},
    };
    WriteHostFile("TOOLS/DOSROM", earlier);
    // A run without a break supplies the order of the file operations. It needs the same earlier
    // DOSROM as the cases, since moving that file aside and deleting it are operations of the run
    // too.
    ASSERT_EQ(Run({"/NR", "/S"}).exitCode, 0);
    // The log is copied, because the machine is reset before its entries are used.
    const std::vector<SimFileOp> log = machine().FileOpLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        // log.size() stands for not found. The loop takes the first operation of the wanted kind;
        // with last set it goes on replacing the index, so the final match stays. For the renames
        // this is the one that puts the new copy in place.
        size_t at = log.size();
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i] == c.op && (at == log.size() || c.last)) at = i;
        ASSERT_LT(at, log.size());
        machine().Reset();
        machine().MapDrive('C', driveC());
        staging::PlantBoard();
        machine().SetColourAdapter(false);
        // The logged run staged its package over DOSROM, and so may not serve as the start. The
        // earlier content is written again before each case.
        WriteHostFile("TOOLS/DOSROM", earlier);
        // The log counts from 0 and the machine numbers its operations from 1, hence the + 1. The
        // index fits although this run is not silent, since printing does not count as a file
        // operation.
        machine().InjectBreak((uint32_t)at + 1);
        SimRunResult r = Run({"/NR"});
        EXPECT_EQ(r.exitCode, 1);
        // Checked first, because the subtraction in the next line would wrap round if the output
        // were shorter than the expected ending.
        ASSERT_GE(r.stdoutText.size(), DosText(c.after).size()) << r.stdoutText;
        EXPECT_EQ(r.stdoutText.substr(r.stdoutText.size() - DosText(c.after).size()), DosText(c.after));
        EXPECT_EQ(Request(), nullptr);
        EXPECT_TRUE(machine().SmiCalls().empty());
        EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == earlier);
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(driveC() / "TOOLS")) files += e.is_regular_file();
        EXPECT_EQ(files, 2u) << "no temporary file is left";
    }
}

// The answer to a critical error, by what DOS allows (AH bits 3 Fail,
// 4 Retry, 5 Ignore; bit 0 a write): never Retry, Fail before Ignore,
// Abort only when neither is allowed.
TEST(CriticalErrorAnswer, FailWhereAllowedThenIgnoreThenAbort) {
    struct Case {
        uint8_t ah;
        CriticalErrorAction answer;
    } cases[] = {
        {0x39, CriticalFail},                           // a write-protected disk, DOS 3.3 and later: all allowed
        {0x08, CriticalFail},                           // Fail alone
        {0xB8, CriticalFail},                           // not a disk error (bit 7), Fail allowed
        {0x31, CriticalIgnore},                         // Ignore and Retry: the read-back finds what was not written
        {0x20, CriticalIgnore}, {0x11, CriticalAbort},  // Retry alone: a lasting error would repeat for ever
        {0x00, CriticalAbort},                          // DOS 2: no bits
        {0x87, CriticalAbort},
    };
    // The cast to int makes the message show the number; a uint8_t would be printed as a
    // character.
    for (const Case& c : cases) EXPECT_EQ(CriticalErrorAnswer(c.ah), c.answer) << std::hex << (int)c.ah;
}

// A disk error during the copy meets the program's int 24h handler: its
// answer decides how the run ends, and the earlier DOSROM survives each.
TEST_F(StagingRun, DiskErrorDuringTheCopyEndsAsTheHandlersAnswerDecides) {
    const Bytes earlier(3000, 0x33);
    struct Case {
        const char* what;
        SimFileOp op;
        // The AH value the handler is given. It decides the answer by the rule tested above: 0x39
        // makes the call fail, 0x31 and 0x20 make DOS carry on as if it had worked, and 0x11 ends
        // the program.
        uint8_t ah;
        std::string lastLine;  // empty: DOS ended the program
    } cases[] = {
        {"write, Fail allowed", SimFileOp::Write, 0x39,
         "Cannot write all of the new DOSROM (disk full?): C:\\TOOLS\\DOSROM was not changed!\n"},
        {"write, only Ignore and Retry", SimFileOp::Write, 0x31,
         "The new DOSROM does not read back as written: C:\\TOOLS\\DOSROM was not changed!\n"},
        // The read-back checks the new copy against the bytes as they were
        // written; the ignored read of the package is found at the read.
        {"read of the package, only Ignore", SimFileOp::Read, 0x20,
         "Cannot read all of C:\\TOOLS\\SETZRU.EXE: C:\\TOOLS\\DOSROM was not changed!\n"},
        {"write, only Retry", SimFileOp::Write, 0x11, ""},
    };
    // The second chunk of the copy meets the error: the operations of its
    // kind in a run without one, before the create, and two.
    WriteHostFile("TOOLS/DOSROM", earlier);
    ASSERT_EQ(Run({"/NR", "/S"}).exitCode, 0);
    const std::vector<SimFileOp> log = machine().FileOpLog();
    // Counts the operations of this kind before the copy's file is created and adds 2. If three
    // reads came before the create, the copy's reads begin at number 4 and the result is 5. It
    // relies on a log taken under the same starting conditions.
    auto secondOfTheCopy = [&](SimFileOp op) {
        uint32_t n = 0;
        for (size_t i = 0; i < log.size() && log[i] != SimFileOp::Create; ++i) n += log[i] == op;
        return n + 2;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine().Reset();
        machine().MapDrive('C', driveC());
        staging::PlantBoard();
        machine().SetColourAdapter(false);
        std::error_code ec;
        // An aborted run leaves its temporary file behind. Removing both names makes DOSROM.NEW
        // free again, the name the check for the aborted case expects.
        for (const char* name : {"DOSROM.NEW", "DOSROM.OLD"}) fs::remove(driveC() / "TOOLS" / name, ec);
        WriteHostFile("TOOLS/DOSROM", earlier);
        machine().InjectFileFault(c.op, secondOfTheCopy(c.op), SimFaultKind::CriticalError, c.ah);
        // RunSimulated is called directly because Run checks that the program cleaned up after
        // itself, which a program ended by DOS in the middle of the copy had no chance to do.
        SimRunResult r = RunSimulated(machine(), {kProgram, "/NR"});
        EXPECT_EQ(Request(), nullptr);
        EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == earlier) << "the earlier DOSROM is never touched";
        // Neither error may be recorded: the first stands for DOS's own prompt, which would wait
        // for a key, the second for an answer of Retry.
        EXPECT_FALSE(machine().HasError(SimErrorKind::CriticalErrorPrompt));
        EXPECT_FALSE(machine().HasError(SimErrorKind::CriticalErrorRetry));
        if (c.lastLine.empty()) {
            // Abort: DOS ends the program in the middle of the copy; the new
            // copy stays under its temporary name, the earlier DOSROM is
            // whole.
            EXPECT_TRUE(r.aborted);
            EXPECT_TRUE(HostFileExists("TOOLS/DOSROM.NEW"));
            // The aborted program could not do this itself. DOS puts back the int 23h vector and
            // closes the open handles when it ends a program.
            EXPECT_FALSE(machine().BreakHandlerInstalled());
            EXPECT_EQ(machine().OpenFileCount(), 0u);
        } else {
            EXPECT_FALSE(r.aborted);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.stdoutText.ends_with(DosText(c.lastLine))) << r.stdoutText;
            EXPECT_FALSE(HostFileExists("TOOLS/DOSROM.NEW"));
        }
    }
}

TEST_F(StagingRun, EarlierDosRomStaysBesideTheNewCopyUntilTheRequestIsStored) {
    // The drive holds exactly the new copy beside the earlier DOSROM; once
    // the request is stored, the earlier one is removed and its room given
    // back.
    const size_t size = DefaultPackage().size();
    WriteHostFile("TOOLS/DOSROM", Bytes(size, 0x33));
    // Free space of exactly one package, 143,561 bytes. A run that needed any more room, for
    // instance for a second copy of the earlier DOSROM, would be refused here.
    machine().SetFreeSpace('C', size);
    SimRunResult r = Run({"/NR", "/S"});
    EXPECT_EQ(r.exitCode, 0) << r.stdoutText;
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == DefaultPackage());
    EXPECT_FALSE(HostFileExists("TOOLS/DOSROM.OLD"));
    // The new copy used the free space up completely, and deleting the earlier DOSROM of the same
    // size gives back just as much.
    EXPECT_EQ(machine().FreeSpace('C'), size);
}

TEST_F(StagingRun, EarlierDosRomThatCannotBeRemovedAfterTheStoreIsNamed) {
    WriteHostFile("TOOLS/DOSROM", Bytes(300, 0x33));
    // The run's one delete is the earlier DOSROM's, after the store.
    machine().InjectFileFault(SimFileOp::Delete, 1);
    SimRunResult r = Run({"/NR", "/S"});
    // The run still counts as a success: the new DOSROM is in place and the request is stored, so
    // a leftover file is reported but does not change the exit code. The line appears under "/S"
    // too.
    EXPECT_EQ(r.exitCode, 0) << r.stdoutText;
    EXPECT_EQ(r.stdoutText, DosText("The earlier DOSROM could not be removed: it stays as C:\\TOOLS\\DOSROM.OLD.\n"));
    EXPECT_NE(Request(), nullptr);
    EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == DefaultPackage());
    EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM.OLD") == Bytes(300, 0x33));
}

// A refused package whose new copy DOS will not remove: the refusal, then
// a line that names the copy left beside DOSROM.
TEST_F(StagingRun, NewCopyThatCannotBeRemovedAfterARefusalIsNamed) {
    WriteHostFile("TOOLS/SETZRU.EXE",
                  staging::Package(staging::FirmwareImage(40000, 0x2000, staging::ImageRecord("OTHER")), 3000, 0x100));
    WriteHostFile("TOOLS/DOSROM", Bytes(300, 0x33));
    // The run's one delete is the new copy's, after the refusal.
    machine().InjectFileFault(SimFileOp::Delete, 1);
    SimRunResult r = Run({"/NR", "/S"});
    EXPECT_EQ(r.exitCode, 1);
    // Under "/S" these two lines are the whole output, the reason for the refusal first. The copy
    // exists at all because the check runs while the package is being copied.
    EXPECT_EQ(r.stdoutText, DosText("The BIOS file does not support this model!!\n"
                                    "The new copy could not be removed: it stays as C:\\TOOLS\\DOSROM.NEW.\n"));
    EXPECT_EQ(Request(), nullptr);
    EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == Bytes(300, 0x33));
    EXPECT_TRUE(HostFileExists("TOOLS/DOSROM.NEW"));
}

// Every file operation of a whole run failing, one at a time, and every
// allocation: the run never stores a request for a DOSROM that is not the
// package byte for byte, never leaves a partial DOSROM, and never reboots
// without a stored request. (An allocation that fails while the options are
// read can lose "/NR"; then the run reboots after a good request.)
TEST_F(StagingRun, NoSingleFaultStagesABadUpdate) {
    WriteHostFile("TOOLS/SETZRU.EXE", staging::Package(staging::FirmwareImage(40000, 0x2000), 3000, 0x100));
    const Bytes package = ReadHostFile("TOOLS/SETZRU.EXE");
    auto fresh = [&] {
        // Brings machine and drive back to the same start before each round. There is no earlier
        // DOSROM, so one found afterwards can only come from the round itself.
        machine().Reset();
        machine().MapDrive('C', driveC());
        std::error_code ec;
        fs::remove(driveC() / "TOOLS" / "DOSROM", ec);
        staging::PlantBoard();
    };
    // The rules that must hold whichever step failed. They are split by whether a request was
    // stored, since that alone decides what the firmware would do at the next boot.
    auto check = [&](const SimRunResult& r, const std::string& what) {
        EXPECT_TRUE(r.rebooted || r.exitCode == 0 || r.exitCode == 1) << what;
        if (Request() != nullptr) {
            // A stored request goes with success or a reboot, never with exit code 1, and the file
            // it points to must equal the package byte for byte.
            EXPECT_TRUE(r.rebooted || r.exitCode == 0) << what;
            EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == package) << what;
        } else {
            EXPECT_FALSE(r.rebooted) << what;
            EXPECT_EQ(r.exitCode, 1) << what;
            // Without a request DOSROM is either absent or complete. A complete one may stay, for
            // example when the step that failed was its removal; a partial one may not.
            EXPECT_TRUE(!HostFileExists("TOOLS/DOSROM") || ReadHostFile("TOOLS/DOSROM") == package) << what;
        }
        EXPECT_EQ(machine().OpenFileCount(), 0u) << what;
    };

    fresh();
    ASSERT_EQ(Run({"/NR"}).exitCode, 0);
    // The undisturbed run gives the number of rounds: the file operations are gone through twice,
    // once failing and once short, and the allocations once. The counts must be read before the
    // next reset. The two lower bounds below keep the loops from passing with nothing to do.
    const uint32_t ops = machine().FileOpCount();
    const uint32_t allocations = machine().AllocCount();
    ASSERT_GT(ops, 10u);
    ASSERT_GT(allocations, 10u);

    int failures = 0;
    for (uint32_t n = 1; n <= ops; ++n)
        for (SimFaultKind kind : {SimFaultKind::Fail, SimFaultKind::Short}) {
            fresh();
            machine().InjectFileFault(SimFileOp::Any, n, kind);
            SimRunResult r = Run({"/NR"});
            // Not each failed operation has to end the run, so exit code 1 is only counted here.
            // The check after the loop wants at least one, as proof that the failures reach the
            // program.
            failures += r.exitCode == 1;
            check(r, "file operation " + std::to_string(n) + (kind == SimFaultKind::Short ? " short" : " failed"));
        }
    EXPECT_GT(failures, 0);
    for (uint32_t n = 1; n <= allocations; ++n) {
        fresh();
        machine().InjectAllocFault(n);
        // If the lost allocation costs the run its "/NR", it goes on to the pause before the
        // reboot. The key waiting here lets it get past that.
        machine().PushKeys("x");
        check(Run({"/NR"}), "allocation " + std::to_string(n));
    }
}

}  // namespace

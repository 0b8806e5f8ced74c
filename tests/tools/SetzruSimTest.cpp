// setzru-sim end to end through its command line: packages made by zrutool
// staged on simulated boards, the report, the stored variables, and the
// firmware's answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "generated/Version.h"
#include "tests/support/ZrutoolSupport.h"
#include "tools/common/JsonOutput.h"

namespace {

using namespace tooltest;
using Json = nlohmann::json;

// The request for C:\TOOLS\SETZRU.EXE, no options, image at 103,529.
const char kToolsRequestHex[] = "0200002369940100005C0054004F004F004C0053005C0044004F00530052004F004D00";
const char kGuid[] = "bbd1fc96-035d-41e6-a79c-7c5f9dac5108";

RunResult Sim(const std::vector<std::string>& args, const fs::path& cwd = {}, const RunSetup& setup = {}) {
    return Run(ToolPath("setzru-sim"), args, cwd, setup);
}

std::string Hex(const Bytes& b) {
    std::string out;
    char two[3];
    for (uint8_t v : b) {
        std::snprintf(two, sizeof two, "%02X", v);
        out += two;
    }
    return out;
}

// A board directory: the example record (DEMO-BOARD 1.07, accepts 1.05),
// and a package made by zrutool from an executable of exeLength bytes and an
// image of imageSize bytes, at board/<programDir>/SETZRU.EXE.
struct Board {
    ScratchDir dir;
    fs::path c;
    Bytes package;

    explicit Board(const std::string& programDir = "TOOLS", uint32_t exeLength = 103504,
                   const std::string& imageSize = "8M") {
        c = dir.Path() / "C";
        fs::create_directories(c);
        EXPECT_EQ(Zrutool({"record", "--model", "DEMO-BOARD", "--version", "T1.07B", "--date", "2021/06/09", "--min",
                           "1.05", "--tag", "XY123", "-o", dir / "ID.BIN"})
                      .exitCode,
                  0);
        EXPECT_EQ(Zrutool({"image", "--record", dir / "ID.BIN", "--size", imageSize, "-o", dir / "FIRMWARE.BIN"})
                      .exitCode,
                  0);
        WriteBytes(dir / "EXE.BIN", fixtures::Executable(exeLength, 0x800));
        fs::path target = programDir.empty() ? c / "SETZRU.EXE" : c / programDir / "SETZRU.EXE";
        fs::create_directories(target.parent_path());
        EXPECT_EQ(Zrutool({"pack", "--exe", dir / "EXE.BIN", "--image", dir / "FIRMWARE.BIN", "-o", target.string()})
                      .exitCode,
                  0);
        package = ReadBytes(target);
    }
    std::string Record() const { return dir / "ID.BIN"; }
    std::string ReportPath() const { return dir / "report.json"; }
    Json Report() const { return Json::parse(ReadText(ReportPath())); }
    std::vector<std::string> Base(const std::string& program = "C:\\TOOLS\\SETZRU.EXE") const {
        return {"--drive", "C=" + c.string(), "--program", program, "--report", ReportPath()};
    }
};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SetzruSim, StagesAPackageAndRebootsWithTheRequestStored) {
    Board board;
    ASSERT_EQ(board.package.size(), 8492169u);
    RunResult r = Sim(Join(board.Base(), {"--record", board.Record(), "--keys", "x", "--vars", board.dir / "vars"}));
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    // Standard output is the program's alone, with the host's line ends
    // (a grep '^PackFilePath' finds its line); the tool's remarks are on
    // standard error. It is redirected, so "pause" shows its prompt on the
    // screen and not there (the report says it ran).
    EXPECT_EQ(r.out, SETZRU_PROGRAM_BANNER
              "\n"
              "PackFilePath=C:\\TOOLS\\SETZRU.EXE\n"
              "Finding model name...\n"
              "Copying file... please wait.\n"
              "Set Varible Successfully !!\n");
    EXPECT_NE(r.err.find("warm reboot"), std::string::npos) << r.err;

    // The report keeps DOS's bytes: CR LF, and the program's CR after the
    // banner and after the success line.
    const std::string dosBytes = SETZRU_PROGRAM_BANNER
        "\r\n\r"
        "PackFilePath=C:\\TOOLS\\SETZRU.EXE\r\n"
        "Finding model name...\r\n"
        "Copying file... please wait.\r\n"
        "Set Varible Successfully !!\r\n\r";
    Json j = board.Report();
    EXPECT_EQ(j["schemaVersion"], zru::kJsonSchemaVersion);
    EXPECT_EQ(zru::KeysOutOfStyle(zru::Json::parse(j.dump())), std::vector<std::string>{});
    EXPECT_EQ(j["reboot"], true);
    EXPECT_TRUE(j["exitCode"].is_null());
    EXPECT_EQ(j["stdout"], dosBytes);
    ASSERT_EQ(j["smis"].size(), 1u);
    EXPECT_EQ(j["smis"][0]["commandWord"], "0x03EF");
    EXPECT_EQ(j["smis"][0]["port"], 0xB2);
    EXPECT_EQ(j["smis"][0]["answered"], true);
    ASSERT_EQ(j["variables"].size(), 1u);
    EXPECT_EQ(j["variables"][0]["name"], "OvnZRUtility");
    EXPECT_EQ(j["variables"][0]["guid"], kGuid);
    EXPECT_EQ(j["variables"][0]["attributes"], 7);
    EXPECT_EQ(j["variables"][0]["size"], 35);
    EXPECT_EQ(j["variables"][0]["data"], kToolsRequestHex);
    EXPECT_EQ(j["warmBootFlag"], "0x1234");
    EXPECT_EQ(j["pause"], true);
    EXPECT_EQ(j["machineErrors"].size(), 0u);

    // The variable as efivarfs lays it out: attributes, then the data.
    const fs::path varFile = board.dir.Path() / "vars" / (std::string("OvnZRUtility-") + kGuid);
    Bytes stored = ReadBytes(varFile);
    EXPECT_EQ(Hex(stored), std::string("07000000") + kToolsRequestHex);
    // DOSROM is the package, byte for byte, next to it.
    EXPECT_EQ(ReadBytes(board.c / "TOOLS" / "DOSROM"), board.package);

    // zrutool reads the stored request back.
    RunResult inspect = Zrutool({"inspect", "--json", varFile.string()});
    EXPECT_EQ(inspect.exitCode, 0) << inspect.Describe();
    Json req = Json::parse(inspect.out)["request"];
    EXPECT_EQ(req["imageOffset"], 103529);
    EXPECT_EQ(req["path"], "\\TOOLS\\DOSROM");

    // --dos-bytes prints them so, as a DOS "> FILE" holds them.
    fs::remove(board.c / "TOOLS" / "DOSROM");
    RunResult raw = Sim(Join(board.Base(), {"--record", board.Record(), "--keys", "x", "--dos-bytes"}));
    EXPECT_EQ(raw.exitCode, 0) << raw.Describe();
    EXPECT_EQ(raw.out, dosBytes);
    EXPECT_EQ(board.Report()["stdout"], dosBytes);
}

// A partial copy of a package (to a USB stick, say) is refused, with "/X"
// too, and the machine does not reboot to flash it.
TEST(SetzruSim, APackageCutShortIsNotStaged) {
    Board board("TOOLS", 103504, "64K");
    const fs::path package = board.c / "TOOLS" / "SETZRU.EXE";
    fs::resize_file(package, board.package.size() - 4096);
    RunResult r = Sim(Join(board.Base(), {"--record", board.Record(), "/X", "/S"}));
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.out,
              "C:\\TOOLS\\SETZRU.EXE is not a whole update package: it does not end in its trailer (cut "
              "short, or bytes appended)!\n");
    Json j = board.Report();
    EXPECT_EQ(j["reboot"], false);
    EXPECT_EQ(j["exitCode"], 1);
    EXPECT_EQ(j["variables"].size(), 0u);
    EXPECT_FALSE(fs::exists(board.c / "TOOLS" / "DOSROM"));
}

TEST(SetzruSim, FirmwareAnswersInTurn) {
    struct Case {
        const char* statuses;
        std::vector<std::string> args;
        size_t smis;
        int exitCode;
        bool reboot;
        size_t variables;
    } cases[] = {
        // 0x87 is retried once; the second answer decides.
        {"0x87,0", {"/NR"}, 2, 0, false, 1},
        {"0x87,0", {"/C"}, 2, 0, true, 1},
        {"0x87,0x87", {}, 2, 1, false, 0},
        // Any other error is final.
        {"0x03", {}, 1, 1, false, 0},
        // A whole status word with bits 8-15 clear is success.
        {"0xFFFF00EF", {"/NR"}, 1, 0, false, 1},
    };
    Board board("TOOLS", 3000, "64K");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statuses);
        RunResult r =
            Sim(Join(Join(board.Base(), {"--record", board.Record(), "--smi-status", c.statuses, "--"}), c.args));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
        Json j = board.Report();
        EXPECT_EQ(j["reboot"], c.reboot);
        EXPECT_EQ(j["smis"].size(), c.smis);
        EXPECT_EQ(j["variables"].size(), c.variables);
        if (c.smis == 2) {
            EXPECT_EQ(j["smis"][0]["errorCode"], "0x87");
        }
        for (const auto& s : j["smis"]) EXPECT_EQ(s["commandWord"], "0x03EF");
        if (c.exitCode == 1) {
            // The earlier cases left a DOSROM, which is put back.
            const std::string end = "Set Varible Fail !!\nThe earlier C:\\TOOLS\\DOSROM was put back.\n";
            ASSERT_GE(r.out.size(), end.size()) << r.Describe();
            EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
        }
        EXPECT_EQ(j["warmBootFlag"], c.reboot ? "0x1234" : "0x0000");
        EXPECT_EQ(j["pause"], false);
    }
}

TEST(SetzruSim, BoardsThatCannotStoreTheRequest) {
    Board board("", 3000, "64K");
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* lastLine;
        size_t smis;
        bool dosRom;
    } cases[] = {
        {"no SMM",
         {"--no-smm"},
         "Set Varible Fail !!\nThe new C:\\DOSROM was removed: there was none before.\n",
         1,
         false},
        {"SMI port elsewhere", {"--smi-port", "0x82"}, "Set Varible Successfully !!\n", 1, true},
        {"no ACPI",
         {"--no-acpi"},
         "Set Varible Fail !!\nThe new C:\\DOSROM was removed: there was none before.\n",
         0,
         false},
        {"no record", {}, "This utility is not for this platform!\n", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(board.c / "DOSROM");
        std::vector<std::string> args = Join(board.Base("C:\\SETZRU.EXE"), c.options);
        if (std::string(c.what) != "no record") args = Join(args, {"--record", board.Record()});
        args.push_back("/NR");
        RunResult r = Sim(args);
        Json j = board.Report();
        bool ok = std::string(c.lastLine).find("Successfully") != std::string::npos;
        EXPECT_EQ(r.exitCode, ok ? 0 : 1) << r.Describe();
        ASSERT_GE(r.out.size(), std::string(c.lastLine).size()) << r.Describe();
        EXPECT_EQ(r.out.substr(r.out.size() - std::string(c.lastLine).size()), c.lastLine);
        EXPECT_EQ(j["smis"].size(), c.smis);
        EXPECT_EQ(j["variables"].size(), ok ? 1u : 0u);
        if (c.smis == 1 && !ok) {
            EXPECT_EQ(j["smis"][0]["answered"], false);
        }
        if (c.smis == 1 && ok) {
            EXPECT_EQ(j["smis"][0]["port"], 0x82);
        }
        EXPECT_EQ(fs::exists(board.c / "DOSROM"), c.dosRom);
    }
}

TEST(SetzruSim, RomFileOnAnotherDriveAndABiosAreaDump) {
    Board board("", 3000, "64K");
    ScratchDir d;
    // The image alone as a "/ROM:" file on D:.
    fs::create_directories(d.Path() / "IMG");
    fs::copy_file(board.dir / "FIRMWARE.BIN", d / "IMG/NEW.ROM");
    // A 128 KiB dump of 0xE0000-0xFFFFF whose record sits at 0xF5000.
    ASSERT_EQ(Zrutool({"image", "--record", board.Record(), "--size", "128K", "-o", board.dir / "BIOS.BIN"}).exitCode,
              0);
    RunResult r = Sim(
        Join(board.Base("C:\\SETZRU.EXE"), {"--drive", "D=" + d.Path().string(), "--bios-area", board.dir / "BIOS.BIN",
                                            "--no-colour", "/rom:d:\\img\\new.rom", "/ALL", "/NR"}));
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_NE(r.out.find("PackFilePath=d:\\img\\new.rom\n"), std::string::npos) << r.out;
    Json j = board.Report();
    ASSERT_EQ(j["variables"].size(), 1u);
    // Flags /X and /ALL, Size 31, image at 24, path \IMG\DOSROM.
    EXPECT_EQ(j["variables"][0]["data"], "020A001F18000000005C0049004D0047005C0044004F00530052004F004D00");
    RunResult inspect = Zrutool({"inspect", "--json", d / "IMG/DOSROM"});
    EXPECT_EQ(inspect.exitCode, 0) << inspect.Describe();
    Json rom = Json::parse(inspect.out);
    EXPECT_EQ(rom["kind"], "dosrom-from-rom-file");
    EXPECT_EQ(rom["image"]["size"], 65536);
}

TEST(SetzruSim, DemoBoardBiosAreaFromZrutool) {
    Board board("", 3000, "64K");
    struct Case {
        const char* tablesPort;  // the port the dump's FACP names
        const char* simPort;     // the port the firmware answers on
        int exitCode;
        bool answered;
    } cases[] = {
        {"0xB2", "0xB2", 0, true},
        {"0x82", "0x82", 0, true},
        {"0x82", "0xB2", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tablesPort) + " " + c.simPort);
        RunResult made = Zrutool(
            {"bios-area", "--record", board.Record(), "--smi-port", c.tablesPort, "-o", board.dir / "BIOSAREA.BIN"});
        ASSERT_EQ(made.exitCode, 0) << made.Describe();
        Bytes area = ReadBytes(board.dir / "BIOSAREA.BIN");
        ASSERT_EQ(area.size(), 0x20000u);
        EXPECT_EQ(std::string(area.begin(), area.begin() + 8), "RSD PTR ");
        // The record inside the E segment, which a DOS fixture can plant.
        EXPECT_EQ(Bytes(area.begin() + 0x1000, area.begin() + 0x1040), ReadBytes(board.Record()));
        RunResult r = Sim(Join(board.Base("C:\\SETZRU.EXE"),
                               {"--bios-area", board.dir / "BIOSAREA.BIN", "--smi-port", c.simPort, "/NR"}));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
        Json j = board.Report();
        ASSERT_EQ(j["smis"].size(), 1u);
        EXPECT_EQ(j["smis"][0]["port"], std::stoi(c.tablesPort, nullptr, 16));
        EXPECT_EQ(j["smis"][0]["answered"], c.answered);
    }
}

TEST(SetzruSim, RefusesRunsItCannotSetUp) {
    Board board("", 3000, "64K");
    WriteBytes(board.dir / "SHORT.BIN", Bytes(1000, 0));
    WriteBytes(board.dir / "LONG.BIN", Bytes(0x20001, 0xFF));
    struct Case {
        std::vector<std::string> args;
        const char* words;
        std::string stdinPath = "";
    } cases[] = {
        {{"--program", "SETZRU.EXE"}, "full DOS path"},
        {{"--program", "Q:\\SETZRU.EXE"}, "not mapped"},
        {{"--bios-area", board.dir / "SHORT.BIN"}, "131072"},
        {{"--drive", "C"}, "expected a letter"},
        {{"--record", board.Record(), "--bios-area", board.dir / "SHORT.BIN"}, "excludes"},
        // Inputs are read with bounds: a stream without end on standard
        // input only up to the bound, a regular file refused from its size.
        {{"--record", "-"}, "holds more than the 45056 bytes", "/dev/zero"},
        {{"--bios-area", "-"}, "holds more than the 131072 bytes", "/dev/zero"},
        {{"--bios-area", board.dir / "LONG.BIN"}, "has 131073 bytes, more than the 131072"},
        {{"--record", board.dir / "LONG.BIN"}, "has 131073 bytes, more than the 45056"},
        {{"--bios-area", board.dir.Path().string()}, "directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        RunSetup setup;
        setup.stdinPath = c.stdinPath;
        RunResult r = Sim(Join({"--drive", "C=" + board.c.string()}, c.args), {}, setup);
        EXPECT_EQ(r.exitCode, 2) << r.Describe();
        EXPECT_NE((r.err + r.out).find(c.words), std::string::npos) << r.Describe();
        EXPECT_FALSE(fs::exists(board.c / "DOSROM"));
    }
    RunResult help = Sim({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--smi-status"), std::string::npos);
}

TEST(SetzruSim, OutputsThatCannotBeWrittenAreRefusedBeforeTheRun) {
    Board board("", 3000, "64K");
    fs::create_directories(board.dir / "ADIR");
    ASSERT_EQ(symlink("report.json", (board.dir / "LINK").c_str()), 0);
    ASSERT_EQ(mkfifo((board.dir / "FIFO").c_str(), 0666), 0);
    WriteBytes(board.dir / "AFILE", Bytes{'x'});
    struct Case {
        std::vector<std::string> args;
        const char* words;
    } cases[] = {
        {{"--report", board.dir / "ADIR"}, "is a directory"},
        {{"--report", board.dir / "LINK"}, "is a symbolic link"},
        {{"--report", board.dir / "FIFO"}, "is a pipe"},
        {{"--report", board.Record()}, "is the record"},
        {{"--report", (board.c / "SETZRU.EXE").string()}, "is the program"},
        {{"--vars", board.dir / "AFILE"}, "is not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        RunResult r =
            Sim(Join({"--drive", "C=" + board.c.string(), "--record", board.Record()}, Join(c.args, {"/NR"})));
        EXPECT_EQ(r.exitCode, 2) << r.Describe();
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.Describe();
        // Nothing ran.
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(board.c / "DOSROM"));
    }
    EXPECT_EQ(ReadBytes(board.c / "SETZRU.EXE"), board.package);
    EXPECT_TRUE(fs::is_fifo(board.dir / "FIFO"));
    EXPECT_TRUE(fs::is_symlink(board.dir / "LINK"));
}

TEST(SetzruSim, AWriteThatFailsAfterTheRunEndsWithExitCode2) {
    // A package of a 64-byte executable and a 16-byte image (137 bytes):
    // its DOSROM and the variable fit under a file size limit of 512
    // bytes, the report does not.
    Board board("", 3000, "64K");
    const Bytes tiny = fixtures::Package(fixtures::Executable(64, 32), 32, Bytes(16, 0x55), "TINY.BIN");
    ASSERT_EQ(tiny.size(), 137u);
    WriteBytes(board.c / "TINY.EXE", tiny);
    const Bytes old = {'o', 'l', 'd'};
    WriteBytes(board.ReportPath(), old);
    fs::create_directories(board.dir.Path() / "vars" / (std::string("OvnZRUtility-") + kGuid));
    const std::vector<std::string> run = {"--drive", "C=" + board.c.string(), "--program", "C:\\TINY.EXE",
                                          "--record", board.Record()};
    const std::vector<std::string> stage = {"/X", "/NR"};
    struct Case {
        const char* what;
        std::vector<std::string> outputs;
        RunSetup setup;
        const char* words;
    } cases[] = {
        {"full disk for the report", {"--report", board.ReportPath()}, {"", "", 512}, "cannot write"},
        {"a variable file that is a directory", {"--vars", board.dir / "vars"}, {}, "is a directory"},
        {"standard output on a full device", {}, {"", "/dev/full", RLIM_INFINITY}, "cannot write standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(board.c / "DOSROM");
        RunResult r = Sim(Join(Join(run, c.outputs), stage), {}, c.setup);
        EXPECT_EQ(r.exitCode, 2) << r.Describe();
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.Describe();
        // The run itself happened and is still reported.
        EXPECT_EQ(ReadBytes(board.c / "DOSROM"), tiny);
        EXPECT_NE(r.err.find("exit code 0; 1 SMI"), std::string::npos) << r.Describe();
    }
    // The report that could not be written left the earlier one whole.
    EXPECT_EQ(ReadBytes(board.ReportPath()), old);
    EXPECT_EQ(EntryCount(board.dir.Path()), 6u);
}

// setzru-sim runs the program's own code, so its verdicts are the
// program's: a package whose image is not where its layout puts it or ends
// in a trailer, a "/ROM:" file that is no firmware image or is DOSROM
// itself, an argument that is no option: exit code 1, no SMI, DOSROM as it
// was.
TEST(SetzruSim, RefusesWhatTheProgramRefuses) {
    Board board("", 3000, "64K");
    const Bytes good = board.package;
    WriteBytes(board.c / "ID.BIN", ReadBytes(board.Record()));
    const Bytes earlier = {7, 7, 7};
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::vector<std::string> args;
        std::string words;
    } cases[] = {
        {"both image offsets 0",
         [](Bytes& b) {
             fixtures::PutLe32(b, 0x800 + 8, 0);
             const Bytes t = fixtures::Trailer(0);
             std::copy(t.begin(), t.end(), b.end() - 32);
         },
         {"/X"},
         "The image offset of C:\\SETZRU.EXE is not where its image follows the program and its marker!"},
        {"the marker's $oFFSET$", [](Bytes& b) { b[3000 + 1] = 'o'; }, {"/ALL"},
         "The marker in front of the image of C:\\SETZRU.EXE is damaged!"},
        {"the trailer appended twice", [](Bytes& b) { b.insert(b.end(), b.end() - 32, b.end()); }, {},
         "The image of C:\\SETZRU.EXE ends in a package trailer"},
        {"the package as its own ROM file", [](Bytes&) {}, {"/ROM:SETZRU.EXE", "/X"},
         "The ROM file C:\\SETZRU.EXE ends in a package trailer"},
        {"a record as the ROM file", [](Bytes&) {}, {"/ROM:ID.BIN"},
         "The ROM file C:\\ID.BIN has only 64 bytes: a firmware image has at least 65536!"},
        {"DOSROM itself, with forward slashes", [](Bytes&) {}, {"/ROM:C:/DOSROM", "/X"},
         "The ROM file C:/DOSROM is the DOSROM file itself"},
        {"a mistyped /NR", [](Bytes&) {}, {"/NRR"},
         "Unknown option /NRR: nothing was done. SETZRU /? lists the options."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes package = good;
        c.damage(package);
        WriteBytes(board.c / "SETZRU.EXE", package);
        WriteBytes(board.c / "DOSROM", earlier);
        RunResult r = Sim(Join(Join(board.Base("C:\\SETZRU.EXE"), {"--record", board.Record(), "/NR"}), c.args));
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_NE(r.out.find(c.words), std::string::npos) << r.Describe();
        EXPECT_NE(r.err.find("exit code 1; 0 SMIs"), std::string::npos) << r.Describe();
        EXPECT_EQ(ReadBytes(board.c / "DOSROM"), earlier);
        EXPECT_EQ(ReadBytes(board.c / "SETZRU.EXE"), package);
    }
}

// A package whose trailer is damaged must not be staged. The tool says so
// before the run and, after it, whether the program refused it or staged it
// all the same.
TEST(SetzruSim, SaysSoWhenThePackagesTrailerIsDamaged) {
    Board board("", 3000, "64K");
    const Bytes good = board.package;
    const size_t n = good.size();
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* words;  // nullptr: a sound trailer
    } cases[] = {
        {"sound", [](Bytes&) {}, nullptr},
        {"checksum", [&](Bytes& b) { b[n - 1] ^= 0x55; }, "bad checksum"},
        {"cut inside the image", [&](Bytes& b) { b.resize(n - 1000); }, "no trailer"},
        {"junk appended", [](Bytes& b) { b.insert(b.end(), 100, 0x41); }, "followed by 100 bytes"},
        {"trailer lost", [&](Bytes& b) { b.resize(n - 32); }, "no trailer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes package = good;
        c.damage(package);
        WriteBytes(board.c / "SETZRU.EXE", package);
        fs::remove(board.c / "DOSROM");
        RunResult r = Sim(Join(board.Base("C:\\SETZRU.EXE"), {"--record", board.Record(), "/NR"}));
        Json j = board.Report();
        if (!c.words) {
            EXPECT_EQ(r.exitCode, 0) << r.Describe();
            EXPECT_EQ(j["packageTrailerProblems"].size(), 0u);
            EXPECT_EQ(r.err.find("trailer"), std::string::npos) << r.Describe();
            continue;
        }
        EXPECT_NE(r.err.find(std::string("note: the package's trailer is damaged: ")), std::string::npos)
            << r.Describe();
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.Describe();
        ASSERT_GE(j["packageTrailerProblems"].size(), 1u);
        EXPECT_NE(j["packageTrailerProblems"][0].get<std::string>().find(c.words), std::string::npos);
        // Whichever the program did, the closing remark says it truly.
        const bool staged = j["variables"].size() == 1;
        EXPECT_EQ(r.err.find("WARNING: the program staged a package whose trailer is damaged") != std::string::npos,
                  staged)
            << r.Describe();
        EXPECT_EQ(r.err.find("the program refused the package with the damaged trailer") != std::string::npos, !staged)
            << r.Describe();
        EXPECT_EQ(r.exitCode, staged ? 0 : 1) << r.Describe();
    }
    // A "/ROM:" run stages another file: the program's trailer is not its concern.
    WriteBytes(board.c / "SETZRU.EXE", Bytes(good.begin(), good.end() - 32));
    fs::copy_file(board.dir / "FIRMWARE.BIN", board.c / "NEW.ROM");
    RunResult rom = Sim(Join(board.Base("C:\\SETZRU.EXE"), {"--record", board.Record(), "/ROM:NEW.ROM", "/NR"}));
    EXPECT_EQ(rom.err.find("trailer"), std::string::npos) << rom.Describe();
}

TEST(SetzruSim, ReportHoldsOutputThatIsNotUtf8) {
    Board board("", 3000, "64K");
    // A "/ROM:" name typed in a DOS code page comes back in PackFilePath=.
    RunResult r = Sim(Join(board.Base("C:\\SETZRU.EXE"), {"--record", board.Record(), "/ROM:CAF\xC9.ROM"}));
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_NE(r.out.find("PackFilePath=C:\\CAF\xC9.ROM"), std::string::npos) << r.out;
    Json j = board.Report();
    EXPECT_EQ(j["exitCode"], 1);
    EXPECT_NE(j["stdout"].get<std::string>().find("Cannot get the correct path!"), std::string::npos);
}

TEST(SetzruSim, DriveCDefaultsToTheCurrentDirectory) {
    Board board("", 3000, "64K");
    RunResult r = Sim({"--record", board.Record(), "/NR"}, board.c);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_TRUE(fs::exists(board.c / "DOSROM"));
}

}  // namespace

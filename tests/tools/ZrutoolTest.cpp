// zrutool through its command line: records, images, packing byte for byte
// against the package layout, the refusals, and inspect's verdicts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <numeric>

#include "generated/Version.h"
#include "tests/support/ZrutoolSupport.h"
#include "tools/common/JsonOutput.h"

namespace {

using namespace tooltest;
using Json = nlohmann::json;

// The example record: DEMO-BOARD, T1.07B, 2021/06/09, tag XY123, accepts
// updates from 1.05.
const Bytes kExampleRecord = fixtures::IdRecord();

const std::vector<std::string> kExampleArgs = {"--model",    "DEMO-BOARD", "--version", "T1.07B", "--date",
                                               "2021/06/09", "--min",      "1.05",      "--tag",  "XY123"};

std::vector<std::string> Args(std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

Json InspectJson(const std::string& file, int* exitCode = nullptr) {
    RunResult r = Zrutool({"inspect", "--json", file});
    if (exitCode) *exitCode = r.exitCode;
    return Json::parse(r.out);
}

bool HasProblem(const Json& report, const std::string& words) {
    for (const auto& p : report["problems"])
        if (p.get<std::string>().find(words) != std::string::npos) return true;
    return false;
}

TEST(ZrutoolRecord, ExampleRecordComesOutByteForByteAndReadsBack) {
    ScratchDir dir;
    RunResult r = Zrutool(Args({"record"}, Args(kExampleArgs, {"-o", dir / "ID.BIN"})));
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(ReadBytes(dir / "ID.BIN"), kExampleRecord);

    int code = -1;
    Json j = InspectJson(dir / "ID.BIN", &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(j["kind"], "identification-record");
    const Json& rec = j["records"].at(0);
    EXPECT_EQ(rec["valid"], true);
    EXPECT_EQ(rec["modelName"], "DEMO-BOARD");
    EXPECT_EQ(rec["versionText"], "T1.07B");
    EXPECT_EQ(rec["dateText"], "2021/06/09");
    EXPECT_EQ(rec["tag"], "XY123");
    EXPECT_EQ(rec["curBIOSMinMajor"], 1);
    EXPECT_EQ(rec["curBIOSMinMinor"], 5);
    EXPECT_EQ(rec["checkSum"], 0x73);
}

TEST(ZrutoolRecord, VersionWithoutRevisionAndThreeDigitMinorReadBack) {
    struct Case {
        const char* version;
        uint8_t phase, major, minor, revision;
    } cases[] = {{"T1.07", 'T', 1, 7, '0'}, {"R12.123", 'R', 12, 123, '0'}, {"X0.00Z", 'X', 0, 0, 'Z'}};
    for (const Case& c : cases) {
        ScratchDir dir;
        RunResult r = Zrutool({"record", "--model", "M", "--version", c.version, "--date", "2000/01/01", "--min",
                               "0.00", "-o", dir / "R"});
        ASSERT_EQ(r.exitCode, 0) << c.version << r.Describe();
        Bytes b = ReadBytes(dir / "R");
        ASSERT_EQ(b.size(), 64u);
        EXPECT_EQ(b[42], c.phase) << c.version;
        EXPECT_EQ(b[43], c.major) << c.version;
        EXPECT_EQ(b[44], c.minor) << c.version;
        EXPECT_EQ(b[45], c.revision) << c.version;
        EXPECT_EQ(std::accumulate(b.begin(), b.end(), 0u) % 256, 0u) << c.version;
        EXPECT_EQ(InspectJson(dir / "R")["records"][0]["versionText"], c.version);
    }
}

TEST(ZrutoolRecord, RefusesTextsThatDoNotFitAndWritesNothing) {
    struct Case {
        std::vector<std::string> change;  // option, value
        const char* words;
    } cases[] = {
        {{"--version", "T1.7B"}, "read back as T1.07B"},
        {{"--version", "T256.07B"}, "does not fit"},
        {{"--version", "1.07B"}, "not of the form"},
        {{"--version", "T1.07BB"}, "not of the form"},
        {{"--date", "2021/6/9"}, "read back as 2021/06/09"},
        {{"--date", "2021/13/01"}, "not a calendar date"},
        {{"--date", "2021/02/29"}, "not a calendar date"},
        {{"--date", "65536/01/01"}, "does not fit"},
        {{"--date", "09.06.2021"}, "not of the form"},
        {{"--model", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"}, "at most 32"},
        {{"--model", ""}, "empty"},
        {{"--tag", "XY1234"}, "holds 5"},
        {{"--min", "1.256"}, "does not fit"},
        {{"--min", "1.5"}, "read back as 1.05"},
        {{"--min", "1"}, "not of the form"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        std::vector<std::string> args = kExampleArgs;
        for (size_t i = 0; i < args.size(); i += 2)
            if (args[i] == c.change[0]) args[i + 1] = c.change[1];
        RunResult r = Zrutool(Args({"record"}, Args(args, {"-o", dir / "ID.BIN"})));
        EXPECT_EQ(r.exitCode, 1) << c.change[1] << r.Describe();
        EXPECT_NE(r.err.find(c.words), std::string::npos) << c.change[1] << r.Describe();
        EXPECT_FALSE(fs::exists(dir / "ID.BIN")) << c.change[1];
    }
}

TEST(ZrutoolRecord, ModelOfExactly32CharactersFillsTheField) {
    ScratchDir dir;
    const std::string model = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    RunResult r = Zrutool(Args({"record"}, {"--model", model, "--version", "T1.07B", "--date", "2021/06/09", "--min",
                                            "1.05", "-o", dir / "ID.BIN"}));
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    Bytes b = ReadBytes(dir / "ID.BIN");
    EXPECT_EQ(std::string(b.begin() + 10, b.begin() + 42), model);
    EXPECT_EQ(InspectJson(dir / "ID.BIN")["records"][0]["modelName"], model);
}

TEST(ZrutoolImage, HoldsTheRecordNearTheEndAndNoOtherSignature) {
    ScratchDir dir;
    WriteBytes(dir / "ID.BIN", kExampleRecord);
    RunResult r = Zrutool({"image", "--record", dir / "ID.BIN", "--size", "1M", "-o", dir / "FW.BIN"});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    Bytes image = ReadBytes(dir / "FW.BIN");
    ASSERT_EQ(image.size(), 1u << 20);
    // 0xF5000 when the image's last MiB is mapped below 1 MiB.
    EXPECT_TRUE(std::equal(kExampleRecord.begin(), kExampleRecord.end(), image.begin() + 0xF5000));
    EXPECT_EQ(std::count(image.begin(), image.end(), (uint8_t)'$'), 2);  // the record's two
    // The same inputs give the same image.
    ASSERT_EQ(Zrutool({"image", "--record", dir / "ID.BIN", "--size", "1M", "-o", dir / "FW2.BIN"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(dir / "FW2.BIN"), image);
}

TEST(ZrutoolImage, RefusesABadRecordAndSizesThatDoNotHoldIt) {
    ScratchDir dir;
    Bytes bad = kExampleRecord;
    bad[20] ^= 1;
    WriteBytes(dir / "BAD.BIN", bad);
    WriteBytes(dir / "ID.BIN", kExampleRecord);
    struct Case {
        std::vector<std::string> args;
        const char* words;
    } cases[] = {
        {{"--record", dir / "BAD.BIN", "--size", "1M"}, "bad checksum"},
        {{"--record", dir / "ID.BIN", "--size", "4K"}, "outside 64 KiB"},
        {{"--record", dir / "ID.BIN", "--size", "64K", "--at", "65500"}, "no room"},
    };
    for (const Case& c : cases) {
        RunResult r = Zrutool(Args(Args({"image"}, c.args), {"-o", dir / "OUT.BIN"}));
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.Describe();
        EXPECT_FALSE(fs::exists(dir / "OUT.BIN"));
    }
}

// The package layout, checked against the bytes the layout fixes rather
// than against zrutool's own records.
struct PackCase {
    uint32_t exeLength;
    size_t recordAt;
    uint32_t imageSize;
    std::vector<std::string> nameArgs;
    std::string imageName;
    std::string romName;
};

void CheckPack(const PackCase& c) {
    ScratchDir dir;
    Bytes exe = fixtures::Executable(c.exeLength, c.recordAt);
    WriteBytes(dir / "SETZRU.EXE", exe);
    WriteBytes(dir / "ID.BIN", kExampleRecord);
    ASSERT_EQ(Zrutool(
                  {"image", "--record", dir / "ID.BIN", "--size", std::to_string(c.imageSize), "-o", dir / c.imageName})
                  .exitCode,
              0);
    Bytes image = ReadBytes(dir / c.imageName);
    RunResult r =
        Zrutool(Args({"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / c.imageName, "-o", dir / "PACKAGE.EXE"},
                     c.nameArgs));
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    Bytes pkg = ReadBytes(dir / "PACKAGE.EXE");

    const uint32_t e = c.exeLength, offset = e + 25;
    ASSERT_EQ(pkg.size(), (size_t)e + 25 + image.size() + 32);
    // The executable, unchanged but for the record's Offset and RomName.
    Bytes expectExe = exe;
    PutLe32(expectExe, c.recordAt + 8, offset);
    PutText(expectExe, c.recordAt + 12, c.romName);
    EXPECT_TRUE(std::equal(expectExe.begin(), expectExe.end(), pkg.begin()));
    // The marker, the image, the trailer.
    Bytes marker(25, 0);
    PutText(marker, 0, "$OFFSET$");
    EXPECT_TRUE(std::equal(marker.begin(), marker.end(), pkg.begin() + e));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), pkg.begin() + offset));
    Bytes trailer(pkg.end() - 32, pkg.end());
    EXPECT_EQ(std::string(trailer.begin(), trailer.begin() + 8), "#OvnZR12");
    EXPECT_EQ(trailer[8], 0x01);
    EXPECT_EQ(trailer[9], 0x20);
    EXPECT_EQ(Le32(trailer, 10), offset);
    EXPECT_TRUE(std::all_of(trailer.begin() + 14, trailer.begin() + 31, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(trailer[31], std::accumulate(trailer.begin(), trailer.begin() + 31, 0u) % 256);

    int code = -1;
    Json j = InspectJson(dir / "PACKAGE.EXE", &code);
    EXPECT_EQ(code, 0) << j.dump(2);
    EXPECT_EQ(j["kind"], "update-package");
    EXPECT_EQ(j["placeOffset"]["romName"], c.romName);
    EXPECT_EQ(j["image"]["offset"], offset);
    EXPECT_EQ(j["image"]["size"], image.size());
}

TEST(ZrutoolPack, ExecutableOf103504BytesAnd8MiBImage) {
    ScratchDir dir;
    Bytes exe = fixtures::Executable(103504, 0x1A2B);
    ASSERT_EQ(exe[2] | (exe[3] << 8), 80);   // bytes in the last page
    ASSERT_EQ(exe[4] | (exe[5] << 8), 203);  // pages
    WriteBytes(dir / "SETZRU.EXE", exe);
    WriteBytes(dir / "ID.BIN", kExampleRecord);
    ASSERT_EQ(Zrutool({"image", "--record", dir / "ID.BIN", "--size", "8M", "-o", dir / "FIRMWARE.BIN"}).exitCode, 0);
    RunResult r =
        Zrutool({"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "FIRMWARE.BIN", "-o", dir / "PACKAGE.EXE"});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    Bytes pkg = ReadBytes(dir / "PACKAGE.EXE");
    EXPECT_EQ(pkg.size(), 8492169u);
    EXPECT_EQ(Le32(pkg, 0x1A2B + 8), 103529u);
    EXPECT_EQ(Le32(pkg, 8492169 - 32 + 10), 103529u);
    EXPECT_EQ(std::string(pkg.begin() + 0x1A2B + 12, pkg.begin() + 0x1A2B + 24), "FIRMWARE.BIN");
    // "#OvnZR12" 01 20 69 94 01 00 and zeros: a plain sum of 900, low byte 0x84.
    EXPECT_EQ(pkg.back(), 0x84);
}

TEST(ZrutoolPack, LayoutByteForByte) {
    const PackCase cases[] = {
        // E not a multiple of 512; default RomName, the image's name upper-cased.
        {2000, 100, 65536, {}, "demo.rom", "DEMO.ROM"},
        // E a multiple of 512 (0 bytes in the last page means a full page).
        {4096, 4096 - 24, 65536, {}, "FIRMWARE.BIN", "FIRMWARE.BIN"},
        // A long image name is cut to 12.
        {1500, 40, 65536, {}, "firmware-long-name.bin", "FIRMWARE-LON"},
        // An explicit name is kept as given.
        {1500, 40, 65536, {"--name", "Board_v2"}, "x.bin", "Board_v2"},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.imageName);
        CheckPack(c);
    }
}

TEST(ZrutoolPack, PackageGivenAsExecutableIsRepackedFromItsProgramPart) {
    ScratchDir dir;
    WriteBytes(dir / "SETZRU.EXE", fixtures::Executable(3000, 500));
    WriteBytes(dir / "ID.BIN", kExampleRecord);
    ASSERT_EQ(Zrutool({"image", "--record", dir / "ID.BIN", "--size", "64K", "-o", dir / "A.BIN"}).exitCode, 0);
    ASSERT_EQ(Zrutool({"image", "--record", dir / "ID.BIN", "--size", "128K", "-o", dir / "B.BIN"}).exitCode, 0);
    ASSERT_EQ(Zrutool({"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "A.BIN", "-o", dir / "P1.EXE"}).exitCode,
              0);
    ASSERT_EQ(Zrutool({"pack", "--exe", dir / "P1.EXE", "--image", dir / "B.BIN", "-o", dir / "P2.EXE"}).exitCode, 0);
    ASSERT_EQ(Zrutool({"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "B.BIN", "-o", dir / "P3.EXE"}).exitCode,
              0);
    EXPECT_EQ(ReadBytes(dir / "P2.EXE"), ReadBytes(dir / "P3.EXE"));
}

TEST(ZrutoolPack, RefusesExecutablesTheProgramCouldNotFindItsRecordInAndLeavesTheOutputAlone) {
    struct Case {
        const char* what;
        Bytes exe;
        const char* words;
    };
    std::vector<Case> cases;
    cases.push_back({"no record", fixtures::Executable(2000, 5000), "no \"$OFFSET$\""});
    {
        Bytes exe = fixtures::Executable(2000, 5000);
        PutText(exe, 1990, "$OFFSET$");  // its 24 bytes would run past E
        cases.push_back({"record past E", exe, "not a whole 24-byte record"});
    }
    {
        Bytes exe = fixtures::Executable(2000, 600);
        exe[600 - 5] = '$';
        cases.push_back({"$ 5 bytes before", exe, "hides the record"});
    }
    {
        Bytes exe = fixtures::Executable(2000, 600);
        exe[600 - 23] = '$';
        cases.push_back({"$ 23 bytes before", exe, "hides the record"});
    }
    {
        Bytes exe = fixtures::Executable(2000, 600);
        exe[0] = 'X';
        cases.push_back({"no MZ", exe, "not a DOS executable"});
    }
    {
        Bytes exe = fixtures::Executable(2000, 600);
        exe.resize(1900);  // header still says 2000
        cases.push_back({"shorter than its header", exe, "states 2000 bytes"});
    }
    {
        // Packing cuts the file to E: a record past E is not the program's.
        Bytes exe = fixtures::Executable(2000, 5000);
        exe.resize(2100);
        PutText(exe, 2010, "$OFFSET$");
        cases.push_back({"record only after E", exe, "no \"$OFFSET$\""});
    }
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteBytes(dir / "SETZRU.EXE", c.exe);
        WriteBytes(dir / "FW.BIN", kExampleRecord);
        const Bytes before = {'o', 'l', 'd'};
        WriteBytes(dir / "PACKAGE.EXE", before);
        RunResult r =
            Zrutool({"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "FW.BIN", "-o", dir / "PACKAGE.EXE"});
        EXPECT_EQ(r.exitCode, 1) << c.what << r.Describe();
        EXPECT_NE(r.err.find(c.words), std::string::npos) << c.what << r.Describe();
        EXPECT_EQ(ReadBytes(dir / "PACKAGE.EXE"), before) << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 3) << c.what;
    }
}

TEST(ZrutoolPack, DollarJustOutsideThe23BytesIsAccepted) {
    ScratchDir dir;
    Bytes exe = fixtures::Executable(2000, 600);
    exe[600 - 24] = '$';
    WriteBytes(dir / "SETZRU.EXE", exe);
    WriteBytes(dir / "ID.BIN", kExampleRecord);
    ASSERT_EQ(Zrutool({"image", "--record", dir / "ID.BIN", "--size", "64K", "-o", dir / "FW.BIN"}).exitCode, 0);
    RunResult r = Zrutool({"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "FW.BIN", "-o", dir / "P.EXE"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(Le32(ReadBytes(dir / "P.EXE"), 608), 2025u);
}

TEST(ZrutoolPack, RefusesARomNameLongerThan12) {
    ScratchDir dir;
    WriteBytes(dir / "SETZRU.EXE", fixtures::Executable(2000, 600));
    WriteBytes(dir / "FW.BIN", kExampleRecord);
    RunResult r = Zrutool({"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "FW.BIN", "--name", "THIRTEEN.CHRS",
                           "-o", dir / "P.EXE"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("at most 12"), std::string::npos) << r.Describe();
    EXPECT_FALSE(fs::exists(dir / "P.EXE"));
}

// A 64 KiB image whose record (the example's unless given) sits at 0x5000.
Bytes DemoImage(const ScratchDir& dir, const Bytes& record = kExampleRecord) {
    WriteBytes(dir / "REC.TMP", record);
    EXPECT_EQ(Zrutool({"image", "--record", dir / "REC.TMP", "--size", "64K", "-o", dir / "IMG.TMP"}).exitCode, 0);
    Bytes image = ReadBytes(dir / "IMG.TMP");
    fs::remove(dir / "REC.TMP");
    fs::remove(dir / "IMG.TMP");
    return image;
}

TEST(ZrutoolPack, RefusesPackagesThatCannotWorkUnlessForced) {
    ScratchDir dir;
    WriteBytes(dir / "SETZRU.EXE", fixtures::Executable(2000, 600));
    const Bytes good = DemoImage(dir);
    const Bytes otherRecord = fixtures::IdRecord({.model = "OTHER-BOARD"});
    Bytes twoModels = good;
    std::copy(otherRecord.begin(), otherRecord.end(), twoModels.begin() + 0x100);
    Bytes noRecord = good;
    noRecord[0x5000] = 'X';
    WriteBytes(dir / "GOOD.BIN", good);
    ASSERT_EQ(
        Zrutool({"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "GOOD.BIN", "-o", dir / "PKG.EXE"}).exitCode, 0);
    struct Case {
        const char* what;
        Bytes image;
        const char* words;
    } cases[] = {
        {"empty image", {}, "the image is empty"},
        {"text file", {'h', 'e', 'l', 'l', 'o', '\n'}, "no valid identification record"},
        {"64-byte image", kExampleRecord, "only 64 bytes"},
        {"no valid record", noRecord, "no valid identification record"},
        {"a package as the image", ReadBytes(dir / "PKG.EXE"), "itself an update package"},
        {"the program as the image", fixtures::Executable(70000, 600), "DOS executable holding"},
        {"two models", twoModels, "records of two models: \"OTHER-BOARD\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(dir / "FW.BIN", c.image);
        const Bytes before = {'o', 'l', 'd'};
        WriteBytes(dir / "OUT.EXE", before);
        const std::vector<std::string> args = {"pack",         "--exe", dir / "SETZRU.EXE", "--image",
                                               dir / "FW.BIN", "-o",    dir / "OUT.EXE"};
        RunResult r = Zrutool(args);
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.Describe();
        EXPECT_NE(r.err.find("--force"), std::string::npos) << r.Describe();
        EXPECT_EQ(ReadBytes(dir / "OUT.EXE"), before);
        EXPECT_EQ(EntryCount(dir.Path()), 5u) << "a temporary file was left";

        // --force writes it and says what it overrides; inspect still finds it.
        RunResult forced = Zrutool(Args(args, {"--force"}));
        EXPECT_EQ(forced.exitCode, 0) << forced.Describe();
        EXPECT_NE(forced.err.find("--force: writing the package although"), std::string::npos) << forced.Describe();
        EXPECT_NE(forced.err.find(c.words), std::string::npos) << forced.Describe();
        EXPECT_EQ(ReadBytes(dir / "OUT.EXE").size(), 2000 + 25 + c.image.size() + 32);
        int code = -1;
        Json j = InspectJson(dir / "OUT.EXE", &code);
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(HasProblem(j, c.words)) << j["problems"].dump(2);
    }
}

TEST(ZrutoolPack, AnImageThatIsNotAFileOfKnownSizeIsRefused) {
    ScratchDir dir;
    WriteBytes(dir / "SETZRU.EXE", fixtures::Executable(2000, 600));
    for (const char* image : {"/dev/zero", "/dev/null"}) {
        RunResult r = Zrutool({"pack", "--exe", dir / "SETZRU.EXE", "--image", image, "-o", dir / "OUT.EXE"});
        EXPECT_EQ(r.exitCode, 2) << r.Describe();
        EXPECT_NE(r.err.find("is a character device, not a regular file"), std::string::npos) << r.Describe();
        EXPECT_FALSE(fs::exists(dir / "OUT.EXE"));
    }
}

TEST(ZrutoolLargeFiles, OverFourGiBIsRefusedFromItsSizeBeforeReading) {
    // Sparse files: nothing of them is on the disk, and nothing is read.
    ScratchDir dir;
    WriteBytes(dir / "SETZRU.EXE", fixtures::Executable(2000, 600));
    for (uint64_t size : {0x100000000ull, 0x140000000ull}) {
        SCOPED_TRACE(size);
        { std::ofstream(dir / "BIG.BIN"); }
        fs::resize_file(dir / "BIG.BIN", size);
        const std::string words = "has " + std::to_string(size) + " bytes, more than the 4294967295";
        RunResult inspect = Zrutool({"inspect", dir / "BIG.BIN"});
        EXPECT_EQ(inspect.exitCode, 2) << inspect.Describe();
        EXPECT_NE(inspect.err.find(words), std::string::npos) << inspect.Describe();
        RunResult pack =
            Zrutool({"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "BIG.BIN", "-o", dir / "P.EXE"});
        EXPECT_EQ(pack.exitCode, 2) << pack.Describe();
        EXPECT_NE(pack.err.find(words), std::string::npos) << pack.Describe();
        EXPECT_FALSE(fs::exists(dir / "P.EXE"));
    }
    // An image that fits but makes the package pass 4 GiB - 1.
    fs::resize_file(dir / "BIG.BIN", 0xFFFFFFFFull - 2000);
    RunResult pack = Zrutool({"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "BIG.BIN", "-o", dir / "P.EXE"});
    EXPECT_EQ(pack.exitCode, 1) << pack.Describe();
    EXPECT_NE(pack.err.find("more than 4 GiB - 1"), std::string::npos) << pack.Describe();
    EXPECT_FALSE(fs::exists(dir / "P.EXE"));
}

TEST(ZrutoolPack, TwoRecordsOfOneModelAreANoteNotAProblem) {
    ScratchDir dir;
    WriteBytes(dir / "SETZRU.EXE", fixtures::Executable(2000, 600));
    Bytes image = DemoImage(dir);
    Bytes lower = kExampleRecord;  // the same model in other letter case
    PutText(lower, 10, "demo-board");
    lower[63] = 0;
    lower[63] = (uint8_t)(0x100 - std::accumulate(lower.begin(), lower.end(), 0u) % 256);
    std::copy(lower.begin(), lower.end(), image.begin() + 0x100);
    WriteBytes(dir / "FW.BIN", image);
    RunResult r = Zrutool({"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "FW.BIN", "-o", dir / "OUT.EXE"});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    RunResult text = Zrutool({"inspect", dir / "OUT.EXE"});
    EXPECT_EQ(text.exitCode, 0) << text.Describe();
    EXPECT_NE(text.out.find("the records name one model"), std::string::npos) << text.out;
}

TEST(ZrutoolPack, WarnsOfNamesThatAreNotDos83) {
    ScratchDir dir;
    WriteBytes(dir / "BUILT.EXE", fixtures::Executable(2000, 600));
    WriteBytes(dir / "FIRMWARE.BIN", DemoImage(dir));
    WriteBytes(dir / "firmware-long.bin", DemoImage(dir));
    struct Case {
        std::string image, output;
        std::vector<std::string> more;
        const char* warning;  // nullptr: none
    } cases[] = {
        {"FIRMWARE.BIN", "SETZRU.EXE", {}, nullptr},
        {"FIRMWARE.BIN", "setzru.exe", {}, nullptr},
        {"firmware-long.bin", "SETZRU.EXE", {}, "RomName \"FIRMWARE-LON\" is not a DOS 8.3 name"},
        {"FIRMWARE.BIN", "SETZRU.EXE", {"--name", "A B.ROM"}, "DOS does not allow ' '"},
        {"FIRMWARE.BIN", "UPDATE-2021.EXE", {}, "output name \"UPDATE-2021.EXE\" is not a DOS 8.3 name"},
        {"FIRMWARE.BIN", "PKG.A.EXE", {}, "more than one dot"},
        {"FIRMWARE.BIN", "PACKAGE.BIN", {}, "does not end in .EXE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image + " " + c.output);
        RunResult r =
            Zrutool(Args({"pack", "--exe", dir / "BUILT.EXE", "--image", dir / c.image, "-o", dir / c.output}, c.more));
        EXPECT_EQ(r.exitCode, 0) << r.Describe();
        if (c.warning)
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.Describe();
        else
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.Describe();
        fs::remove(dir / c.output);
    }
}

// --- outputs ---------------------------------------------------------------

// Every command that writes, with its inputs in place in dir, writing to
// output.
std::vector<std::vector<std::string>> WritingCommands(const ScratchDir& dir, const std::string& output) {
    return {
        Args({"record"}, Args(kExampleArgs, {"-o", output})),
        {"image", "--record", dir / "ID.BIN", "--size", "64K", "-o", output},
        {"bios-area", "--record", dir / "ID.BIN", "-o", output},
        {"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "FW.BIN", "-o", output},
        {"record", "--extract", dir / "FW.BIN", "-o", output},
        {"medium", "--package", dir / "PKG.EXE", "--freedos", dir / "FREEDOS", "--size", "16M", "-o", output},
    };
}

void WriteCommandInputs(const ScratchDir& dir) {
    WriteBytes(dir / "ID.BIN", kExampleRecord);
    WriteBytes(dir / "SETZRU.EXE", fixtures::Executable(2000, 600));
    ASSERT_EQ(Zrutool({"image", "--record", dir / "ID.BIN", "--size", "64K", "-o", dir / "FW.BIN"}).exitCode, 0);
    ASSERT_EQ(Zrutool({"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "FW.BIN", "-o", dir / "PKG.EXE"}).exitCode,
              0);
    // Stand-ins for FreeDOS's files: medium only copies them.
    for (const char* name : {"KERNEL.SYS", "COMMAND.COM"}) WriteBytes(dir / (std::string("FREEDOS/") + name), Bytes(100, 0x90));
    WriteBytes(dir / "FREEDOS/BOOT16.BIN", Bytes(512, 0x90));
}

// A path that names a device or a pipe is refused before it is opened, by
// every input of both tools: a device such as /dev/zero or /dev/full would
// be read without end, and the open of a pipe without a writer would wait
// for ever. Standard input is the one stream, read up to a bound.
TEST(ToolInputs, DevicesAndPipesAreRefusedAndStandardInputHasABound) {
    ScratchDir dir;
    WriteCommandInputs(dir);
    const std::string fifo = dir / "FIFO";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const std::string out = dir / "OUT";
    const std::string driveC = "C=" + dir.Path().string();
    struct Input {
        std::string path;
        const char* words;
    } inputs[] = {
        {"/dev/zero", "is a character device, not a regular file"},
        {"/dev/full", "is a character device, not a regular file"},
        {fifo, "is a pipe, not a regular file"},
    };
    // Each command with its input in the place of "@".
    const std::vector<std::pair<const char*, std::vector<std::string>>> commands = {
        {"zrutool", {"inspect", "@"}},
        {"zrutool", {"inspect", "--json", "@"}},
        {"zrutool", {"pack", "--exe", "@", "--image", dir / "FW.BIN", "-o", out}},
        {"zrutool", {"pack", "--exe", dir / "SETZRU.EXE", "--image", "@", "-o", out}},
        {"zrutool", {"image", "--record", "@", "--size", "64K", "-o", out}},
        {"zrutool", {"bios-area", "--record", "@", "-o", out}},
        {"setzru-sim", {"--drive", driveC, "--record", "@", "/NR"}},
        {"setzru-sim", {"--drive", driveC, "--bios-area", "@", "/NR"}},
    };
    const size_t entries = EntryCount(dir.Path());
    for (const Input& input : inputs)
        for (const auto& [tool, pattern] : commands) {
            std::vector<std::string> args = pattern;
            std::replace(args.begin(), args.end(), std::string("@"), input.path);
            std::string shown = tool;
            for (const std::string& a : args) shown += " " + a;
            SCOPED_TRACE(shown);
            RunSetup setup;
            setup.timeoutSeconds = 30;
            RunResult r = tooltest::Run(ToolPath(tool), args, {}, setup);
            EXPECT_EQ(r.exitCode, 2) << r.Describe();
            EXPECT_NE(r.err.find(input.path + " " + input.words), std::string::npos) << r.Describe();
            EXPECT_EQ(EntryCount(dir.Path()), entries) << "an output or a temporary file was made";
        }

    struct Stream {
        std::vector<std::string> args;
        std::string stdinPath;
        int exitCode;
        std::string words;
    } streams[] = {
        // A stream held in memory has the bound of kMaxStreamSize.
        {{"inspect", "-"},
         "/dev/zero",
         2,
         "file on standard input holds more than the 268435456 bytes a stream may have"},
        {{"image", "--record", "-", "--size", "64K", "-o", out},
         "/dev/zero",
         2,
         "record on standard input holds more than the 65536 bytes it may have"},
        // pack maps its image: the size must be known before it is read.
        {{"pack", "--exe", dir / "SETZRU.EXE", "--image", "-", "-o", out},
         "/dev/zero",
         2,
         "image on standard input is a character device, not a regular file: its size must be known"},
        // Standard input that is a regular file, and an empty stream.
        {{"inspect", "-"}, dir / "ID.BIN", 0, "(standard input): identification record"},
        {{"pack", "--exe", "-", "--image", dir / "FW.BIN", "-o", out}, "/dev/null", 1, "no MZ header"},
    };
    for (const Stream& c : streams) {
        SCOPED_TRACE(c.args[0] + " < " + c.stdinPath);
        RunSetup setup;
        setup.stdinPath = c.stdinPath;
        setup.timeoutSeconds = 60;
        RunResult r = tooltest::Run(ToolPath("zrutool"), c.args, {}, setup);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
        EXPECT_NE((r.out + r.err).find(c.words), std::string::npos) << r.Describe();
        EXPECT_FALSE(fs::exists(out));
    }
}

// Names of the temporary files of pack -o NAME in dir (".NAME.XXXXXX").
std::vector<std::string> TemporaryFiles(const fs::path& dir, const std::string& name) {
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("." + name + ".", 0) == 0) found.push_back(e.path().string());
    return found;
}

// A signal that ends pack while it writes its package removes the
// temporary file beside the output, which is then neither written nor
// left half-written. The image is a sparse file of 2 GiB, so that the write
// lasts: the signal goes as soon as the temporary file is there.
TEST(ZrutoolPack, ASignalDuringTheWriteLeavesNoTemporaryFile) {
    ScratchDir dir;
    WriteBytes(dir / "SETZRU.EXE", fixtures::Executable(2000, 600));
    { std::ofstream(dir / "BIG.BIN"); }
    fs::resize_file(dir / "BIG.BIN", 0x80000000ull);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1}) {
        SCOPED_TRACE(strsignal(sig));
        bool seen = false;
        RunSetup setup;
        setup.timeoutSeconds = 60;
        setup.whileRunning = [&](pid_t pid) {
            for (int wait = 0; wait < 20000 && !seen; ++wait) {
                seen = !TemporaryFiles(dir.Path(), "OUT.EXE").empty();
                if (!seen) usleep(500);
            }
            kill(pid, sig);
        };
        RunResult r =
            tooltest::Run(ToolPath("zrutool"),
                          {"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "BIG.BIN", "-o", dir / "OUT.EXE"}, {},
                          setup);
        EXPECT_TRUE(seen) << "the temporary file never appeared";
        EXPECT_EQ(r.signal, sig) << r.Describe();
        EXPECT_EQ(TemporaryFiles(dir.Path(), "OUT.EXE"), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(dir / "OUT.EXE"));
    }
}

// pack -o - writes the package to a temporary file in TMPDIR, checks it and
// copies it to standard output. Standard output is a pipe here whose reader
// stops reading, so the tool waits in the copy; then it gets a signal, or
// the reader goes away (SIGPIPE). The temporary file is removed in every
// case; a signal the caller ignores (as nohup does SIGHUP) stays ignored.
TEST(ZrutoolPack, ASignalDuringTheCopyToStandardOutputLeavesNoTemporaryFile) {
    ScratchDir dir;
    WriteCommandInputs(dir);
    ASSERT_EQ(Zrutool({"image", "--record", dir / "ID.BIN", "--size", "1M", "-o", dir / "FW1M.BIN"}).exitCode, 0);
    const fs::path tmp = dir.Path() / "tmp";
    fs::create_directory(tmp);
    const std::string fifo = dir / "STDOUT";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    struct Case {
        int sig;        // sent, or SIGPIPE: the reader closes its end
        bool ignored;   // the caller ignores it
        int signalled;  // what ends the tool, or 0
        int exitCode;   // when no signal ends it
        const char* words;
    } cases[] = {
        {SIGTERM, false, SIGTERM, -1, ""},
        {SIGHUP, false, SIGHUP, -1, ""},
        {SIGALRM, false, SIGALRM, -1, ""},
        {SIGPIPE, false, SIGPIPE, -1, ""},
        {SIGPIPE, true, 0, 2, "cannot write standard output: Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.ignored ? ", ignored" : ""));
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        bool copying = false;
        RunSetup setup;
        setup.stdoutPath = fifo;
        setup.timeoutSeconds = 60;
        setup.environment = {{"TMPDIR", tmp.string()}};
        if (c.ignored) setup.ignoredSignals = {c.sig};
        setup.whileRunning = [&](pid_t pid) {
            // The first bytes in the pipe: the copy has begun, and stops
            // when the pipe is full.
            struct pollfd p = {reader, POLLIN, 0};
            copying = poll(&p, 1, 30000) == 1 && (p.revents & POLLIN) != 0;
            if (c.sig == SIGPIPE) {
                close(reader);
                reader = -1;
            } else {
                kill(pid, c.sig);
            }
        };
        RunResult r =
            tooltest::Run(ToolPath("zrutool"),
                          {"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "FW1M.BIN", "-o", "-"}, {}, setup);
        if (reader >= 0) close(reader);
        EXPECT_TRUE(copying) << "nothing came on standard output";
        EXPECT_EQ(r.signal, c.signalled) << r.Describe();
        if (c.signalled == 0) {
            EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
            EXPECT_NE(r.err.find(c.words), std::string::npos) << r.Describe();
        }
        EXPECT_TRUE(fs::is_empty(tmp)) << "a temporary file was left in TMPDIR";
    }
}

TEST(ZrutoolOutput, WhatIsNotARegularFileIsLeftAloneByEveryCommand) {
    struct Kind {
        const char* what;
        std::function<bool(const std::string& path)> make;  // false: cannot be made here
        std::function<bool(const std::string& path)> intact;
        const char* words;
    } kinds[] = {
        {"symbolic link", [](const std::string& p) { return symlink("TARGET", p.c_str()) == 0; },
         [](const std::string& p) {
             return fs::is_symlink(p) && ReadText(fs::path(p).parent_path() / "TARGET") == "target";
         },
         "is a symbolic link"},
        {"dangling symbolic link", [](const std::string& p) { return symlink("NOWHERE", p.c_str()) == 0; },
         [](const std::string& p) { return fs::is_symlink(p) && !fs::exists(fs::path(p).parent_path() / "NOWHERE"); },
         "is a symbolic link"},
        {"directory", [](const std::string& p) { return fs::create_directory(p); },
         [](const std::string& p) { return fs::is_directory(p) && fs::is_empty(p); }, "is a directory"},
        {"pipe", [](const std::string& p) { return mkfifo(p.c_str(), 0666) == 0; },
         [](const std::string& p) { return fs::is_fifo(p); }, "is a pipe"},
        // The node of /dev/full, made in the scratch directory (needs root).
        {"character device", [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0; },
         [](const std::string& p) { return fs::is_character_file(p); }, "is a character device"},
    };
    for (const Kind& k : kinds) {
        ScratchDir dir;
        WriteCommandInputs(dir);
        WriteBytes(dir / "TARGET", Bytes{'t', 'a', 'r', 'g', 'e', 't'});
        const std::string out = dir / "OUT";
        if (!k.make(out)) {
            ADD_FAILURE() << "cannot make a " << k.what << " for the test";
            continue;
        }
        const size_t entries = EntryCount(dir.Path());
        for (const std::vector<std::string>& command : WritingCommands(dir, out)) {
            SCOPED_TRACE(std::string(k.what) + ", " + command[0]);
            RunResult r = Zrutool(command);
            EXPECT_EQ(r.exitCode, 2) << r.Describe();
            EXPECT_NE(r.err.find(k.words), std::string::npos) << r.Describe();
            EXPECT_TRUE(k.intact(out));
            EXPECT_EQ(EntryCount(dir.Path()), entries) << "a temporary file was left";
        }
    }
}

TEST(ZrutoolOutput, AnOutputThatNamesAnInputIsRefusedAndTheInputKept) {
    ScratchDir dir;
    WriteCommandInputs(dir);
    fs::create_hard_link(dir / "FW.BIN", dir / "LINKED.BIN");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        const char* words;
    } cases[] = {
        {{"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "FW.BIN", "-o", dir / "FW.BIN"},
         "FW.BIN",
         "is the image"},
        {{"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "FW.BIN", "-o", dir / "SETZRU.EXE"},
         "SETZRU.EXE",
         "is the executable"},
        // Another spelling of the same file, and a hard link to it.
        {{"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "FW.BIN", "-o", dir / "./FW.BIN"},
         "FW.BIN",
         "is the image"},
        {{"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "FW.BIN", "-o", dir / "LINKED.BIN"},
         "FW.BIN",
         "is the image"},
        {{"image", "--record", dir / "ID.BIN", "--size", "64K", "-o", dir / "ID.BIN"}, "ID.BIN", "is the record"},
        {{"bios-area", "--record", dir / "ID.BIN", "-o", dir / "ID.BIN"}, "ID.BIN", "is the record"},
        {{"record", "--extract", dir / "FW.BIN", "-o", dir / "FW.BIN"}, "FW.BIN", "is the image or dump"},
        {{"medium", "--package", dir / "PKG.EXE", "--freedos", dir / "FREEDOS", "-o", dir / "PKG.EXE"},
         "PKG.EXE",
         "is the package"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Bytes before = ReadBytes(dir / c.input);
        RunResult r = Zrutool(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.Describe();
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.Describe();
        EXPECT_EQ(ReadBytes(dir / c.input), before);
    }
    // The inputs (ID.BIN, SETZRU.EXE, FW.BIN, PKG.EXE, FREEDOS) and the link.
    EXPECT_EQ(EntryCount(dir.Path()), 6u);
}

// --- inspect -------------------------------------------------------------

// A small package and the other kinds of file, built by hand from the
// layouts.
struct Fixtures {
    ScratchDir dir;
    Bytes package, romDosRom, image, request, storedRequest;

    Fixtures() {
        WriteBytes(dir / "ID.BIN", kExampleRecord);
        WriteBytes(dir / "SETZRU.EXE", fixtures::Executable(2000, 600));
        Zrutool({"image", "--record", dir / "ID.BIN", "--size", "64K", "-o", dir / "FW.BIN"});
        Zrutool({"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "FW.BIN", "-o", dir / "PACKAGE.EXE"});
        package = ReadBytes(dir / "PACKAGE.EXE");
        image = ReadBytes(dir / "FW.BIN");

        // DOSROM made from a "/ROM:" file: header record with Offset 24, the
        // file, the trailer with Offset 24.
        romDosRom = fixtures::WrappedRom(fixtures::PlaceOffset(24, "FIRMWARE.BIN"), image);

        // The request for C:\TOOLS\SETZRU.EXE with no options.
        request = {0x02, 0x00, 0x00, 0x23, 0x69, 0x94, 0x01, 0x00, 0x00, 0x5C, 0x00, 0x54,
                   0x00, 0x4F, 0x00, 0x4F, 0x00, 0x4C, 0x00, 0x53, 0x00, 0x5C, 0x00, 0x44,
                   0x00, 0x4F, 0x00, 0x53, 0x00, 0x52, 0x00, 0x4F, 0x00, 0x4D, 0x00};
        storedRequest = {0x07, 0x00, 0x00, 0x00};
        storedRequest.insert(storedRequest.end(), request.begin(), request.end());
    }
};

TEST(ZrutoolInspect, TellsEachKindOfFileAndDecodesIt) {
    Fixtures f;
    struct Case {
        std::string name;
        Bytes data;
        const char* kind;
    } cases[] = {
        {"PACKAGE.EXE", f.package, "update-package"},
        {"DOSROM", f.package, "dosrom-from-package"},
        {"ROM/DOSROM", f.romDosRom, "dosrom-from-rom-file"},
        {"FW.BIN", f.image, "firmware-image"},
        {"ID.BIN", kExampleRecord, "identification-record"},
        {"REQUEST.BIN", f.request, "flash-request"},
        {"OvnZRUtility-bbd1fc96-035d-41e6-a79c-7c5f9dac5108", f.storedRequest, "flash-request"},
        {"PLAIN.EXE", fixtures::Executable(2000, 600), "executable"},
    };
    for (const Case& c : cases) {
        WriteBytes(f.dir / c.name, c.data);
        int code = -1;
        Json j = InspectJson(f.dir / c.name, &code);
        EXPECT_EQ(j["kind"], c.kind) << c.name;
        EXPECT_EQ(code, 0) << c.name << j.dump(2);
        EXPECT_EQ(j["wellFormed"], true) << c.name;
        // One schema version and one key style for every kind.
        EXPECT_EQ(j["schemaVersion"], zru::kJsonSchemaVersion) << c.name;
        EXPECT_EQ(zru::KeysOutOfStyle(zru::Json::parse(j.dump())), std::vector<std::string>{}) << c.name;
    }

    Json pkg = InspectJson(f.dir / "PACKAGE.EXE");
    EXPECT_EQ(pkg["executable"]["length"], 2000);
    EXPECT_EQ(pkg["placeOffset"]["at"], 600);
    EXPECT_EQ(pkg["placeOffset"]["offset"], 2025);
    EXPECT_EQ(pkg["placeOffset"]["romName"], "FW.BIN");
    EXPECT_EQ(pkg["trailer"]["offset"], 2025);
    EXPECT_EQ(pkg["trailer"]["checkSumOk"], true);
    EXPECT_EQ(pkg["image"]["offset"], 2025);
    EXPECT_EQ(pkg["image"]["size"], 65536);
    ASSERT_EQ(pkg["records"].size(), 1u);
    EXPECT_EQ(pkg["records"][0]["at"], 2025 + 0x5000);
    EXPECT_EQ(pkg["records"][0]["versionText"], "T1.07B");

    Json rom = InspectJson(f.dir / "ROM/DOSROM");
    EXPECT_EQ(rom["placeOffset"]["offset"], 24);
    EXPECT_EQ(rom["trailer"]["checkSum"], 0x9E);
    EXPECT_EQ(rom["image"]["size"], 65536);

    for (const char* name : {"REQUEST.BIN", "OvnZRUtility-bbd1fc96-035d-41e6-a79c-7c5f9dac5108"}) {
        Json req = InspectJson(f.dir / name)["request"];
        EXPECT_EQ(req["type"], 2) << name;
        EXPECT_EQ(req["flags"], 0) << name;
        EXPECT_EQ(req["size"], 35) << name;
        EXPECT_EQ(req["imageOffset"], 103529) << name;
        EXPECT_EQ(req["path"], "\\TOOLS\\DOSROM") << name;
    }
    EXPECT_EQ(InspectJson(f.dir / "OvnZRUtility-bbd1fc96-035d-41e6-a79c-7c5f9dac5108")["request"]["attributes"], 7);

    // The text form says the same.
    RunResult text = Zrutool({"inspect", f.dir / "PACKAGE.EXE"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("update package"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Offset 2025"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("T1.07B"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("well formed"), std::string::npos) << text.out;
}

TEST(ZrutoolInspect, ShowsTheBannerOfTheProgramAPackageCarries) {
    ScratchDir dir;
    WriteBytes(dir / "FW.BIN", DemoImage(dir));
    fs::create_directories(dir.Path() / "C");
    ASSERT_EQ(Zrutool({"pack", "--exe", ToolPath("SETZRU.EXE").string(), "--image", dir / "FW.BIN", "-o",
                       dir / "C/SETZRU.EXE"})
                  .exitCode,
              0);
    Json j = InspectJson(dir / "C/SETZRU.EXE");
    EXPECT_EQ(j["programBanner"], SETZRU_PROGRAM_BANNER);
    RunResult text = Zrutool({"inspect", dir / "C/SETZRU.EXE"});
    EXPECT_NE(text.out.find(std::string("program       banner \"") + SETZRU_PROGRAM_BANNER + "\""), std::string::npos)
        << text.out;
    // The same banner the staging code shows when it runs.
    WriteBytes(dir / "ID.BIN", kExampleRecord);
    RunResult run = tooltest::Run(ToolPath("setzru-sim"),
                                  {"--drive", "C=" + (dir.Path() / "C").string(), "--record", dir / "ID.BIN", "/NR"});
    EXPECT_EQ(run.out.rfind(SETZRU_PROGRAM_BANNER, 0), 0u) << run.Describe();
    // A program without one says so.
    WriteBytes(dir / "PLAIN.EXE", fixtures::Executable(2000, 600));
    EXPECT_TRUE(InspectJson(dir / "PLAIN.EXE")["programBanner"].is_null());
}

// The SHA-256 that inspect gives is sha256sum's, for sizes around the
// hash's 64-byte blocks and its 56-byte padding limit as well as for files.
TEST(ZrutoolInspect, GivesTheSha256ThatSha256sumGives) {
    ScratchDir dir;
    // Known answers: "" and "abc".
    WriteBytes(dir / "EMPTY", {});
    WriteBytes(dir / "ABC", {'a', 'b', 'c'});
    EXPECT_EQ(InspectJson(dir / "EMPTY")["sha256"], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(InspectJson(dir / "ABC")["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    for (size_t size : {1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000003u}) {
        SCOPED_TRACE(size);
        Bytes data(size);
        for (size_t i = 0; i < size; ++i) data[i] = (uint8_t)(i * 131 + (i >> 8));
        const std::string file = dir / ("F" + std::to_string(size));
        WriteBytes(file, data);
        RunResult sum = tooltest::Run("/usr/bin/sha256sum", {file});
        ASSERT_EQ(sum.exitCode, 0) << sum.Describe();
        const std::string expected = sum.out.substr(0, 64);
        EXPECT_EQ(InspectJson(file)["sha256"], expected);
        RunResult text = Zrutool({"inspect", file});
        EXPECT_NE(text.out.find("  sha256        " + expected + "\n"), std::string::npos) << text.out;
    }
}

// A well-formed update package carries its release manifest: what a board
// checks, the program's banner and the hash; a damaged package and the
// other kinds of file carry none.
TEST(ZrutoolInspect, AWellFormedPackageHasAReleaseManifest) {
    Fixtures f;
    Json j = InspectJson(f.dir / "PACKAGE.EXE");
    ASSERT_TRUE(j["manifest"].is_object()) << j.dump(2);
    EXPECT_EQ(j["manifest"]["modelName"], "DEMO-BOARD");
    EXPECT_EQ(j["manifest"]["versionText"], "T1.07B");
    EXPECT_EQ(j["manifest"]["acceptsUpdatesFrom"], "1.05");
    EXPECT_EQ(j["manifest"]["programBanner"], j["programBanner"]);
    EXPECT_EQ(j["manifest"]["sha256"], j["sha256"]);
    EXPECT_EQ(j["sha256"].get<std::string>().size(), 64u);

    // The last valid record of the image is the one a board goes by.
    Bytes image = f.image;
    fixtures::IdFields fields;
    fields.minor = 9;
    fields.revision = 'C';
    fields.minMinor = 7;
    Bytes newer = fixtures::IdRecord(fields);
    std::copy(newer.begin(), newer.end(), image.begin() + 0x8000);
    WriteBytes(f.dir / "TWO.BIN", image);
    ASSERT_EQ(Zrutool({"pack", "--exe", f.dir / "SETZRU.EXE", "--image", f.dir / "TWO.BIN", "-o", f.dir / "TWO.EXE"})
                  .exitCode,
              0);
    Json two = InspectJson(f.dir / "TWO.EXE");
    EXPECT_EQ(two["manifest"]["versionText"], "T1.09C");
    EXPECT_EQ(two["manifest"]["acceptsUpdatesFrom"], "1.07");

    Bytes damaged = f.package;
    damaged[damaged.size() - 1] ^= 1;
    WriteBytes(f.dir / "BAD.EXE", damaged);
    Json bad = InspectJson(f.dir / "BAD.EXE");
    EXPECT_TRUE(bad["manifest"].is_null()) << bad.dump(2);
    EXPECT_EQ(bad["sha256"].get<std::string>().size(), 64u);
    for (const char* name : {"FW.BIN", "ID.BIN"}) EXPECT_TRUE(InspectJson(f.dir / name)["manifest"].is_null()) << name;
}

// pack and record answer --json as inspect does: one document on standard
// output, in the one key style, with what was written.
TEST(ZrutoolJson, PackAndRecordSayWhatTheyWrote) {
    ScratchDir dir;
    RunResult record = Zrutool(Args(Args({"record"}, kExampleArgs), {"-o", dir / "ID.BIN", "--json"}));
    ASSERT_EQ(record.exitCode, 0) << record.Describe();
    Json r = Json::parse(record.out);
    EXPECT_EQ(r["schemaVersion"], zru::kJsonSchemaVersion);
    EXPECT_EQ(r["output"], dir / "ID.BIN");
    EXPECT_EQ(r["record"]["modelName"], "DEMO-BOARD");
    EXPECT_EQ(r["record"]["versionText"], "T1.07B");
    EXPECT_EQ(r["record"]["valid"], true);
    EXPECT_EQ(r["record"]["hex"], Json(InspectJson(dir / "ID.BIN")["records"][0]["hex"]));
    EXPECT_EQ(ReadBytes(dir / "ID.BIN"), kExampleRecord);

    WriteBytes(dir / "SETZRU.EXE", fixtures::Executable(2000, 600));
    WriteBytes(dir / "firmware-long.bin", DemoImage(dir));
    RunResult pack = Zrutool(
        {"pack", "--json", "--exe", dir / "SETZRU.EXE", "--image", dir / "firmware-long.bin", "-o", dir / "PKG.EXE"});
    ASSERT_EQ(pack.exitCode, 0) << pack.Describe();
    Json p = Json::parse(pack.out);
    Json inspected = InspectJson(dir / "PKG.EXE");
    EXPECT_EQ(p["schemaVersion"], zru::kJsonSchemaVersion);
    EXPECT_EQ(p["fileSize"], inspected["fileSize"]);
    EXPECT_EQ(p["executableLength"], 2000);
    EXPECT_EQ(p["imageOffset"], inspected["image"]["offset"]);
    EXPECT_EQ(p["imageSize"], inspected["image"]["size"]);
    EXPECT_EQ(p["romName"], "FIRMWARE-LON");
    ASSERT_EQ(p["warnings"].size(), 1u) << p.dump(2);
    EXPECT_NE(p["warnings"][0].get<std::string>().find("not a DOS 8.3 name"), std::string::npos);
    EXPECT_EQ(p["forcedProblems"].size(), 0u);

    // The running record taken out of an image: the same document.
    RunResult extract =
        Zrutool({"record", "--json", "--extract", dir / "firmware-long.bin", "-o", dir / "RUNNING.BIN"});
    ASSERT_EQ(extract.exitCode, 0) << extract.Describe();
    Json x = Json::parse(extract.out);
    EXPECT_EQ(x["output"], dir / "RUNNING.BIN");
    EXPECT_EQ(x["record"]["hex"], r["record"]["hex"]);

    // --force: the problems it wrote the package past.
    WriteBytes(dir / "EMPTY.BIN", {});
    RunResult forced = Zrutool(
        {"pack", "--json", "--force", "--exe", dir / "SETZRU.EXE", "--image", dir / "EMPTY.BIN", "-o", dir / "F.EXE"});
    ASSERT_EQ(forced.exitCode, 0) << forced.Describe();
    EXPECT_EQ(Json::parse(forced.out)["forcedProblems"], Json(InspectJson(dir / "F.EXE")["problems"]));

    // check's document keeps the same style.
    RunResult check = Zrutool({"check", "--json", dir / "PKG.EXE", "--record", dir / "ID.BIN"});
    EXPECT_EQ(Json::parse(check.out)["schemaVersion"], zru::kJsonSchemaVersion) << check.Describe();
    for (const RunResult& run : {record, pack, forced, extract, check})
        EXPECT_EQ(zru::KeysOutOfStyle(zru::Json::parse(run.out)), std::vector<std::string>{});

    // Standard output cannot carry both the file and the document; a refusal
    // is a document too.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* words;
    } cases[] = {
        {Args(Args({"record"}, kExampleArgs), {"-o", "-", "--json"}), 2, "would both write standard output"},
        {{"pack", "--json", "--exe", dir / "SETZRU.EXE", "--image", dir / "FW.BIN", "-o", "-"},
         2,
         "would both write standard output"},
        {{"pack", "--json", "--exe", dir / "SETZRU.EXE", "--image", dir / "EMPTY.BIN", "-o", dir / "G.EXE"},
         1,
         "the package would not work"},
        {{"record", "--json", "--model", "M", "--version", "T1.7B", "--date", "2021/06/09", "--min", "1.05", "-o",
          dir / "R.BIN"},
         1,
         "read back as T1.07B"},
    };
    for (const Case& c : cases) {
        RunResult run = Zrutool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.Describe();
        Json e = Json::parse(run.out);
        EXPECT_EQ(e["exitCode"], c.exitCode);
        EXPECT_NE(e["error"].get<std::string>().find(c.words), std::string::npos) << run.out;
    }
    EXPECT_FALSE(fs::exists(dir / "G.EXE"));
    EXPECT_FALSE(fs::exists(dir / "R.BIN"));
}

TEST(ZrutoolInspect, RequestFlagsByOptionName) {
    Fixtures f;
    struct Case {
        uint16_t flags;
        std::vector<std::string> options;
    } cases[] = {
        {0x000A, {"/X", "/ALL"}},
        {0x803F, {"/C", "/X", "/ME", "/ALL", "/GBE", "/HOLE", "/OVN"}},
        {0x8035, {"/C", "/ME", "/GBE", "/HOLE", "/OVN"}},
    };
    for (const Case& c : cases) {
        Bytes req = f.request;
        PutLe16(req, 1, c.flags);
        WriteBytes(f.dir / "REQ", req);
        int code = -1;
        Json j = InspectJson(f.dir / "REQ", &code);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(j["request"]["flagOptions"], Json(c.options)) << c.flags;
    }
}

TEST(ZrutoolInspect, ReportsDamage) {
    Fixtures f;
    const size_t n = f.package.size();
    const size_t recordInImage = 2025 + 0x5000;
    struct Case {
        const char* what;
        const Bytes* base;
        std::function<void(Bytes&)> damage;
        const char* kind;
        const char* words;
    } cases[] = {
        {"trailer checksum", &f.package, [&](Bytes& b) { b[n - 1] ^= 0xFF; }, "update-package", "bad checksum"},
        {"trailer checksum by the record's rule", &f.package, [&](Bytes& b) { b[n - 1] = (uint8_t)(0x100 - b[n - 1]); },
         "update-package", "complement rule"},
        {"trailer cut short", &f.package, [&](Bytes& b) { b.resize(n - 10); }, "update-package", "truncated trailer"},
        {"no trailer", &f.package, [&](Bytes& b) { b.resize(n - 32); }, "update-package", "no trailer"},
        {"trailer Size", &f.package,
         [&](Bytes& b) {
             b[n - 32 + 9] = 0x21;
             b[n - 1] = (uint8_t)(b[n - 1] + 1);
         },
         "update-package", "Size field says 33"},
        {"trailer Offset disagrees", &f.package,
         [&](Bytes& b) {
             b[n - 32 + 10] += 1;
             b[n - 1] = (uint8_t)(b[n - 1] + 1);
         },
         "update-package", "disagrees"},
        {"Place_Offset outside the file", &f.package, [&](Bytes& b) { PutLe32(b, 608, 0x7FFFFFFF); }, "update-package",
         "outside the file"},
        {"Place_Offset off by one", &f.package, [&](Bytes& b) { PutLe32(b, 608, 2026); }, "update-package",
         "follows the executable"},
        {"record hidden by a $", &f.package, [&](Bytes& b) { b[590] = '$'; }, "update-package", "hides it"},
        {"marker damaged", &f.package, [&](Bytes& b) { b[2000 + 20] = 1; }, "update-package", "no marker"},
        {"image record checksum", &f.package, [&](Bytes& b) { b[recordInImage + 20] ^= 1; }, "update-package",
         "bad checksum"},
        {"image record gone", &f.package, [&](Bytes& b) { b[recordInImage] = 'X'; }, "update-package",
         "no valid identification record"},
        {"DOSROM header Offset", &f.romDosRom, [&](Bytes& b) { PutLe32(b, 8, 25); }, "dosrom-from-rom-file",
         "follows the 24-byte header"},
        {"DOSROM trailer cut", &f.romDosRom, [&](Bytes& b) { b.resize(b.size() - 1); }, "dosrom-from-rom-file",
         "truncated trailer"},
        {"record checksum", &kExampleRecord, [&](Bytes& b) { b[63] = 0; }, "identification-record", "bad checksum"},
        {"record cut", &kExampleRecord, [&](Bytes& b) { b.resize(40); }, "identification-record", "only 40 of"},
        {"image with a stray signature", &f.image, [&](Bytes& b) { PutText(b, 100, "$CN1368$"); }, "firmware-image",
         "bad checksum"},
        {"request Size", &f.request, [&](Bytes& b) { b[3] = 0x25; }, "flash-request", "Size says 37"},
        {"request cut", &f.request, [&](Bytes& b) { b.resize(20); }, "flash-request", "Size says 35"},
        {"request header cut", &f.request, [&](Bytes& b) { b.resize(6); }, "flash-request", "truncated"},
        {"request flags", &f.request, [&](Bytes& b) { b[2] = 0x40; }, "flash-request", "belong to no option"},
        {"request reserved", &f.request, [&](Bytes& b) { b[8] = 1; }, "flash-request", "Reserved"},
        {"stored request attributes", &f.storedRequest, [&](Bytes& b) { b[0] = 3; }, "flash-request", "attributes 3"},
    };
    for (const Case& c : cases) {
        Bytes data = *c.base;
        c.damage(data);
        const std::string name = std::string(c.kind) == "dosrom-from-rom-file" ? "X/DOSROM" : "FILE";
        WriteBytes(f.dir / name, data);
        int code = -1;
        Json j = InspectJson(f.dir / name, &code);
        EXPECT_EQ(code, 1) << c.what;
        EXPECT_EQ(j["wellFormed"], false) << c.what;
        EXPECT_EQ(j["kind"], c.kind) << c.what;
        EXPECT_TRUE(HasProblem(j, c.words)) << c.what << "\n" << j["problems"].dump(2);
        RunResult text = Zrutool({"inspect", f.dir / name});
        EXPECT_EQ(text.exitCode, 1) << c.what;
        EXPECT_NE(text.out.find("PROBLEM: "), std::string::npos) << c.what;
    }
}

TEST(ZrutoolInspect, UnknownAndMissingFilesFail) {
    ScratchDir dir;
    WriteBytes(dir / "TEXT.TXT", Bytes{'h', 'e', 'l', 'l', 'o'});
    int code = -1;
    Json j = InspectJson(dir / "TEXT.TXT", &code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(j["kind"], "unknown");
    RunResult r = Zrutool({"inspect", dir / "NONE"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.Describe();
}

TEST(ZrutoolInspect, JsonForAFileNameThatIsNotUtf8) {
    ScratchDir dir;
    WriteBytes(dir / "ID\xE9.BIN", kExampleRecord);
    int code = -1;
    Json j = InspectJson(dir / "ID\xE9.BIN", &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(j["kind"], "identification-record");
}

TEST(ZrutoolCli, EveryCommandHasHelpAndBadUsageExits2) {
    for (const char* command : {"record", "image", "pack", "inspect", "check", "medium"}) {
        RunResult r = Zrutool({command, "--help"});
        EXPECT_EQ(r.exitCode, 0) << command;
        EXPECT_NE(r.out.find("Usage: zrutool " + std::string(command)), std::string::npos) << r.out;
    }
    EXPECT_EQ(Zrutool({}).exitCode, 2);
    EXPECT_EQ(Zrutool({"pack", "--image", "x"}).exitCode, 2);
}

// The conventions both tools keep, case by case: exit code 0 success, 1 a
// refusal or a damaged input, 2 bad usage or a file that cannot be used;
// "-" is standard input or output, or refused; an unknown command is named;
// under --json an error is JSON on standard output too.
TEST(ToolCli, ConventionsOfBothTools) {
    ScratchDir dir;
    WriteBytes(dir / "ID.BIN", kExampleRecord);
    WriteBytes(dir / "SETZRU.EXE", fixtures::Executable(2000, 600));
    WriteBytes(dir / "FW.BIN", DemoImage(dir));
    Bytes damaged = kExampleRecord;
    damaged[63] ^= 1;
    WriteBytes(dir / "BAD.BIN", damaged);
    const std::string none = dir / "NONE";
    const std::string out = dir / "OUT.BIN";
    const std::string version =
        std::string(" (SetZRU) ") + SETZRU_PROJECT_VERSION + "\nSETZRU.EXE: " + SETZRU_PROGRAM_BANNER + "\n";
    const std::vector<std::string> record = Args({"record"}, kExampleArgs);
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        int exitCode;
        char stream;  // 'o' standard output, 'e' standard error
        std::string words;
        std::string stdinPath = "";
    } cases[] = {
        {"zrutool", {}, 2, 'e', "A subcommand is required"},
        {"zrutool", {"frobnicate"}, 2, 'e', "unknown command 'frobnicate'"},
        {"zrutool", {"frobnicate", "--json"}, 2, 'o', "\"error\": \"unknown command 'frobnicate'"},
        {"zrutool", {"--version"}, 0, 'o', "zrutool" + version},
        {"zrutool", Args(record, {"--bogus", "-o", out}), 2, 'e', "--bogus"},
        {"zrutool", {"pack", "--image", "x"}, 2, 'e', "required"},
        {"zrutool", {"inspect", "a", "b"}, 2, 'e', "b"},
        // Files that cannot be used: 2 in every command.
        {"zrutool", {"inspect", none}, 2, 'e', "cannot open file"},
        {"zrutool", {"inspect", dir.Path().string()}, 2, 'e', "is a directory"},
        {"zrutool", {"image", "--record", none, "--size", "64K", "-o", out}, 2, 'e', "cannot open record"},
        {"zrutool", {"bios-area", "--record", none, "-o", out}, 2, 'e', "cannot open record"},
        {"zrutool", {"pack", "--exe", none, "--image", dir / "FW.BIN", "-o", out}, 2, 'e', "cannot open executable"},
        {"zrutool", {"pack", "--exe", dir / "SETZRU.EXE", "--image", none, "-o", out}, 2, 'e', "cannot open image"},
        // JSON errors on standard output, the text on standard error.
        {"zrutool", {"inspect", "--json", none}, 2, 'o', "\"exitCode\": 2"},
        {"zrutool", {"inspect", "--json", none}, 2, 'e', "cannot open file"},
        {"zrutool", {"inspect", "--json"}, 2, 'o', "\"error\": \"file is required"},
        // Refusals and damage: 1.
        {"zrutool", {"inspect", dir / "BAD.BIN"}, 1, 'o', "PROBLEM: "},
        {"zrutool", {"inspect", "--json", dir / "BAD.BIN"}, 1, 'o', "\"wellFormed\": false"},
        {"zrutool",
         {"record", "--model", "M", "--version", "T1.7B", "--date", "2021/06/09", "--min", "1.05", "-o", out},
         1,
         'e',
         "read back as T1.07B"},
        {"zrutool", {"image", "--record", dir / "BAD.BIN", "--size", "64K", "-o", out}, 1, 'e', "bad checksum"},
        // "-": standard input and output.
        {"zrutool", {"inspect", "-"}, 0, 'o', "(standard input): identification record", dir / "ID.BIN"},
        {"zrutool", {"image", "--record", "-", "--size", "64K", "-o", out}, 0, 'e', "65536 bytes", dir / "ID.BIN"},
        {"zrutool", Args(record, {"-o", "-"}), 0, 'o', std::string(kExampleRecord.begin(), kExampleRecord.end())},
        {"zrutool", {"pack", "--exe", dir / "SETZRU.EXE", "--image", dir / "FW.BIN", "-o", "-"}, 0, 'o', "#OvnZR12"},
        {"zrutool", {"pack", "--exe", "-", "--image", "-", "-o", out}, 2, 'e', "cannot both be standard input"},
        {"zrutool",
         {"pack", "--exe", dir / "SETZRU.EXE", "--image", "-", "-o", out},
         0,
         'e',
         "image at 2025",
         dir / "FW.BIN"},
        {"setzru-sim", {"--version"}, 0, 'o', "setzru-sim" + version},
        {"setzru-sim", {"--bogus"}, 2, 'e', "--bogus"},
        {"setzru-sim", {"--record", none}, 2, 'e', "cannot open record"},
        {"setzru-sim", {"--bios-area", none}, 2, 'e', "cannot open BIOS area dump"},
        {"setzru-sim", {"--record", "-", "/NR"}, 1, 'o', "Cannot get the correct path!", dir / "ID.BIN"},
        {"setzru-sim", {"--report", "-"}, 2, 'e', "standard output carries the program's output"},
        {"setzru-sim", {"--vars", "-"}, 2, 'e', "the variables go to a directory"},
        {"setzru-sim", {"--program", "C:/SETZRU.EXE"}, 2, 'e', "never /: C:\\SETZRU.EXE"},
        {"setzru-sim", {"--drive", "C=" + dir.Path().string(), "--drive", "c=/tmp"}, 2, 'e', "give each drive once"},
    };
    for (const Case& c : cases) {
        std::string shown = c.tool;
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE(shown);
        fs::remove(out);
        // In an empty directory: no file named "-" may appear there.
        ScratchDir cwd;
        RunSetup setup;
        setup.stdinPath = c.stdinPath;
        RunResult r = tooltest::Run(ToolPath(c.tool), c.args, cwd.Path(), setup);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
        EXPECT_NE((c.stream == 'o' ? r.out : r.err).find(c.words), std::string::npos) << r.Describe();
        EXPECT_FALSE(fs::exists(cwd.Path() / "-"));
        if (c.stream == 'o' && c.args.size() > 1 && c.args[1] == "--json") {
            EXPECT_EQ(Json::parse(r.out).value("schemaVersion", 0), zru::kJsonSchemaVersion);
        }
    }
    // What could not be written to standard output is a failure too.
    for (const std::string& tool : std::vector<std::string>{"zrutool", "setzru-sim"}) {
        RunSetup full;
        full.stdinPath = dir / "ID.BIN";
        full.stdoutPath = "/dev/full";
        const std::vector<std::string> args =
            tool == "zrutool" ? std::vector<std::string>{"inspect", dir / "ID.BIN"}
                              : std::vector<std::string>{"--drive", "C=" + dir.Path().string(), "--record", "-", "/NR"};
        RunResult r = tooltest::Run(ToolPath(tool), args, {}, full);
        EXPECT_EQ(r.exitCode, 2) << tool << r.Describe();
        EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << tool << r.Describe();
    }
    // Every --help says what the exit codes mean.
    for (const std::vector<std::string>& help : std::vector<std::vector<std::string>>{{"--help"},
                                                                                      {"record", "--help"},
                                                                                      {"image", "--help"},
                                                                                      {"bios-area", "--help"},
                                                                                      {"pack", "--help"},
                                                                                      {"inspect", "--help"}}) {
        RunResult r = Zrutool(help);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find("Exit code: 0 success; 1 a refusal or a damaged input; 2 bad usage"), std::string::npos)
            << help[0] << r.out;
    }
    RunResult simHelp = tooltest::Run(ToolPath("setzru-sim"), {"--help"});
    EXPECT_EQ(simHelp.exitCode, 0);
    EXPECT_NE(simHelp.out.find("Exit code: the program's, 0 success"), std::string::npos) << simHelp.out;
}

// What a packager ships: cmake --install puts the tools, their manual pages
// (from their --help) and SETZRU.EXE in place.
TEST(ToolInstall, PutsTheToolsTheirManualPagesAndTheProgramInPlace) {
    ScratchDir prefix;
    RunResult r = tooltest::Run(SETZRU_CMAKE, {"--install", SETZRU_BINARY_DIR, "--prefix", prefix.Path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    for (const char* tool : {"zrutool", "setzru-sim"}) {
        SCOPED_TRACE(tool);
        RunResult version = tooltest::Run(prefix.Path() / "bin" / tool, {"--version"});
        EXPECT_EQ(version.exitCode, 0) << version.Describe();
        EXPECT_EQ(version.out.rfind(std::string(tool) + " (SetZRU) " + SETZRU_PROJECT_VERSION, 0), 0u) << version.out;
        const std::string page = ReadText(prefix.Path() / "share/man/man1" / (std::string(tool) + ".1"));
        std::string upper = tool;
        for (char& c : upper) c = (char)std::toupper((unsigned char)c);
        EXPECT_NE(page.find(".TH " + upper + " \"1\""), std::string::npos) << "help2man missing? make deps installs it";
        // The page is the tool's --help.
        EXPECT_NE(page.find("Exit code:"), std::string::npos);
    }
    const std::string zrutoolPage = ReadText(prefix.Path() / "share/man/man1/zrutool.1");
    for (const char* command : {"record", "image", "bios-area", "pack", "inspect"})
        EXPECT_NE(zrutoolPage.find(std::string(".SS ") + command + "\n"), std::string::npos) << command;
    EXPECT_EQ(ReadBytes(prefix.Path() / "share/setzru/SETZRU.EXE"), ReadBytes(ToolPath("SETZRU.EXE")));
}

// docs/USAGE.md shows what the tools print; its samples are made by
// tools/usage-samples.sh from real runs, and must not drift from them.
TEST(UsageDoc, SamplesAreWhatTheToolsPrintToday) {
    RunResult r = tooltest::Run("/bin/bash", {std::string(SETZRU_SOURCE_DIR) + "/tools/usage-samples.sh",
                                              SETZRU_BINARY_DIR, "--check"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
}

// Every command of docs/USAGE.md runs as written, in its order, on a fresh
// directory and home (tests/usage-commands.sh); the DOSBox and FreeDOS
// walkthroughs run in the suites of those labels.
TEST(UsageDoc, EveryCommandRunsAsWritten) {
    RunResult r = tooltest::Run("/bin/bash", {std::string(SETZRU_SOURCE_DIR) + "/tests/usage-commands.sh",
                                              SETZRU_BINARY_DIR});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_NE(r.out.find("every command ran as written"), std::string::npos) << r.Describe();
}

}  // namespace

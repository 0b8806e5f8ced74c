// zrutool check and record --extract through the command line: the board's
// running record found in a record, a dump, an image or this machine, and
// the program's verdict on packages for it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/ZrutoolSupport.h"
#include "tools/common/JsonOutput.h"

namespace {

using namespace tooltest;
using Json = nlohmann::json;

constexpr size_t kAreaSize = 0x20000;
constexpr size_t kRecordInArea = 0xF5000 - 0xE0000;

// A package of a small executable and a 64 KiB image holding record.
void MakePackage(const ScratchDir& dir, const std::string& name, const Bytes& record) {
    WriteBytes(dir / "EXE.TMP", fixtures::Executable(2000, 600));
    WriteBytes(dir / "REC.TMP", record);
    ASSERT_EQ(Zrutool({"image", "--record", dir / "REC.TMP", "--size", "64K", "-o", dir / "IMG.TMP"}).exitCode, 0);
    RunResult r = Zrutool({"pack", "--exe", dir / "EXE.TMP", "--image", dir / "IMG.TMP", "-o", dir / name});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    for (const char* tmp : {"EXE.TMP", "REC.TMP", "IMG.TMP"}) fs::remove(dir / tmp);
}

// A BIOS area of 0xFF with the bytes at their offsets in it.
Bytes Area(const std::vector<std::pair<size_t, Bytes>>& parts) {
    Bytes area(kAreaSize, 0xFF);
    for (const auto& [at, bytes] : parts) std::copy(bytes.begin(), bytes.end(), area.begin() + (ptrdiff_t)at);
    return area;
}

Bytes BadChecksum(Bytes record) {
    record[63] ^= 0x01;
    return record;
}

Json CheckJson(const std::vector<std::string>& args, int* exitCode) {
    std::vector<std::string> all = {"check", "--json"};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = Zrutool(all);
    *exitCode = r.exitCode;
    return Json::parse(r.out);
}

// The board is always the example (DEMO-BOARD, accepts updates from 1.05);
// each package holds one record and each way of naming the board gets every
// package.
TEST(ZrutoolCheck, VerdictsOnRecordsDumpsAndImages) {
    ScratchDir dir;
    struct PackageCase {
        const char* name;
        fixtures::IdFields fields;
        const char* verdict;
    } packages[] = {
        {"NEWER.EXE", {.major = 1, .minor = 8}, "fits"},
        {"MINIMUM.EXE", {.major = 1, .minor = 5}, "fits"},
        {"LOWER.EXE", {.model = "demo-board", .major = 2, .minor = 0}, "fits"},
        {"OLD.EXE", {.major = 1, .minor = 4}, "too-old"},
        {"OTHER.EXE", {.model = "OTHER-BOARD", .major = 9, .minor = 99}, "another-model"},
        {"DOTS.EXE", {.model = "DEMO-BOARD.", .major = 1, .minor = 8}, "another-model"},
    };
    for (const PackageCase& p : packages) MakePackage(dir, p.name, fixtures::IdRecord(p.fields));

    const Bytes board = fixtures::IdRecord();
    WriteBytes(dir / "ID.BIN", board);
    ASSERT_EQ(Zrutool({"bios-area", "--record", dir / "ID.BIN", "-o", dir / "AREA.BIN"}).exitCode, 0);
    ASSERT_EQ(Zrutool({"image", "--record", dir / "ID.BIN", "--size", "1M", "-o", dir / "CUR.BIN"}).exitCode, 0);
    ASSERT_EQ(Zrutool({"image", "--record", dir / "ID.BIN", "--size", "64K", "-o", dir / "SMALL.BIN"}).exitCode, 0);
    // A copy of another model with a bad checksum comes first: skipped.
    fixtures::IdFields other{.model = "OTHER-BOARD", .minMajor = 0, .minMinor = 0};
    WriteBytes(dir / "SKIP.BIN", Area({{0x8000, BadChecksum(fixtures::IdRecord(other))}, {kRecordInArea, board}}));
    // The board's name ends in dots: they are not part of what is compared.
    WriteBytes(dir / "DOTTED.BIN", fixtures::IdRecord({.model = "DEMO-BOARD.."}));

    struct BoardCase {
        std::vector<std::string> option;
        uint32_t address;
        const char* modelName;
    } boards[] = {
        {{"--record", dir / "ID.BIN"}, 0xF5000, "DEMO-BOARD"},
        {{"--bios-area", dir / "AREA.BIN"}, 0xE1000, "DEMO-BOARD"},
        {{"--image", dir / "CUR.BIN"}, 0xF5000, "DEMO-BOARD"},
        {{"--image", dir / "SMALL.BIN"}, 0xF5000, "DEMO-BOARD"},
        {{"--bios-area", dir / "SKIP.BIN"}, 0xF5000, "DEMO-BOARD"},
        {{"--record", dir / "DOTTED.BIN"}, 0xF5000, "DEMO-BOARD.."},
    };
    for (const BoardCase& b : boards) {
        for (const PackageCase& p : packages) {
            const std::string what = b.option[0] + " " + b.option[1] + ", " + p.name;
            std::vector<std::string> args = {dir / p.name};
            args.insert(args.end(), b.option.begin(), b.option.end());
            int code = -1;
            const Json j = CheckJson(args, &code);
            EXPECT_EQ(code, std::string(p.verdict) == "fits" ? 0 : 1) << what;
            EXPECT_EQ(j["board"]["found"], true) << what;
            EXPECT_EQ(j["board"]["address"], b.address) << what;
            EXPECT_EQ(j["board"]["modelName"], b.modelName) << what;
            EXPECT_EQ(j["board"]["modelNameNoDots"], "DEMO-BOARD") << what;
            EXPECT_EQ(j["board"]["curBIOSMinMajor"], 1) << what;
            EXPECT_EQ(j["board"]["curBIOSMinMinor"], 5) << what;
            const Json& verdict = j["packages"].at(0);
            EXPECT_EQ(verdict["verdict"], p.verdict) << what;
            EXPECT_EQ(verdict["modelName"], p.fields.model) << what;
        }
    }

    // The text names both sides and gives the program's words for a refusal.
    RunResult old = Zrutool({"check", dir / "OLD.EXE", "--record", dir / "ID.BIN"});
    EXPECT_EQ(old.exitCode, 1);
    EXPECT_NE(old.out.find("board:    DEMO-BOARD, firmware T1.07B of 2021/06/09, accepts updates from 1.05"),
              std::string::npos)
        << old.out;
    EXPECT_NE(old.out.find("model DEMO-BOARD, version T1.04B"), std::string::npos) << old.out;
    EXPECT_NE(old.out.find("too old: T1.04B is below the board's minimum 1.05; the program refuses it: \"The "
                           "version of BIOS does not support this function!!\""),
              std::string::npos)
        << old.out;
    RunResult other2 = Zrutool({"check", dir / "OTHER.EXE", "--record", dir / "ID.BIN"});
    EXPECT_NE(other2.out.find("another model: the package is for OTHER-BOARD, the board is DEMO-BOARD; the program "
                              "refuses it: \"The BIOS file does not support this model!!\""),
              std::string::npos)
        << other2.out;
}

TEST(ZrutoolCheck, ManyPackagesSayWhichFit) {
    ScratchDir dir;
    MakePackage(dir, "A.EXE", fixtures::IdRecord({.major = 1, .minor = 8}));
    MakePackage(dir, "B.EXE", fixtures::IdRecord({.model = "OTHER"}));
    MakePackage(dir, "C.EXE", fixtures::IdRecord({.major = 3, .minor = 0}));
    WriteBytes(dir / "ID.BIN", fixtures::IdRecord());

    int code = -1;
    Json j = CheckJson({dir / "A.EXE", dir / "B.EXE", dir / "C.EXE", "--record", dir / "ID.BIN"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(j["schemaVersion"], 1);
    EXPECT_EQ(zru::KeysOutOfStyle(zru::Json::parse(j.dump())), std::vector<std::string>{});
    ASSERT_EQ(j["packages"].size(), 3u);
    EXPECT_EQ(j["packages"][0]["verdict"], "fits");
    EXPECT_EQ(j["packages"][1]["verdict"], "another-model");
    EXPECT_EQ(j["packages"][2]["verdict"], "fits");
    EXPECT_EQ(j["fit"], Json({dir / "A.EXE", dir / "C.EXE"}));
    RunResult text = Zrutool({"check", dir / "A.EXE", dir / "B.EXE", "--record", dir / "ID.BIN"});
    EXPECT_NE(text.out.find("fit:      " + dir / "A.EXE" + "\n"), std::string::npos) << text.out;

    j = CheckJson({dir / "B.EXE", dir / "B.EXE", "--record", dir / "ID.BIN"}, &code);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(j["fit"].empty());
    EXPECT_NE(Zrutool({"check", dir / "B.EXE", "--record", dir / "ID.BIN"}).out.find("another model"),
              std::string::npos);
}

// A board without a valid record, a package the program would not stage,
// and boards named wrongly.
TEST(ZrutoolCheck, RefusalsAndBoardsWithoutARecord) {
    ScratchDir dir;
    MakePackage(dir, "P.EXE", fixtures::IdRecord({.major = 1, .minor = 8}));
    const Bytes package = ReadBytes(dir / "P.EXE");
    WriteBytes(dir / "CUT.EXE", Bytes(package.begin(), package.end() - 1));
    WriteBytes(dir / "EMPTY.BIN", Area({}));
    WriteBytes(dir / "BAD.BIN", Area({{kRecordInArea, BadChecksum(fixtures::IdRecord())}}));
    WriteBytes(dir / "BADREC.BIN", BadChecksum(fixtures::IdRecord()));
    WriteBytes(dir / "ID.BIN", fixtures::IdRecord());
    Bytes longer = fixtures::IdRecord();
    longer.push_back(0);
    WriteBytes(dir / "LONG.BIN", longer);

    for (const char* area : {"EMPTY.BIN", "BAD.BIN"}) {
        int code = -1;
        const Json j = CheckJson({dir / "P.EXE", "--bios-area", dir / area}, &code);
        EXPECT_EQ(code, 1) << area;
        EXPECT_EQ(j["board"]["found"], false) << area;
        EXPECT_EQ(j["packages"][0]["verdict"], "not-this-platform") << area;
        EXPECT_EQ(j["packages"][0]["message"], "This utility is not for this platform!") << area;
    }
    int code = -1;
    Json j = CheckJson({dir / "P.EXE", "--record", dir / "BADREC.BIN"}, &code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(j["board"]["found"], false);

    // Packages the program refuses before its check, by its own soundness
    // check: cut short, and a marker in front of the image that is not
    // "$OFFSET$" and zeros.
    Bytes marker = package;
    ASSERT_EQ(marker[2000], '$');
    marker[2000 + 20] = 1;
    WriteBytes(dir / "MARKER.EXE", marker);
    struct Damaged {
        const char* file;
        const char* message;
    } damaged[] = {
        {"CUT.EXE", "it does not end in its trailer (cut short, or bytes appended)"},
        {"MARKER.EXE", "the marker in front of its image is damaged"},
    };
    for (const Damaged& d : damaged) {
        j = CheckJson({dir / d.file, "--record", dir / "ID.BIN"}, &code);
        EXPECT_EQ(code, 1) << d.file;
        EXPECT_EQ(j["packages"][0]["verdict"], "damaged") << d.file;
        EXPECT_EQ(j["packages"][0]["message"], d.message) << d.file;
    }

    struct Usage {
        std::vector<std::string> args;
        int exitCode;
        const char* words;
    } usages[] = {
        {{"check", dir / "P.EXE"}, 2, "exactly one of"},
        {{"check", dir / "P.EXE", "--record", dir / "ID.BIN", "--image", dir / "P.EXE"}, 2, "exactly one of"},
        {{"check", dir / "P.EXE", "--bios-area", dir / "ID.BIN"}, 1, "a dump of 0xE0000-0xFFFFF has 131072"},
        {{"check", dir / "P.EXE", "--record", dir / "EMPTY.BIN"}, 2, "more than the 65536 it may have"},
        {{"check", dir / "P.EXE", "--record", dir / "LONG.BIN"}, 1, "is not a 64-byte identification record"},
        {{"check", dir / "MISSING.EXE", "--record", dir / "ID.BIN"}, 2, "MISSING.EXE"},
    };
    for (const Usage& u : usages) {
        RunResult r = Zrutool(u.args);
        EXPECT_EQ(r.exitCode, u.exitCode) << u.words << r.Describe();
        EXPECT_NE(r.err.find(u.words), std::string::npos) << r.Describe();
    }
}

// --this-machine reads /dev/mem: where it cannot (no device, not root) the
// refusal says why and what to give instead; where it can, the machine's
// own area gets a verdict like any dump.
TEST(ZrutoolCheck, ThisMachineReadsPhysicalMemoryOrSaysWhyNot) {
    ScratchDir dir;
    MakePackage(dir, "P.EXE", fixtures::IdRecord());
    RunResult r = Zrutool({"check", dir / "P.EXE", "--this-machine"});
    if (access("/dev/mem", R_OK) != 0) {
        EXPECT_EQ(r.exitCode, 2) << r.Describe();
        EXPECT_NE(r.err.find("cannot open /dev/mem"), std::string::npos) << r.Describe();
        EXPECT_NE(r.err.find("--bios-area"), std::string::npos) << r.Describe();
        EXPECT_EQ(r.out, "");
    } else {
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.Describe();
        EXPECT_NE(r.out.find("board:"), std::string::npos) << r.Describe();
        EXPECT_NE(r.out.find("this machine"), std::string::npos) << r.Describe();
    }
}

TEST(ZrutoolRecord, ExtractTakesTheRunningRecordOfAnImageOrADump) {
    ScratchDir dir;
    const Bytes board = fixtures::IdRecord();
    WriteBytes(dir / "ID.BIN", board);
    ASSERT_EQ(Zrutool({"image", "--record", dir / "ID.BIN", "--size", "2M", "-o", dir / "CUR.BIN"}).exitCode, 0);
    ASSERT_EQ(Zrutool({"bios-area", "--record", dir / "ID.BIN", "-o", dir / "AREA.BIN"}).exitCode, 0);
    // The first valid copy wins: one with a bad checksum in front is passed.
    const Bytes second = fixtures::IdRecord({.model = "SECOND"});
    WriteBytes(dir / "TWO.BIN", Area({{0x100, BadChecksum(second)}, {0x4000, board}, {0x9000, second}}));
    for (const char* file : {"CUR.BIN", "AREA.BIN", "TWO.BIN"}) {
        fs::remove(dir / "R.BIN");
        RunResult r = Zrutool({"record", "--extract", dir / file, "-o", dir / "R.BIN"});
        ASSERT_EQ(r.exitCode, 0) << file << r.Describe();
        EXPECT_EQ(ReadBytes(dir / "R.BIN"), board) << file;
        EXPECT_NE(r.err.find("model \"DEMO-BOARD\", version T1.07B"), std::string::npos) << r.Describe();
    }

    // What setzru-sim's --record takes: the program finds it and goes on.
    RunResult sim = tooltest::Run(ToolPath("setzru-sim"), {"--drive", "C=" + dir.Path().string(), "--record", dir / "R.BIN"});
    EXPECT_NE(sim.out.find("PackFilePath="), std::string::npos) << sim.Describe();
    EXPECT_EQ(sim.out.find("This utility is not for this platform!"), std::string::npos) << sim.Describe();

    // An image whose record lies outside its last 128 KiB: the board would
    // not have it there; the message says where it is.
    ASSERT_EQ(
        Zrutool({"image", "--record", dir / "ID.BIN", "--size", "1M", "--at", "4096", "-o", dir / "LOW.BIN"}).exitCode,
        0);
    RunResult low = Zrutool({"record", "--extract", dir / "LOW.BIN", "-o", dir / "L.BIN"});
    EXPECT_EQ(low.exitCode, 1) << low.Describe();
    EXPECT_NE(low.err.find("a valid record lies at 4096 (0x1000), outside that range"), std::string::npos)
        << low.Describe();
    EXPECT_FALSE(fs::exists(dir / "L.BIN"));

    // --extract and the fields of a new record exclude each other; without
    // --extract the fields are needed.
    EXPECT_EQ(Zrutool({"record", "--extract", dir / "CUR.BIN", "--model", "X", "-o", dir / "X.BIN"}).exitCode, 2);
    RunResult none = Zrutool({"record", "-o", dir / "X.BIN"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("--model is required"), std::string::npos) << none.Describe();
    EXPECT_FALSE(fs::exists(dir / "X.BIN"));
}

}  // namespace

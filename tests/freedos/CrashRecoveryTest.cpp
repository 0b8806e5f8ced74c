// Power cuts between the DOSROM writer's steps, on FreeDOS in QEMU: the
// real SETZRU.EXE runs with POWERCUT.EXE resident, which ends QEMU at the
// chosen DOS call (a create, a write of the new copy, a rename, a delete)
// before DOS carries it out, so DOS's buffers never reach the disk. The
// same disk is then booted again twice: once for a run that puts the
// leftovers right and then stops (its "/ROM:" file is not there), so that
// the files show the recovery alone, and once for a whole run, which finds
// nothing left to put right. SeaBIOS does not answer the variable service,
// so the store fails, unless SMMVAR.EXE is installed for the cut's boot. After every boot fsck.fat -n checks the disk:
// what FreeDOS's own write order leaves after the cut may be lost
// clusters, but the runs after it leave no more than that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/DosBoxFixtures.h"
#include "tests/support/DosText.h"
#include "tests/support/FreeDosHarness.h"

namespace {

using fixtures::BoardFirmware;
using fixtures::Bytes;
using fixtures::SetzruPackage;

const std::string kTools = "C:\\TOOLS\\";
const std::string kLead = "Recovered from an interrupted run: ";
// QEMU's exit status after POWERCUT.EXE's cut (code 2).
const std::string kCutEnd = "exit status 5";

// The package staged (a 1 MiB image: 17 chunks of the copy), and the
// earlier DOSROM: a whole DOSROM staged from an older, smaller package.
const Bytes& Package() {
    static const Bytes p = SetzruPackage(BoardFirmware(fixtures::IdRecord(), 1024 * 1024));
    return p;
}
const Bytes& Earlier() {
    static const Bytes e = SetzruPackage(BoardFirmware(fixtures::IdRecord(), 64 * 1024), "OLDER.BIN");
    return e;
}
const Bytes kNotes = {'n', 'o', 't', 'e', 's', '\r', '\n'};

// What a file under TOOLS holds after the cut.
enum class Holds {
    kEarlier,     // the earlier DOSROM, byte for byte
    kPackage,     // the package, byte for byte
    kPartOfCopy,  // empty, or the package's first bytes: a copy cut short
    kNotes,       // the user's file
};

struct CutCase {
    const char* name;
    const char* cut;      // POWERCUT's function and count
    bool earlier;         // an earlier DOSROM before the run
    bool userFile;        // a file of the user's as DOSROM.NEW before the run
    bool storeAnswered;   // SMMVAR.EXE answers the variable service: the request is stored
    std::map<std::string, Holds> cutLeaves;  // names under TOOLS/ besides the package
    std::map<std::string, Holds> recovered;  // after the recovery
    std::string line;     // the recovery's line after kLead, without its "."
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const testing::TestParamInfo<CutCase>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum((unsigned char)*p) ? *p : '_';
    return n;
}

// The names under TOOLS/ but the package, each checked against what it
// should hold; a line per difference.
std::vector<std::string> Differences(const freedos::RunResult& r, const std::map<std::string, Holds>& expected) {
    std::vector<std::string> d;
    std::vector<std::string> names;
    for (const std::string& n : r.FileNames())
        if (n.rfind("TOOLS/", 0) == 0 && n != "TOOLS/" && n != "TOOLS/PKG.EXE") names.push_back(n.substr(6));
    std::vector<std::string> wanted;
    for (const auto& [name, holds] : expected) wanted.push_back(name);
    if (names != wanted) {
        std::string have, want;
        for (const std::string& n : names) have += " " + n;
        for (const std::string& n : wanted) want += " " + n;
        d.push_back("TOOLS holds" + have + " instead of" + want);
    }
    for (const auto& [name, holds] : expected) {
        const std::optional<Bytes> b = r.File("TOOLS/" + name);
        if (!b) continue;
        bool ok = false;
        switch (holds) {
            case Holds::kEarlier:
                ok = *b == Earlier();
                break;
            case Holds::kPackage:
                ok = *b == Package();
                break;
            case Holds::kPartOfCopy:
                ok = b->size() < Package().size() && std::equal(b->begin(), b->end(), Package().begin());
                break;
            case Holds::kNotes:
                ok = *b == kNotes;
                break;
        }
        if (!ok) d.push_back(name + " (" + std::to_string(b->size()) + " bytes) does not hold what it should");
    }
    return d;
}

// The package at C:\TOOLS\PKG.EXE (put there again, byte for byte, on a
// disk booted again) on a board whose record is planted.
freedos::RunOptions PackageRun() {
    freedos::RunOptions o;
    o.programDir = "TOOLS";
    o.program = "PKG.EXE";
    o.files["TOOLS/PKG.EXE"] = Package();
    freedos::PlantRecord(o, fixtures::IdRecord());
    return o;
}

class FreeDosPowerCut : public testing::TestWithParam<CutCase> {};

TEST_P(FreeDosPowerCut, TheNextRunPutsTheLeftoversRight) {
    const CutCase& c = GetParam();
    freedos::RunOptions cut = PackageRun();
    if (c.earlier) cut.files["TOOLS/DOSROM"] = Earlier();
    if (c.userFile) cut.files["TOOLS/DOSROM.NEW"] = kNotes;
    if (c.storeAnswered) cut.before.push_back("SMMVAR.EXE > SMMVAR.TXT");
    cut.before.push_back(std::string("POWERCUT.EXE ") + c.cut);
    FREEDOS_SKIP_UNLESS_BOOTABLE(cut);

    // The cut.
    const freedos::RunResult first = freedos::Run({"/S", "/NR"}, cut);
    ASSERT_EQ(first.qemuEnd, kCutEnd) << "the power was cut at " << c.cut << "\n" << first.Describe();
    // The service logs each set; it answered this one.
    EXPECT_EQ(first.debugConsole.find("SMMVAR ax=03EF") != std::string::npos &&
                  first.debugConsole.find("status=00000000") != std::string::npos,
              c.storeAnswered)
        << "the request was stored before the cut\n"
        << first.Describe();
    for (const std::string& d : Differences(first, c.cutLeaves)) ADD_FAILURE() << "after the cut: " << d;
    const freedos::DiskCheck afterCut = freedos::CheckDisk(first.imageC);

    // The next run: the recovery, then "Cannot get the correct path!".
    freedos::RunOptions next = PackageRun();
    next.diskFrom = first.imageC;
    const freedos::RunResult second = freedos::Run({"/S", "/ROM:NOPE.ROM"}, next);
    EXPECT_EQ(second.exitCode, 1) << second.Describe();
    EXPECT_EQ(second.Stdout(), DosText((c.line.empty() ? "" : kLead + c.line + ".\n") + "Cannot get the correct path!\n"))
        << second.Describe();
    for (const std::string& d : Differences(second, c.recovered)) ADD_FAILURE() << "after the recovery: " << d;
    const freedos::DiskCheck afterRecovery = freedos::CheckDisk(second.imageC);

    // A whole run from there: nothing left to put right, the store fails
    // (SeaBIOS does not answer it) and DOSROM goes back to what the
    // recovery left.
    freedos::RunOptions whole = PackageRun();
    whole.diskFrom = second.imageC;
    const freedos::RunResult third = freedos::Run({"/S", "/NR"}, whole);
    EXPECT_EQ(third.exitCode, 1) << third.Describe();
    const bool dosRomLeft = c.recovered.count("DOSROM") != 0;
    EXPECT_EQ(third.Stdout(), DosText(std::string("Set Varible Fail !!\n\r") +
                                      (dosRomLeft ? "The earlier C:\\TOOLS\\DOSROM was put back.\n"
                                                  : "The new C:\\TOOLS\\DOSROM was removed: there was none before.\n")))
        << third.Describe();
    for (const std::string& d : Differences(third, c.recovered)) ADD_FAILURE() << "after the whole run: " << d;
    const freedos::DiskCheck afterWhole = freedos::CheckDisk(third.imageC);

    // What FreeDOS left unmended at the cut may stay; the runs after it add
    // nothing to mend.
    for (const freedos::DiskCheck* later : {&afterRecovery, &afterWhole})
        for (const std::string& finding : later->findings)
            EXPECT_NE(std::find(afterCut.findings.begin(), afterCut.findings.end(), finding), afterCut.findings.end())
                << "a finding the cut did not leave: " << finding << "\nafter the cut:\n"
                << afterCut.report << "later:\n"
                << later->report;
    std::string left;
    for (const auto& [name, holds] : c.cutLeaves)
        if (const std::optional<Bytes> b = first.File("TOOLS/" + name))
            left += " " + name + " (" + std::to_string(b->size()) + " bytes)";
    std::printf("[ the cut  ] %s: left%s\n", c.name, left.c_str());
    auto findings = [](const freedos::DiskCheck& check) {
        std::string text;
        for (const std::string& f : check.findings) text += (text.empty() ? "" : " ") + f;
        return check.clean ? std::string("clean") : text;
    };
    std::printf("[ fsck.fat ] %s: after the cut %s; after the recovery %s; after the whole run %s\n", c.name,
                findings(afterCut).c_str(), findings(afterRecovery).c_str(), findings(afterWhole).c_str());
}

using H = Holds;
INSTANTIATE_TEST_SUITE_P(
    Steps, FreeDosPowerCut,
    testing::Values(
        CutCase{"before the first write of the new copy",
                "40 1",
                true,
                false,
                false,
                {{"DOSROM", H::kEarlier}, {"DOSROM.NEW", H::kPartOfCopy}},
                {{"DOSROM", H::kEarlier}},
                "the new copy " + kTools + "DOSROM.NEW removed"},
        CutCase{"during the copy",
                "40 9",
                true,
                false,
                false,
                {{"DOSROM", H::kEarlier}, {"DOSROM.NEW", H::kPartOfCopy}},
                {{"DOSROM", H::kEarlier}},
                "the new copy " + kTools + "DOSROM.NEW removed"},
        CutCase{"before the renames, the new copy whole",
                "56 1",
                true,
                false,
                false,
                {{"DOSROM", H::kEarlier}, {"DOSROM.NEW", H::kPackage}},
                {{"DOSROM", H::kEarlier}},
                "the new copy " + kTools + "DOSROM.NEW removed"},
        CutCase{"between the renames",
                "56 2",
                true,
                false,
                false,
                {{"DOSROM.NEW", H::kPackage}, {"DOSROM.OLD", H::kEarlier}},
                {{"DOSROM", H::kEarlier}},
                "the earlier DOSROM put back from " + kTools + "DOSROM.OLD, the new copy " + kTools +
                    "DOSROM.NEW removed"},
        CutCase{"between the renames, a user's file as DOSROM.NEW",
                "56 2",
                true,
                true,
                false,
                {{"DOSROM.NE1", H::kPackage}, {"DOSROM.NEW", H::kNotes}, {"DOSROM.OLD", H::kEarlier}},
                {{"DOSROM", H::kEarlier}, {"DOSROM.NEW", H::kNotes}},
                "the earlier DOSROM put back from " + kTools + "DOSROM.OLD, the new copy " + kTools +
                    "DOSROM.NE1 removed"},
        CutCase{"around the store: the new DOSROM in place",
                "41 1",
                true,
                false,
                false,
                {{"DOSROM", H::kPackage}, {"DOSROM.OLD", H::kEarlier}},
                {{"DOSROM", H::kPackage}},
                "the older DOSROM " + kTools + "DOSROM.OLD removed"},
        // The success path, with SMMVAR.EXE answering: the request is
        // stored, and the power goes before the earlier DOSROM is removed.
        CutCase{"after the store, before the earlier DOSROM is removed",
                "41 1",
                true,
                false,
                true,
                {{"DOSROM", H::kPackage}, {"DOSROM.OLD", H::kEarlier}},
                {{"DOSROM", H::kPackage}},
                "the older DOSROM " + kTools + "DOSROM.OLD removed"},
        CutCase{"after the failed store removed the new DOSROM",
                "56 3",
                true,
                false,
                false,
                {{"DOSROM.OLD", H::kEarlier}},
                {{"DOSROM", H::kEarlier}},
                "the earlier DOSROM put back from " + kTools + "DOSROM.OLD"},
        CutCase{"no earlier DOSROM, before the rename",
                "56 1",
                false,
                false,
                false,
                {{"DOSROM.NEW", H::kPackage}},
                {},
                "the new copy " + kTools + "DOSROM.NEW removed"}),
    CaseName);

}  // namespace

// What a staging run cut short (a crash, a power cut, a reset) leaves beside
// DOSROM, and what the next run makes of it before it writes anything:
// every state the writer's steps can be cut in, the files of the user that
// only look like leftovers, the one line that says what was done, and the
// runs that go on from the recovered state.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/DosRom.h"
#include "app/sim/SimRunner.h"
#include "generated/Version.h"
#include "platform/sim/SimMachine.h"
#include "seam/DosServices.h"
#include "tests/support/DosText.h"
#include "tests/support/SimFixture.h"
#include "tests/support/StagingFixture.h"
#include "tests/support/StagingOutcome.h"

namespace {

using staging::Bytes;
namespace fs = std::filesystem;
using Files = std::map<std::string, Bytes>;  // names under TOOLS/, without the package

const char* const kProgram = "C:\\TOOLS\\SETZRU.EXE";
const std::string kLead = "Recovered from an interrupted run: ";

// The package this run stages (DEMO-BOARD 1.07), and one for another board,
// which the run refuses after the recovery without writing anything.
Bytes ThisPackage() { return staging::Package(staging::FirmwareImage(30000, 0x2000), 4096, 0x200); }
Bytes OtherBoardPackage() {
    return staging::Package(staging::FirmwareImage(30000, 0x2000, staging::ImageRecord("OTHER")), 4096, 0x200);
}

// Contents a leftover can have. Staged: an earlier run's whole DOSROM, a
// package copy or a "/ROM:" one (each ends in a trailer).
const Bytes kEarlier = staging::Package(staging::FirmwareImage(5000, 0x100), 2048, 0x100);
const Bytes kStagedNew = staging::Package(staging::FirmwareImage(9000, 0x100), 3072, 0x180);
const Bytes kRomStaged = staging::WrappedRom(staging::FirmwareImage(4000));
// A copy cut short: the first chunk of a package (its program's data holds
// the Place_Offset record), or the header and some bytes of a "/ROM:" one.
const Bytes kNewCutShort(kStagedNew.begin(), kStagedNew.begin() + 3500);
const Bytes kRomCutShort(kRomStaged.begin(), kRomStaged.begin() + 100);
// Not the program's: a user's notes, and a DOSROM the program did not make.
const Bytes kNotes = {'n', 'o', 't', 'e', 's', '\r', '\n'};
const Bytes kForeignDosRom = {7, 7, 7};
// The bytes written over the first sectors of a copy whose directory entry
// reached the disk before its data did: no record, no trailer.
const Bytes kZeros(4096, 0);

// A test name from a case's name: letters and digits kept, the rest "_".
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum((unsigned char)*p) ? *p : '_';
    return n;
}

std::string At(const std::string& name) { return "C:\\TOOLS\\" + name; }

class LeftoverRecovery : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        staging::PlantBoard();
        machine().SetColourAdapter(false);
    }

    void Put(const Files& files) {
        for (const auto& [name, bytes] : files) WriteHostFile("TOOLS/" + name, bytes);
    }
    // The files under TOOLS/ but the package; directories as "NAME/".
    Files Left() const {
        Files files;
        for (const auto& e : fs::directory_iterator(driveC() / "TOOLS")) {
            const std::string name = e.path().filename().string();
            if (name == "SETZRU.EXE") continue;
            if (e.is_directory())
                files[name + "/"] = {};
            else
                files[name] = ReadHostFile("TOOLS/" + name);
        }
        return files;
    }
    SimRunResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), kProgram);
        SimRunResult r = RunSimulated(machine(), args);
        EXPECT_EQ(machine().OpenFileCount(), 0u);
        return r;
    }
};

// ---- each state, with a run that writes nothing of its own -----------------

struct StateCase {
    const char* name;
    Files before;
    std::function<void(SimMachine&, const fs::path& tools)> setup;  // more than files, or null
    Files after;
    std::string recovered;  // the line after kLead, or "" for none
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class LeftoverStates : public LeftoverRecovery, public testing::WithParamInterface<StateCase> {};

// The run after the recovery refuses a package for another board, so the
// files afterwards are the recovery's alone; with "/S" the recovery line
// still shows, before the refusal.
TEST_P(LeftoverStates, AreBroughtBackToWhatACompletedOrCleanlyFailedRunLeaves) {
    const StateCase& c = GetParam();
    WriteHostFile("TOOLS/SETZRU.EXE", OtherBoardPackage());
    Put(c.before);
    if (c.setup) c.setup(machine(), driveC() / "TOOLS");
    const SimRunResult r = Run({"/S", "/NR"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string line = c.recovered.empty() ? "" : kLead + c.recovered + ".\n";
    EXPECT_EQ(r.stdoutText, DosText(line + "The BIOS file does not support this model!!\n"));
    EXPECT_EQ(Left(), c.after);
    EXPECT_TRUE(ReadHostFile("TOOLS/SETZRU.EXE") == OtherBoardPackage()) << "the package is untouched";
}

INSTANTIATE_TEST_SUITE_P(
    Writer, LeftoverStates,
    testing::Values(
        StateCase{"nothing left", {}, nullptr, {}, ""},
        StateCase{"an earlier DOSROM alone", {{"DOSROM", kEarlier}}, nullptr, {{"DOSROM", kEarlier}}, ""},
        // Cut before the renames: no request was stored.
        StateCase{"a whole new copy beside the earlier DOSROM",
                  {{"DOSROM", kEarlier}, {"DOSROM.NEW", kStagedNew}},
                  nullptr,
                  {{"DOSROM", kEarlier}},
                  "the new copy " + At("DOSROM.NEW") + " removed"},
        StateCase{"a new copy cut short beside the earlier DOSROM",
                  {{"DOSROM", kForeignDosRom}, {"DOSROM.NEW", kNewCutShort}},
                  nullptr,
                  {{"DOSROM", kForeignDosRom}},
                  "the new copy " + At("DOSROM.NEW") + " removed"},
        StateCase{"an empty new copy beside the earlier DOSROM",
                  {{"DOSROM", kEarlier}, {"DOSROM.NEW", {}}},
                  nullptr,
                  {{"DOSROM", kEarlier}},
                  "the new copy " + At("DOSROM.NEW") + " removed"},
        StateCase{"a \"/ROM:\" new copy cut short, no earlier DOSROM",
                  {{"DOSROM.NEW", kRomCutShort}},
                  nullptr,
                  {},
                  "the new copy " + At("DOSROM.NEW") + " removed"},
        StateCase{"a whole \"/ROM:\" new copy, no earlier DOSROM",
                  {{"DOSROM.NEW", kRomStaged}},
                  nullptr,
                  {},
                  "the new copy " + At("DOSROM.NEW") + " removed"},
        // Cut between the renames: the earlier DOSROM is aside, the new copy
        // not yet in place.
        StateCase{"the earlier DOSROM aside and the new copy, no DOSROM",
                  {{"DOSROM.OLD", kEarlier}, {"DOSROM.NEW", kStagedNew}},
                  nullptr,
                  {{"DOSROM", kEarlier}},
                  "the earlier DOSROM put back from " + At("DOSROM.OLD") + ", the new copy " + At("DOSROM.NEW") +
                      " removed"},
        // Cut after a failed store removed the new DOSROM: whatever the
        // earlier one holds, it gets its name back.
        StateCase{"the earlier DOSROM aside alone",
                  {{"DOSROM.OLD", kEarlier}},
                  nullptr,
                  {{"DOSROM", kEarlier}},
                  "the earlier DOSROM put back from " + At("DOSROM.OLD")},
        StateCase{"an earlier DOSROM the program did not make, aside alone",
                  {{"DOSROM.OLD", kForeignDosRom}},
                  nullptr,
                  {{"DOSROM", kForeignDosRom}},
                  "the earlier DOSROM put back from " + At("DOSROM.OLD")},
        // Cut around the store: a request may describe the new DOSROM, so it
        // stays and the older one goes, as after a completed run.
        StateCase{"the new DOSROM in place, the earlier one aside",
                  {{"DOSROM", kStagedNew}, {"DOSROM.OLD", kEarlier}},
                  nullptr,
                  {{"DOSROM", kStagedNew}},
                  "the older DOSROM " + At("DOSROM.OLD") + " removed"},
        StateCase{"the new \"/ROM:\" DOSROM in place, the earlier one aside",
                  {{"DOSROM", kRomStaged}, {"DOSROM.OLD", kEarlier}},
                  nullptr,
                  {{"DOSROM", kRomStaged}},
                  "the older DOSROM " + At("DOSROM.OLD") + " removed"},
        // Files it cannot judge stay.
        StateCase{"an earlier DOSROM aside that ends in no trailer, beside the new DOSROM",
                  {{"DOSROM", kStagedNew}, {"DOSROM.OLD", kForeignDosRom}},
                  nullptr,
                  {{"DOSROM", kStagedNew}, {"DOSROM.OLD", kForeignDosRom}},
                  ""},
        StateCase{"a staged DOSROM.OLD beside a DOSROM the program did not make",
                  {{"DOSROM", kForeignDosRom}, {"DOSROM.OLD", kEarlier}},
                  nullptr,
                  {{"DOSROM", kForeignDosRom}, {"DOSROM.OLD", kEarlier}},
                  ""},
        StateCase{"files of the user under the temporary names",
                  {{"DOSROM", kEarlier}, {"DOSROM.NEW", kNotes}, {"DOSROM.OLD", kNotes}, {"DOSROM.NE1", kZeros}},
                  nullptr,
                  {{"DOSROM", kEarlier}, {"DOSROM.NEW", kNotes}, {"DOSROM.OLD", kNotes}, {"DOSROM.NE1", kZeros}},
                  ""},
        StateCase{"a user's DOSROM.NEW, and a copy cut short under the next name",
                  {{"DOSROM", kEarlier}, {"DOSROM.NEW", kNotes}, {"DOSROM.NE1", kNewCutShort}},
                  nullptr,
                  {{"DOSROM", kEarlier}, {"DOSROM.NEW", kNotes}},
                  "the new copy " + At("DOSROM.NE1") + " removed"},
        StateCase{"a directory and a read-only file under the temporary names",
                  {{"DOSROM", kEarlier}, {"DOSROM.NE1", kStagedNew}},
                  [](SimMachine& m, const fs::path& tools) {
                      fs::create_directories(tools / "DOSROM.NEW");
                      fs::create_directories(tools / "DOSROM.OLD");
                      m.SetAttributes(At("DOSROM.NE1"), kAttributeReadOnly);
                  },
                  {{"DOSROM", kEarlier}, {"DOSROM.NE1", kStagedNew}, {"DOSROM.NEW/", {}}, {"DOSROM.OLD/", {}}},
                  ""},
        // Leftovers of several cut runs: the last name the writer took is the
        // latest earlier DOSROM, and the older ones beside it go.
        StateCase{"several earlier DOSROMs aside and new copies, no DOSROM",
                  {{"DOSROM.OLD", kStagedNew},
                   {"DOSROM.OL1", kEarlier},
                   {"DOSROM.NEW", kNewCutShort},
                   {"DOSROM.NE1", kStagedNew}},
                  nullptr,
                  {{"DOSROM", kEarlier}},
                  "the earlier DOSROM put back from " + At("DOSROM.OL1") + ", the new copy " + At("DOSROM.NEW") +
                      " removed, the new copy " + At("DOSROM.NE1") + " removed, the older DOSROM " +
                      At("DOSROM.OLD") + " removed"},
        StateCase{"the last temporary names",
                  {{"DOSROM.OL9", kEarlier}, {"DOSROM.NE9", {}}},
                  nullptr,
                  {{"DOSROM", kEarlier}},
                  "the earlier DOSROM put back from " + At("DOSROM.OL9") + ", the new copy " + At("DOSROM.NE9") +
                      " removed"},
        StateCase{"a DOSROM that is a directory, with an earlier one aside",
                  {{"DOSROM.OLD", kEarlier}},
                  [](SimMachine&, const fs::path& tools) { fs::create_directories(tools / "DOSROM"); },
                  {{"DOSROM/", {}}, {"DOSROM.OLD", kEarlier}},
                  ""}),
    CaseName<StateCase>);

// ---- the run goes on from the recovered state ------------------------------

struct GoOnCase {
    const char* name;
    Files before;
    bool storeFails;
    std::string recovered;
    std::string afterRecovery;  // what the run prints after the recovery line, with "/S"
    Bytes dosRomAfter;          // empty: the package this run staged
};
void PrintTo(const GoOnCase& c, std::ostream* os) { *os << c.name; }

class RunsAfterRecovery : public LeftoverRecovery, public testing::WithParamInterface<GoOnCase> {};

TEST_P(RunsAfterRecovery, StageAsOverTheRecoveredState) {
    const GoOnCase& c = GetParam();
    WriteHostFile("TOOLS/SETZRU.EXE", ThisPackage());
    Put(c.before);
    if (c.storeFails) machine().QueueSmiError(0x03);
    const SimRunResult r = Run({"/S", "/NR"});
    EXPECT_EQ(r.exitCode, c.storeFails ? 1 : 0);
    EXPECT_EQ(r.stdoutText, DosText(kLead + c.recovered + ".\n" + c.afterRecovery));
    EXPECT_EQ(machine().FindVariable("OvnZRUtility") != nullptr, !c.storeFails);
    const Bytes expected = c.dosRomAfter.empty() ? ThisPackage() : c.dosRomAfter;
    EXPECT_EQ(Left(), (Files{{"DOSROM", expected}})) << "DOSROM alone, nothing beside it";
}

const std::string kPutBack = "Set Varible Fail !!\n\rThe earlier C:\\TOOLS\\DOSROM was put back.\n";

INSTANTIATE_TEST_SUITE_P(
    Writer, RunsAfterRecovery,
    testing::Values(GoOnCase{"between the renames, then staged",
                             {{"DOSROM.OLD", kEarlier}, {"DOSROM.NEW", kStagedNew}},
                             false,
                             "the earlier DOSROM put back from " + At("DOSROM.OLD") + ", the new copy " +
                                 At("DOSROM.NEW") + " removed",
                             "",
                             {}},
                    GoOnCase{"between the renames, then the store fails",
                             {{"DOSROM.OLD", kEarlier}, {"DOSROM.NEW", kStagedNew}},
                             true,
                             "the earlier DOSROM put back from " + At("DOSROM.OLD") + ", the new copy " +
                                 At("DOSROM.NEW") + " removed",
                             kPutBack,
                             kEarlier},
                    GoOnCase{"around the store, then the store fails",
                             {{"DOSROM", kStagedNew}, {"DOSROM.OLD", kEarlier}},
                             true,
                             "the older DOSROM " + At("DOSROM.OLD") + " removed",
                             kPutBack,
                             kStagedNew},
                    GoOnCase{"a new copy left, then staged",
                             {{"DOSROM", kEarlier}, {"DOSROM.NEW", kNewCutShort}},
                             false,
                             "the new copy " + At("DOSROM.NEW") + " removed",
                             "",
                             {}}),
    CaseName<GoOnCase>);

// The "/ROM:" file is never taken for a leftover, whatever its name: an
// empty DOSROM.NEW named as the "/ROM:" file stays (and is refused as
// empty), a DOSROM.OLD named so beside no DOSROM is staged, not renamed.
TEST_F(LeftoverRecovery, TheRomFileIsNeverTakenForALeftover) {
    WriteHostFile("TOOLS/SETZRU.EXE", ThisPackage());
    Put({{"DOSROM.NEW", {}}});
    SimRunResult r = Run({"/ROM:DOSROM.NEW", "/S", "/NR"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutText, DosText("The ROM file " + At("DOSROM.NEW") + " is empty!\n"));
    EXPECT_EQ(Left(), (Files{{"DOSROM.NEW", {}}}));

    fs::remove(driveC() / "TOOLS" / "DOSROM.NEW");
    const Bytes image = staging::FirmwareImage(70000);
    Put({{"DOSROM.OLD", image}});
    r = Run({"/ROM:dosrom.old", "/S", "/NR"});
    EXPECT_EQ(r.exitCode, 0) << r.stdoutText;
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(Left(), (Files{{"DOSROM", staging::WrappedRom(image)}, {"DOSROM.OLD", image}}));
}

// The line comes on its own line between the program's others, in the
// order of the run.
TEST_F(LeftoverRecovery, TheLineFollowsThePackagePath) {
    WriteHostFile("TOOLS/SETZRU.EXE", ThisPackage());
    Put({{"DOSROM.OLD", kEarlier}});
    const SimRunResult r = Run({"/NR"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdoutText, DosText(SETZRU_PROGRAM_BANNER "\n\rPackFilePath=C:\\TOOLS\\SETZRU.EXE\n" + kLead +
                                    "the earlier DOSROM put back from " + At("DOSROM.OLD") +
                                    ".\nFinding model name...\nCopying file... please wait.\n"
                                    "Set Varible Successfully !!\n\r"));
}

// Every file operation of a run over a cut run's leftovers failing in
// turn: the earlier DOSROM is never lost (it is DOSROM, or still aside as
// DOSROM.OLD), a file is removed only as the line says, and the run keeps
// every rule of a staging run (tests/support/StagingOutcome.h) against the
// drive as the recovery left it.
TEST_F(LeftoverRecovery, NoSingleFaultLosesTheEarlierDosRom) {
    const Files states[] = {
        {{"DOSROM.OLD", kEarlier}, {"DOSROM.NEW", kStagedNew}},
        {{"DOSROM", kStagedNew}, {"DOSROM.OLD", kEarlier}},
    };
    for (const Files& state : states) {
        auto fresh = [&] {
            machine().Reset();
            fs::create_directories(driveC() / "TOOLS");
            for (const auto& e : fs::directory_iterator(driveC() / "TOOLS")) fs::remove_all(e.path());
            machine().MapDrive('C', driveC());
            staging::PlantBoard();
            WriteHostFile("TOOLS/SETZRU.EXE", ThisPackage());
            Put(state);
        };
        fresh();
        ASSERT_EQ(Run({"/NR"}).exitCode, 0);
        const uint32_t ops = machine().FileOpCount();
        for (uint32_t n = 1; n <= ops; ++n) {
            const std::string what = state.begin()->first + " state, file operation " + std::to_string(n);
            fresh();
            const staging_outcome::Files before = staging_outcome::Snapshot(driveC());
            machine().InjectFileFault(SimFileOp::Any, n);
            const SimRunResult r = Run({"/NR"});
            const staging_outcome::Files after = staging_outcome::Snapshot(driveC());
            for (const std::string& b : staging_outcome::Violations(r, machine(), before, after, false))
                ADD_FAILURE() << what << ": " << b << "\n" << r.stdoutText;
            const Files left = Left();
            const bool stored = machine().FindVariable("OvnZRUtility") != nullptr;
            bool earlierKept = false;
            for (const char* name : {"DOSROM", "DOSROM.OLD"})
                earlierKept = earlierKept || (left.count(name) && left.at(name) == kEarlier);
            if (stored) {
                EXPECT_TRUE(left.count("DOSROM") && left.at("DOSROM") == ThisPackage()) << what;
            } else if (state.count("DOSROM") == 0) {
                EXPECT_TRUE(earlierKept) << what << ": the earlier DOSROM is kept\n" << r.stdoutText;
            }
        }
    }
}

}  // namespace

// Fault injection over whole staging runs in the simulated PC. A run that
// succeeds (a valid board record, ACPI tables with an SMI port, an SMM
// service that answers success, a package of a small EXE-like file with its
// Place_Offset record and an image with a matching identification record)
// is made once to learn its DOS file operations and allocations; then each
// of them is made to fail in turn, and each read and write to transfer only
// half its bytes, each on a fresh machine.
//
// Every run must keep the rules of tests/support/StagingOutcome.h (it ends
// with 0, 1 or the reboot; one failure message; the request stored only by
// a successful run; no file left open; no file of the user lost or changed
// and no temporary file left). On top of that each fault is expected to be
//
//   harmless: the run succeeds exactly as without the fault: the same
//             output, the same files, the same stored request;
//   fatal:    exit code 1, one failure message, no request, and the drive
//             exactly as before the run (the earlier DOSROM, if any, byte
//             for byte); or
//   kept:     the earlier DOSROM cannot be removed after the request was
//             stored: the run succeeds as without the fault, says so in one
//             more line, and the earlier DOSROM stays as DOSROM.OLD.
//
// Which one is decided per operation, from what the program does with it:
//
//   harmless  - a short read of the checks before the copy (the trailer,
//               a Place_Offset search, the MZ header, the marker and the
//               image's end; with "/ROM:" the file's first and last bytes)
//               or of the copy, which the package check shares: the program
//               takes what comes and asks again;
//             - asking for DOSROM's attributes when there is none: the
//               query fails anyway;
//             - asking, as the run starts, for the attributes of the
//               temporary names and of DOSROM, to find what an interrupted
//               run left there: there is nothing, and a failed query finds
//               nothing either;
//             - creating the new copy, and renaming the earlier DOSROM
//               aside: the next temporary name is tried;
//             - closing the new copy after it was read back and compared,
//               and closing the package at the end: both files have served;
//   kept      - removing the earlier DOSROM after the store;
//   fatal     - everything else: opening, sizing and reading the package
//               (the scans read no further than its size, so every read of
//               the check delivers data), the trailer and the Place_Offset
//               searches, asking for the attributes of an earlier DOSROM
//               (without them the program takes DOSROM for absent, and then
//               the rename that would put the new copy in place fails),
//               writing, closing and reading back the new copy, putting it
//               in place, and every short write of the copy and every short
//               read of the read-back.
//
// An allocation that fails is expected to be harmless or fatal as above
// (the program either has a fallback or refuses); a run that does anything
// else, such as succeed differently, is a finding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/Staging.h"
#include "app/sim/SimRunner.h"
#include "tests/support/StagingFixture.h"
#include "tests/support/StagingOutcome.h"

namespace {

using staging::Bytes;
using staging_outcome::Files;

const char* OpName(SimFileOp op) {
    static const char* const names[] = {"open",   "create", "read",       "write", "seek", "close",
                                        "delete", "rename", "attributes", "find",  "any"};
    static_assert(sizeof names / sizeof names[0] == (size_t)SimFileOp::Any + 1, "a name for every kind");
    return names[(size_t)op];
}

enum class Expect { kHarmless, kFatal, kKept };

const char* const kEarlierKept = "The earlier DOSROM could not be removed: it stays as C:\\TOOLS\\DOSROM.OLD.\r\n";
const Bytes kEarlierDosRom(30000, 0x42);

// A staging run to break: its files, its command line.
struct Scenario {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, Bytes> files;
};

// The image's record sits at the end of the image, so the check reads it
// with its last read of data.
Bytes TestPackage() {
    const size_t imageSize = 70000;
    return staging::Package(staging::FirmwareImage(imageSize, imageSize - sizeof(BiosIdRecord)), 4096, 0x200);
}

std::vector<Scenario> Scenarios() {
    Bytes rom = staging::FirmwareImage(70000, 70000 - sizeof(BiosIdRecord));
    return {
        {"package with /NR", {"C:\\TOOLS\\SETZRU.EXE", "/NR"}, {{"TOOLS/SETZRU.EXE", TestPackage()}}},
        {"package, reboot after the pause", {"C:\\TOOLS\\SETZRU.EXE"}, {{"TOOLS/SETZRU.EXE", TestPackage()}}},
        {"/ROM: file with /NR",
         {"C:\\TOOLS\\SETZRU.EXE", "/ROM:NEW.ROM", "/NR"},
         {{"TOOLS/SETZRU.EXE", TestPackage()}, {"TOOLS/NEW.ROM", rom}}},
        {"package with /NR over an earlier DOSROM",
         {"C:\\TOOLS\\SETZRU.EXE", "/NR"},
         {{"TOOLS/SETZRU.EXE", TestPackage()}, {"TOOLS/DOSROM", kEarlierDosRom}}},
        {"/ROM: file over an earlier DOSROM, reboot after the pause",
         {"C:\\TOOLS\\SETZRU.EXE", "/ROM:NEW.ROM"},
         {{"TOOLS/SETZRU.EXE", TestPackage()}, {"TOOLS/NEW.ROM", rom}, {"TOOLS/DOSROM", kEarlierDosRom}}},
    };
}

// What the program does with each file operation of the successful run,
// from the order of the operations: the search of DOSROM's directory for
// the temporary names and the attribute query of DOSROM that look for an
// interrupted run's leftovers; open and size the package; unless
// "/ROM:", the integrity check (the trailer's read, then the Place_Offset
// search's reads, then the layout's, each after the reader's seeks: to the
// end for the size, then to where it reads), with "/ROM:" the content
// check's reads of the file's last and first bytes; the attribute query of DOSROM; the create of the
// new copy; the copy, whose reads the board check shares, and its close;
// the read-back (an open, its reads, a close); with an earlier DOSROM the
// rename that moves it aside; the rename that puts the new copy in place;
// the close of the package; after the store, with an earlier DOSROM, its
// delete.
struct OperationRules {
    using Run = std::pair<size_t, size_t>;  // first and last read of a run
    static constexpr Run kNoRun{SIZE_MAX, SIZE_MAX};
    // The reads of the checks before the create, one run per reader.
    std::vector<Run> checks;
    Run copy = kNoRun;        // from the first to the last read of the package after the create; writes between
    size_t probe = SIZE_MAX;  // the attribute query of DOSROM
    std::vector<size_t> leftoverQueries;  // the search and attribute queries before the package is opened
    size_t create = SIZE_MAX;
    size_t dosRomClose = SIZE_MAX;  // the first close after the create: the new copy written
    size_t renameAside = SIZE_MAX, renameInPlace = SIZE_MAX;
    size_t dropEarlier = SIZE_MAX;  // the delete after the store
    bool hadEarlier;

    static bool In(size_t index, const Run& run) { return index >= run.first && index <= run.second; }

    OperationRules(const std::vector<SimFileOp>& log, bool hadEarlier) : hadEarlier(hadEarlier) {
        // The reads in front of the create fall into runs after seeks:
        // without "/ROM:" the trailer's, a search's and the layout's; with
        // it the content check's.
        std::vector<Run> runs;
        for (size_t i = 0; i < log.size() && (log[i] == SimFileOp::Find || log[i] == SimFileOp::Attributes); ++i)
            leftoverQueries.push_back(i);
        for (size_t i = leftoverQueries.size(); i < log.size() && log[i] != SimFileOp::Create; ++i) {
            if (log[i] == SimFileOp::Read && (i == 0 || log[i - 1] != SimFileOp::Read)) runs.push_back({i, i});
            if (log[i] == SimFileOp::Read) runs.back().second = i;
            if (log[i] == SimFileOp::Attributes) probe = i;
        }
        std::vector<size_t> renames;
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i] == SimFileOp::Rename) renames.push_back(i);
            if (log[i] == SimFileOp::Delete && !renames.empty()) dropEarlier = i;
        }
        if (renames.size() == 2) renameAside = renames[0];
        if (!renames.empty()) renameInPlace = renames.back();
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i] == SimFileOp::Create) {
                create = i;
                break;
            }
        checks = runs;
        for (size_t i = create == SIZE_MAX ? log.size() : create; i < log.size(); ++i)
            if (log[i] == SimFileOp::Close) {
                dosRomClose = i;
                break;
            }
        for (size_t i = create; dosRomClose != SIZE_MAX && i < dosRomClose; ++i)
            if (log[i] == SimFileOp::Read) copy = {copy.first == SIZE_MAX ? i : copy.first, i};
    }

    Expect For(size_t index, SimFileOp op, SimFaultKind kind) const {
        if (kind == SimFaultKind::Fail) {
            if (index == probe && !hadEarlier) return Expect::kHarmless;
            if (index < leftoverQueries.size()) return Expect::kHarmless;
            if (index == create || index == renameAside) return Expect::kHarmless;
            if (index == dropEarlier) return Expect::kKept;
            if (op == SimFileOp::Close && dosRomClose != SIZE_MAX && index > dosRomClose) return Expect::kHarmless;
            return Expect::kFatal;
        }
        // Half a transfer.
        if (op == SimFileOp::Read && In(index, copy)) return Expect::kHarmless;
        for (const Run& check : checks)
            if (In(index, check)) return Expect::kHarmless;
        return Expect::kFatal;
    }
};

class FaultInjection : public SimFixture {
protected:
    // A fresh machine and drive with the scenario's board and files.
    void Prepare(const Scenario& s) {
        SimMachine::Get().Reset();
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(driveC())) std::filesystem::remove_all(entry, ec);
        machine().MapDrive('C', driveC());
        staging::PlantBoard();
        machine().SetColourAdapter(true);     // the console stream and its allocations too
        machine().SetStdoutRedirected(true);  // so every message reaches the captured output
        machine().PushKeys("\r");             // for the pause
        for (const auto& [name, bytes] : s.files) WriteHostFile(name, bytes);
    }

    struct Outcome {
        SimRunResult result;
        Files before, after;
        std::vector<std::string> broken;  // rules of StagingOutcome.h
    };

    Outcome RunOnce(const Scenario& s, const std::function<void(SimMachine&)>& inject) {
        Prepare(s);
        Files before = staging_outcome::Snapshot(driveC());
        inject(machine());
        Outcome o;
        o.result = RunSimulated(machine(), s.args);
        o.before = before;
        o.after = staging_outcome::Snapshot(driveC());
        o.broken = staging_outcome::Violations(o.result, machine(), before, o.after, false);
        return o;
    }

    static const SimVariable* Stored() { return SimMachine::Get().FindVariable(kFlashVariableName); }

    // Checks one faulted run against the baseline; what is the point's name.
    void CheckOutcome(const Outcome& o, Expect expect, const Outcome& baseline, const Bytes& baselineRequest,
                      const std::string& what) {
        for (const std::string& b : o.broken) ADD_FAILURE() << what << ": " << b << "\n" << o.result.stdoutText;
        if (expect != Expect::kFatal) {
            std::string out = o.result.stdoutText;
            Files after = o.after;
            if (expect == Expect::kKept) {
                const size_t at = out.find(kEarlierKept);
                EXPECT_NE(at, std::string::npos) << what << "\n" << out;
                if (at != std::string::npos) out.erase(at, std::strlen(kEarlierKept));
                EXPECT_TRUE(after["TOOLS/DOSROM.OLD"] == kEarlierDosRom) << what;
                after.erase("TOOLS/DOSROM.OLD");
            }
            EXPECT_EQ(o.result.exitCode, baseline.result.exitCode) << what << "\n" << o.result.stdoutText;
            EXPECT_EQ(o.result.rebooted, baseline.result.rebooted) << what;
            EXPECT_EQ(out, baseline.result.stdoutText) << what;
            EXPECT_TRUE(after == baseline.after) << what << ": the files differ from the run without a fault";
            const SimVariable* v = Stored();
            EXPECT_TRUE(v && v->data == baselineRequest) << what << ": the stored request differs";
        } else {
            EXPECT_EQ(o.result.exitCode, 1) << what << "\n" << o.result.stdoutText;
            EXPECT_FALSE(o.result.rebooted) << what;
            EXPECT_EQ(staging_outcome::FailureMessageCount(o.result.stdoutText), 1u) << what << "\n"
                                                                                     << o.result.stdoutText;
            EXPECT_TRUE(o.after == o.before) << what << ": the drive differs from before the run\n"
                                             << o.result.stdoutText;
            EXPECT_EQ(Stored(), nullptr) << what << ": a request was stored";
        }
    }
};

TEST_F(FaultInjection, EveryFileOperationFailingInTurn) {
    for (const Scenario& s : Scenarios()) {
        SCOPED_TRACE(s.name);
        const bool useRomFile = s.args.size() > 1 && s.args[1].rfind("/ROM:", 0) == 0;
        Outcome baseline = RunOnce(s, [](SimMachine&) {});
        ASSERT_TRUE(baseline.broken.empty()) << baseline.broken[0];
        ASSERT_TRUE(baseline.result.exitCode == 0 || baseline.result.rebooted) << baseline.result.stdoutText;
        ASSERT_NE(Stored(), nullptr);
        const Bytes request = Stored()->data;
        const std::vector<SimFileOp> log = machine().FileOpLog();
        ASSERT_GT(log.size(), 10u);
        const OperationRules rules(log, s.files.count("TOOLS/DOSROM") != 0);
        ASSERT_NE(rules.create, SIZE_MAX) << "the run creates DOSROM";
        ASSERT_NE(rules.copy.second, SIZE_MAX) << "the run copies and checks the package";
        // The trailer, the Place_Offset search and the layout; with
        // "/ROM:" the content check.
        ASSERT_GE(rules.checks.size(), useRomFile ? 1u : 3u) << "the run checks the package before the copy";
        ASSERT_NE(rules.dosRomClose, SIZE_MAX) << "the run closes DOSROM";
        ASSERT_NE(rules.probe, SIZE_MAX) << "the run asks for DOSROM's attributes";
        // Where nothing was left, looking costs one search of DOSROM's
        // directory and one query of DOSROM, and nothing more.
        ASSERT_EQ(rules.leftoverQueries.size(), 2u) << "the search and the query for leftovers";
        ASSERT_EQ(log[0], SimFileOp::Find) << "the search for leftovers comes first";
        ASSERT_NE(rules.renameInPlace, SIZE_MAX) << "the run puts the new copy in place";
        ASSERT_EQ(rules.dropEarlier != SIZE_MAX, rules.hadEarlier) << "the run removes the earlier DOSROM";

        size_t harmless = 0;
        for (size_t i = 0; i < log.size(); ++i) {
            const Expect expect = rules.For(i, log[i], SimFaultKind::Fail);
            harmless += expect == Expect::kHarmless;
            const std::string what = "operation " + std::to_string(i + 1) + " (" + OpName(log[i]) + ") failing";
            Outcome o = RunOnce(s, [&](SimMachine& m) { m.InjectFileFault(SimFileOp::Any, (uint32_t)i + 1); });
            CheckOutcome(o, expect, baseline, request, what);
        }
        // The create, the close of the read-back and the package's close at
        // least: the rules did find the operations they name.
        EXPECT_GE(harmless, 3u);
    }
}

// Ctrl-C during each file operation in turn: up to the store of the request
// the run stops cleanly (the rules of a fatal fault, and the break's own
// message); during the one operation after the store, the removal of the
// earlier DOSROM, it is ignored. Every ending puts the vector back.
TEST_F(FaultInjection, CtrlCDuringEveryFileOperation) {
    for (const Scenario& s : Scenarios()) {
        SCOPED_TRACE(s.name);
        Outcome baseline = RunOnce(s, [](SimMachine&) {});
        ASSERT_NE(Stored(), nullptr);
        const Bytes request = Stored()->data;
        const std::vector<SimFileOp> log = machine().FileOpLog();
        const OperationRules rules(log, s.files.count("TOOLS/DOSROM") != 0);
        size_t stopped = 0;
        for (size_t i = 0; i < log.size(); ++i) {
            const std::string what = "Ctrl-C during operation " + std::to_string(i + 1) + " (" + OpName(log[i]) + ")";
            Outcome o = RunOnce(s, [&](SimMachine& m) { m.InjectBreak((uint32_t)i + 1); });
            const Expect expect = i == rules.dropEarlier ? Expect::kHarmless : Expect::kFatal;
            CheckOutcome(o, expect, baseline, request, what);
            if (expect == Expect::kFatal) {
                ++stopped;
                EXPECT_NE(o.result.stdoutText.find("Stopped by Ctrl-C or Ctrl-Break: no update was staged!"),
                          std::string::npos)
                    << what << "\n"
                    << o.result.stdoutText;
            }
            EXPECT_FALSE(machine().HasError(SimErrorKind::BreakWithoutHandler)) << what;
            EXPECT_FALSE(machine().BreakHandlerInstalled()) << what << ": the vector is put back";
            EXPECT_EQ(machine().BreakHandlerInstalls(), 1u) << what;
        }
        EXPECT_EQ(stopped, log.size() - (rules.hadEarlier ? 1 : 0));
    }
}

TEST_F(FaultInjection, EveryReadAndWriteTransferringHalf) {
    for (const Scenario& s : Scenarios()) {
        SCOPED_TRACE(s.name);
        Outcome baseline = RunOnce(s, [](SimMachine&) {});
        ASSERT_NE(Stored(), nullptr);
        const Bytes request = Stored()->data;
        const std::vector<SimFileOp> log = machine().FileOpLog();
        const OperationRules rules(log, s.files.count("TOOLS/DOSROM") != 0);
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i] != SimFileOp::Read && log[i] != SimFileOp::Write) continue;
            const std::string what = "operation " + std::to_string(i + 1) + " (" + OpName(log[i]) + ") short";
            Outcome o = RunOnce(s, [&](SimMachine& m) {
                m.InjectFileFault(SimFileOp::Any, (uint32_t)i + 1, SimFaultKind::Short);
            });
            CheckOutcome(o, rules.For(i, log[i], SimFaultKind::Short), baseline, request, what);
        }
    }
}

// A disk error during each read and write in turn, answered by the
// program's int 24h handler. Where DOS allows Fail or Ignore, the run is
// harmless or a clean failure: an ignored write or read is found by the
// read-back. Where it allows neither, DOS ends the program: no request is
// stored and every file that was there is as it was; only the new copy may
// stay under its temporary name.
TEST_F(FaultInjection, EveryReadAndWriteMeetingADiskError) {
    const uint8_t kFailAllowed = 0x39, kIgnoreOnly = 0x31, kRetryOnly = 0x11;
    for (const Scenario& s : Scenarios()) {
        SCOPED_TRACE(s.name);
        Outcome baseline = RunOnce(s, [](SimMachine&) {});
        ASSERT_NE(Stored(), nullptr);
        const Bytes request = Stored()->data;
        const std::vector<SimFileOp> log = machine().FileOpLog();
        size_t ignoredCaught = 0;
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i] != SimFileOp::Read && log[i] != SimFileOp::Write) continue;
            for (uint8_t ah : {kFailAllowed, kIgnoreOnly, kRetryOnly}) {
                char what[96];
                std::snprintf(what, sizeof what, "a disk error with AH %02X in operation %zu (%s)", ah, i + 1,
                              OpName(log[i]));
                Outcome o = RunOnce(s, [&](SimMachine& m) {
                    m.InjectFileFault(SimFileOp::Any, (uint32_t)i + 1, SimFaultKind::CriticalError, ah);
                });
                EXPECT_FALSE(machine().HasError(SimErrorKind::CriticalErrorPrompt)) << what;
                if (ah != kRetryOnly) {
                    EXPECT_FALSE(o.result.aborted) << what;
                    const bool succeeded = o.result.exitCode == 0 || o.result.rebooted;
                    CheckOutcome(o, succeeded ? Expect::kHarmless : Expect::kFatal, baseline, request, what);
                    ignoredCaught += ah == kIgnoreOnly && !succeeded &&
                                     o.result.stdoutText.find("does not read back as written") != std::string::npos;
                    continue;
                }
                EXPECT_TRUE(o.result.aborted) << what;
                EXPECT_EQ(Stored(), nullptr) << what;
                EXPECT_EQ(machine().OpenFileCount(), 0u) << what;
                for (const auto& [name, bytes] : o.before) {
                    auto now = o.after.find(name);
                    EXPECT_TRUE(now != o.after.end() && now->second == bytes) << what << ": " << name;
                }
                for (const auto& [name, bytes] : o.after) {
                    if (!o.before.count(name)) {
                        EXPECT_EQ(name.rfind("TOOLS/DOSROM.NE", 0), 0u) << what << ": " << name;
                    }
                }
            }
        }
        EXPECT_GT(ignoredCaught, 0u) << "the read-back caught an ignored error";
    }
}

TEST_F(FaultInjection, EveryAllocationFailingInTurn) {
    for (const Scenario& s : Scenarios()) {
        SCOPED_TRACE(s.name);
        Outcome baseline = RunOnce(s, [](SimMachine&) {});
        ASSERT_NE(Stored(), nullptr);
        const Bytes request = Stored()->data;
        const uint32_t allocations = machine().AllocCount();
        ASSERT_GT(allocations, 10u);
        for (uint32_t n = 1; n <= allocations; ++n) {
            const std::string what = "allocation " + std::to_string(n) + " of " + std::to_string(allocations);
            Outcome o = RunOnce(s, [&](SimMachine& m) { m.InjectAllocFault(n); });
            const bool succeeded = o.result.exitCode == 0 || o.result.rebooted;
            CheckOutcome(o, succeeded ? Expect::kHarmless : Expect::kFatal, baseline, request, what);
        }
    }
}

}  // namespace

// dosbox_bench: the real SETZRU.EXE against DOS COPY in DOSBox, through the
// DOSBox harness (tests/support/DosBoxHarness.h).
//
//   dosbox_bench RUNS RECORD PACKAGE...     the timing table
//   dosbox_bench --heap RECORD PACKAGE      one run of a packed HEAPPEAK.EXE
//
// For each package, RUNS rounds of four DOSBox sessions side by side, in
// turn: staging ("/NR"), COPY of the same package to DOSROM, COPYLOOP.EXE
// copying it (the least a DOS program does for a verified copy: int 21h
// reads and writes of 0xFE00 bytes, then the copy read back, the floor
// under staging, since COPY runs as DOSBox's own host code), and an empty
// session. All plant the same board
// (identification record RECORD and ACPI tables) and end with the same
// small program, so that only the staging or the copy sets them apart.
// Staging ends in "Set Varible Fail !!": nothing answers the SMI in DOSBox,
// but DOSROM was complete and in place by then (the program then removes
// it again and says so). Printed: the median wall time of each kind, the
// staging beside COPYLOOP of the same rounds with the ratio
// (staging - empty) / (COPYLOOP - empty), and COPY with (COPY - empty) /
// (COPYLOOP - empty). A record: DOSBox's interpreter charges processor work
// many times over, so no goal is set on it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/DosBoxFixtures.h"
#include "tests/support/DosBoxHarness.h"
#include "tests/support/HarnessSupport.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

enum class Kind { kStaging, kCopy, kCopyLoop, kEmpty };
const Kind kKinds[] = {Kind::kStaging, Kind::kCopy, Kind::kCopyLoop, Kind::kEmpty};

// The last command of every session: a program of the build that does
// almost nothing (puts a key into the keyboard buffer).
const char* const kCloser = "KEYSTUFF.EXE";

double TimedRun(Kind kind, const Bytes& package, const dosbox::TemporaryProgram& program, const Bytes& record) {
    dosbox::RunOptions o;
    o.timeLimitMs = 600000;
    fixtures::PlantBeforeRun(o, fixtures::BoardImage(record));
    std::vector<std::string> args;
    if (kind == Kind::kStaging) {
        o.program = program.Name();
        args = {"/NR"};
        // DOSBOX_BENCH_ARGS: more arguments for the staging run, e.g. "/X" to
        // leave the package check out and see what it costs.
        if (const char* more = std::getenv("DOSBOX_BENCH_ARGS"))
            if (*more) args.push_back(more);
        o.after = {kCloser};
    } else {
        // The package is on C: in every kind of session.
        o.files["PKG.EXE"] = package;
        o.program = kCloser;
        if (kind == Kind::kCopy) o.before.push_back("COPY PKG.EXE DOSROM > NUL");
        if (kind == Kind::kCopyLoop) o.before.push_back("COPYLOOP.EXE PKG.EXE DOSROM");
    }
    const auto start = std::chrono::steady_clock::now();
    dosbox::RunResult r = dosbox::Run(args, o);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.timedOut) {
        std::fprintf(stderr, "dosbox_bench: a session timed out\n%s", r.Describe().c_str());
        std::exit(1);
    }
    if (kind == Kind::kCopy || kind == Kind::kCopyLoop) {
        std::error_code ec;
        const uintmax_t size = fs::file_size(r.scratch / "DOSROM", ec);
        if (ec || size != package.size()) {
            std::fprintf(stderr, "dosbox_bench: DOSROM is not the package's size after %s\n%s",
                         kind == Kind::kCopy       ? "COPY"
                         : kind == Kind::kCopyLoop ? "COPYLOOP"
                                                   : "staging",
                         r.Describe().c_str());
            std::exit(1);
        }
    }
    // Standard output is in DOS text form: "\n\r" arrives as CR LF CR.
    if (kind == Kind::kStaging &&
        r.Stdout().find("Set Varible Fail !!\r\n\rThe new C:\\DOSROM was removed") == std::string::npos) {
        std::fprintf(stderr, "dosbox_bench: staging did not reach the variable store\n%s", r.Describe().c_str());
        std::exit(1);
    }
    return seconds;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int Heap(const Bytes& record, const Bytes& package) {
    dosbox::TemporaryProgram program(package);
    dosbox::RunOptions o;
    o.timeLimitMs = 600000;
    o.program = program.Name();
    fixtures::PlantBeforeRun(o, fixtures::BoardImage(record));
    dosbox::RunResult r = dosbox::Run({"/NR"}, o);
    const std::string out = r.Stdout();
    const size_t at = out.find("heap peak ");
    if (at == std::string::npos) {
        std::fprintf(stderr, "dosbox_bench: no heap figures\n%s", r.Describe().c_str());
        return 1;
    }
    std::printf("%s", out.substr(at).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--heap") == 0)
        return Heap(harness::ReadAll(argv[2]), harness::ReadAll(argv[3]));
    if (argc < 4) {
        std::fprintf(stderr, "usage: dosbox_bench RUNS RECORD PACKAGE... | dosbox_bench --heap RECORD PACKAGE\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const Bytes record = harness::ReadAll(argv[2]);
    std::printf(
        "median of %d DOSBox sessions each, seconds; ratios over an empty session: "
        "(x - empty) / (COPYLOOP - empty)\n",
        runs);
    std::printf("%-10s %11s %9s %9s %16s %9s %11s\n", "package", "staging /NR", "COPYLOOP", "empty", "staging/COPYLOOP",
                "COPY", "COPY/COPYLOOP");
    // Flushed before the harness forks: the child would write it again.
    std::fflush(stdout);
    for (int p = 3; p < argc; ++p) {
        const Bytes package = harness::ReadAll(argv[p]);
        dosbox::TemporaryProgram program(package);
        std::vector<double> times[4];
        for (int round = 0; round < runs; ++round)
            for (Kind kind : kKinds) times[(int)kind].push_back(TimedRun(kind, package, program, record));
        const double staging = Median(times[0]), copy = Median(times[1]), loop = Median(times[2]),
                     empty = Median(times[3]);
        std::printf("%-10s %11.3f %9.3f %9.3f %16.2f %9.3f %11.2f\n", fs::path(argv[p]).filename().c_str(), staging,
                    loop, empty, (staging - empty) / (loop - empty), copy, (copy - empty) / (loop - empty));
        std::fflush(stdout);
    }
    return 0;
}

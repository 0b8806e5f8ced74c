// freedos_bench: the real SETZRU.EXE on FreeDOS in QEMU, through the FreeDOS
// harness (tests/support/FreeDosHarness.h), timed inside each boot by the
// BIOS tick count (TICKS.EXE, 18.2 ticks a second).
//
//   freedos_bench BOOTS RECORD SMALL MEDIUM PACKAGE...
//
// The table: BOOTS boots of q35 under TCG, each planting the board
// (identification record RECORD in the E segment) and the firmware's
// variable service (SMMVAR.EXE OK: the store is answered, so staging runs
// to "Set Varible Successfully !!" and keeps DOSROM). In each boot:
//   1. FREESPC.EXE, the boot's first free-space query: FreeDOS counts the
//      free clusters of the whole FAT there, which the program's own query
//      would otherwise pay in the first timed run; reported on its own;
//   2. SETZRU.EXE itself, unpacked, with "/NR": it refuses the file as
//      soon as it has read its end (no trailer), so its ticks are the
//      start-up, the BIOS-area search and all else before the first package
//      read (the ACPI search comes later, at the store); 3 times, by turns
//      with an empty program's run (TICKS.EXE > NUL), whose ticks are what
//      any timed step pays around its program (FreeCOM's command line and
//      redirection, the loading of a program, the tick marks) and are taken
//      off the program's; then staging SMALL and MEDIUM with "/NR", for the
//      fixed cost (below);
//   3. for each PACKAGE: staging it with "/NR", COPYLOOP.EXE (the floor of a
//      verified copy: read, write and read back in 0xFE00-byte chunks) and
//      FreeCOM's COPY, each twice, in a palindrome: staging, floor, COPY,
//      COPY, floor, staging in even boots, from COPY in odd ones. A boot's
//      speed drifts while it runs (by a quarter over a few minutes on this
//      shared machine); the two runs of each kind then sit at the same mean
//      place, so a steady drift adds the same to each kind's sum and the
//      boot's ratio of two sums is the programs' own. Each output is
//      removed before the next run, untimed;
//   4. for each PACKAGE: PKGWORK.EXE, which times what staging does beyond
//      the floor, step by step: the integrity check's read of the package's
//      end (DOS walks the file's clusters from its start to find it), the
//      CRC-32C of the copy and of the read-back, and the board check's scan.
// Printed: the medians over the runs of all boots and their ratios, staging
// / floor and staging / COPY (a median passes over the odd run that the
// machine slowed, by half at times); below the table each boot's runs and
// its ratios of the sums;
// the run up to the first read as the median of the program's runs less the
// median of the empty ones, both beside it; PKGWORK.EXE's steps, medians of
// the boots, and their sum against the floor.
//
// The fixed cost: what a staging run costs whatever the package's size (the
// start-up, the BIOS-area and ACPI searches, the free-space check, the
// store; and what the empty run costs), the staging ticks of SMALL
// extrapolated to a package of no bytes along the line through SMALL and
// MEDIUM: tS - (tM - tS) * sS / (sM - sS).
// Both measured under TCG in the table's boots and in BOOTS boots of pc
// under KVM, where real mode is interpreted and the ticks count instructions;
// there is no SMM under KVM, so the store fails ("Set Varible Fail !!") and
// DOSROM is removed again, a step of fixed cost too.
//
// The boots run one after another, so that they do not share the processor.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/FreeDosHarness.h"
#include "tests/support/HarnessSupport.h"

namespace {

namespace fs = std::filesystem;

// The tick count at midnight, where it starts again from 0.
constexpr long kTicksPerDay = 0x1800B0;
constexpr double kTicksPerSecond = 18.2065;

enum class Kind { kStaging, kFloor, kCopy };
constexpr const char* kKindNames[3] = {"staging", "floor", "COPY"};

// Each kind runs this many times for each package in a boot.
constexpr int kRounds = 2;

// The index of a package's run of a kind in a round, in a boot's steps and
// in the ticks of all boots.
size_t Run(size_t package, Kind kind, int round) { return (package * 3 + (size_t)kind) * kRounds + (size_t)round; }

struct Package {
    std::string name;  // its name on C:
    size_t size;
};

// One boot's command lines, each timed step between two TICKS.EXE lines of
// its own.
class Steps {
public:
    explicit Steps(freedos::RunOptions& o) : o_(o) {}
    // A timed step; its ticks are Ticks(r, index).
    size_t Timed(const std::string& line) {
        const size_t index = marks_;
        Mark();
        o_.before.push_back(line);
        Mark();
        return index;
    }
    void Untimed(const std::string& line) { o_.before.push_back(line); }
    static long Ticks(const freedos::RunResult& r, size_t index) {
        const long from = Read(r, index), to = Read(r, index + 1);
        if (from < 0 || to < 0) return -1;
        return to >= from ? to - from : to + kTicksPerDay - from;
    }

private:
    void Mark() { o_.before.push_back("TICKS.EXE > T" + std::to_string(marks_++) + ".TXT"); }
    static long Read(const freedos::RunResult& r, size_t index) {
        std::optional<freedos::Bytes> text = r.File("T" + std::to_string(index) + ".TXT");
        if (!text || text->empty()) return -1;
        return std::atol(std::string(text->begin(), text->end()).c_str());
    }
    freedos::RunOptions& o_;
    size_t marks_ = 0;
};

template <typename T>
double Median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

std::string Text(const freedos::RunResult& r, const std::string& file) {
    std::optional<freedos::Bytes> b = r.File(file);
    return b ? std::string(b->begin(), b->end()) : "";
}

// Staging of package with "/NR"; its output lands in out. The earlier DOSROM
// goes first, untimed, so that no run finds one.
size_t Stage(Steps& s, const Package& p, const std::string& out) {
    s.Untimed("IF EXIST C:\\DOSROM DEL C:\\DOSROM");
    return s.Timed("C:\\" + p.name + " /NR > " + out);
}

// The fixed cost along the line through two stagings.
double FixedCost(double small, double medium, const Package& s, const Package& m) {
    return small - (medium - small) * (double)s.size / (double)(m.size - s.size);
}

// PKGWORK.EXE's steps: the read of the package's end, the CRC of the copy
// and the read-back, the scan.
constexpr size_t kWorkSteps = 3;

// Its line, "end E crc C scan S ...", into steps; false when it is not one.
bool ReadWork(const std::string& text, std::array<long, kWorkSteps>* steps) {
    return std::sscanf(text.c_str(), "end %ld crc %ld scan %ld", &(*steps)[0], &(*steps)[1], &(*steps)[2]) == 3;
}

struct FixedRuns {
    std::vector<long> bare, empty, small, medium;
};

// The refusal of the unpacked program, which ends its run at its first read
// of the package.
const char* kNoTrailer = "is not a whole update package";

// The runs of the unpacked program and of an empty one in a boot, each
// kBareRuns times, by turns (the empty one first in even boots).
constexpr int kBareRuns = 3;
struct BareSteps {
    std::vector<size_t> bare, empty;
};

// An empty program's run (TICKS.EXE, its output to NUL) costs what every
// timed step pays around the program: FreeCOM's reading of the line, its
// redirection, the loading of a program, the two tick marks. Less that, the
// unpacked program's run is its own: its loading, start-up, the BIOS-area
// search and all else up to its first package read.
BareSteps AddBareRuns(Steps& s, int boot) {
    BareSteps b;
    for (int i = 0; i < kBareRuns; ++i)
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == (boot % 2 == 0))
                b.empty.push_back(s.Timed("TICKS.EXE > NUL"));
            else
                b.bare.push_back(s.Timed("SETZRU.EXE /NR > BARE" + std::to_string(b.bare.size()) + ".TXT"));
        }
    return b;
}

// Adds the ticks of the runs to runs; false when one was not timed or the
// program did not refuse its own file.
bool TakeBareRuns(const freedos::RunResult& r, const BareSteps& b, FixedRuns& runs) {
    for (size_t i = 0; i < b.bare.size(); ++i) {
        const long bare = Steps::Ticks(r, b.bare[i]), empty = Steps::Ticks(r, b.empty[i]);
        if (bare < 0 || empty < 0 || Text(r, "BARE" + std::to_string(i) + ".TXT").find(kNoTrailer) == std::string::npos)
            return false;
        runs.bare.push_back(bare);
        runs.empty.push_back(empty);
    }
    return true;
}

// The line of the goal: the program's own run up to its first read, the
// medians of the runs of all boots.
void PrintToFirstRead(const char* bed, const FixedRuns& runs) {
    const double bare = Median(runs.bare), empty = Median(runs.empty);
    const auto [bareLeast, bareMost] = std::minmax_element(runs.bare.begin(), runs.bare.end());
    const auto [emptyLeast, emptyMost] = std::minmax_element(runs.empty.begin(), runs.empty.end());
    std::printf("to the first read, %s %6.1f ticks (SETZRU.EXE unpacked, %.1f, less an empty program's run, %.1f; "
                "medians of %zu runs each, from %ld to %ld and from %ld to %ld)\n",
                bed, bare - empty, bare, empty, runs.bare.size(), *bareLeast, *bareMost, *emptyLeast, *emptyMost);
}

// The boots of one bed for the fixed cost alone (the KVM bed).
std::optional<FixedRuns> MeasureFixedCost(int boots, freedos::RunOptions base, const Package& small,
                                          const Package& medium, const char* message) {
    FixedRuns runs;
    for (int boot = 0; boot < boots; ++boot) {
        freedos::RunOptions o = base;
        Steps s(o);
        s.Untimed("FREESPC.EXE");
        const BareSteps bare = AddBareRuns(s, boot);
        const bool smallFirst = boot % 2 == 0;
        const size_t a = Stage(s, smallFirst ? small : medium, "A.TXT");
        const size_t b = Stage(s, smallFirst ? medium : small, "B.TXT");
        const freedos::RunResult r = freedos::Run({}, o);
        const long ta = Steps::Ticks(r, a), tb = Steps::Ticks(r, b);
        if (ta < 0 || tb < 0 || !TakeBareRuns(r, bare, runs) || Text(r, "A.TXT").find(message) == std::string::npos ||
            Text(r, "B.TXT").find(message) == std::string::npos) {
            std::fprintf(stderr, "freedos_bench: a boot did not stage as expected\n%s", r.Describe().c_str());
            return std::nullopt;
        }
        runs.small.push_back(smallFirst ? ta : tb);
        runs.medium.push_back(smallFirst ? tb : ta);
    }
    return runs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: freedos_bench BOOTS RECORD SMALL MEDIUM PACKAGE...\n");
        return 2;
    }
    const int boots = std::max(1, std::atoi(argv[1]));
    const freedos::Bytes record = harness::ReadAll(argv[2]);
    freedos::RunOptions base;
    base.timeLimitMs = 1800000;
    base.program = "TICKS.EXE";  // the harness's own step: nothing more to do
    freedos::PlantRecord(base, record);
    std::vector<Package> packages;
    for (int i = 3; i < argc; ++i) {
        const Package p{fs::path(argv[i]).filename().string(), (size_t)fs::file_size(argv[i])};
        base.files[p.name] = harness::ReadAll(argv[i]);
        packages.push_back(p);
    }
    const Package small = packages[0], medium = packages[1];
    const std::vector<Package> timed(packages.begin() + 2, packages.end());
    // Room for every package, and for DOSROM and one copy of the largest.
    size_t room = 0, largest = 0;
    for (const Package& p : packages) {
        room += p.size;
        largest = std::max(largest, p.size);
    }
    room += 2 * largest;
    base.diskMiB = (uint32_t)std::min<size_t>(2000, room / (1 << 20) * 5 / 4 + 32);
    if (std::optional<std::string> why = freedos::Unavailable(base)) {
        std::printf("skipped: %s\n", why->c_str());
        return 0;
    }

    // The table, under TCG with the store answered.
    freedos::RunOptions tcg = base;
    tcg.before.push_back("SMMVAR.EXE OK > SMMVAR.TXT");
    const char* kStored = "Set Varible Successfully !!";
    std::vector<long> freeScan;
    FixedRuns tcgFixed;
    std::vector<std::vector<long>> ticks(timed.size() * 3 * kRounds);  // by Run, then by boot
    // PKGWORK.EXE's steps of each package, by step, then by boot.
    std::vector<std::array<std::vector<long>, kWorkSteps>> work(timed.size());
    for (int boot = 0; boot < boots; ++boot) {
        freedos::RunOptions o = tcg;
        Steps s(o);
        const size_t free = s.Timed("FREESPC.EXE");
        const BareSteps bare = AddBareRuns(s, boot);
        const size_t sa = Stage(s, small, "SMALL.TXT");
        const size_t sb = Stage(s, medium, "MEDIUM.TXT");
        // at[Run(i, kind, round)]: the step of package i's run of that kind
        // in that round (0, then 1).
        std::vector<size_t> at(timed.size() * 3 * kRounds);
        for (size_t i = 0; i < timed.size(); ++i) {
            const Package& p = timed[i];
            const std::string from = "C:\\" + p.name;
            for (int step = 0; step < 3 * kRounds; ++step) {
                const int round = step / 3;
                // The palindrome: forward, then back; odd boots begin at the
                // other end.
                int k = round == 0 ? step % 3 : 2 - step % 3;
                if (boot % 2) k = 2 - k;
                const Kind kind = (Kind)k;
                const std::string tag = std::to_string(i) + std::to_string(round);
                size_t& stepAt = at[Run(i, kind, round)];
                if (kind == Kind::kStaging) {
                    stepAt = Stage(s, p, "STAGE" + tag + ".TXT");
                } else if (kind == Kind::kFloor) {
                    stepAt = s.Timed("COPYLOOP.EXE " + from + " C:\\FLOOR.BIN");
                    // FreeCOM makes the file of a redirection whether the
                    // condition holds or not: failed is what it holds.
                    s.Untimed("IF ERRORLEVEL 1 ECHO failed > FLOOR" + tag + ".TXT");
                    s.Untimed("DEL C:\\FLOOR.BIN");
                } else {
                    stepAt = s.Timed("COPY " + from + " C:\\COPY.BIN > NUL");
                    s.Untimed("IF EXIST C:\\COPY.BIN ECHO copied > COPY" + tag + ".TXT");
                    s.Untimed("DEL C:\\COPY.BIN");
                }
            }
        }
        for (size_t i = 0; i < timed.size(); ++i)
            s.Untimed("PKGWORK.EXE C:\\" + timed[i].name + " > WORK" + std::to_string(i) + ".TXT");
        const freedos::RunResult r = freedos::Run({}, o);
        bool ok = Steps::Ticks(r, free) >= 0 && TakeBareRuns(r, bare, tcgFixed) &&
                  Text(r, "SMALL.TXT").find(kStored) != std::string::npos &&
                  Text(r, "MEDIUM.TXT").find(kStored) != std::string::npos;
        for (size_t i = 0; ok && i < timed.size(); ++i)
            for (int round = 0; ok && round < kRounds; ++round) {
                const std::string tag = std::to_string(i) + std::to_string(round);
                ok = Text(r, "STAGE" + tag + ".TXT").find(kStored) != std::string::npos &&
                     Text(r, "FLOOR" + tag + ".TXT").find("failed") == std::string::npos &&
                     Text(r, "COPY" + tag + ".TXT").find("copied") != std::string::npos;
            }
        for (size_t j = 0; ok && j < at.size(); ++j) ok = Steps::Ticks(r, at[j]) >= 0;
        std::vector<std::array<long, kWorkSteps>> steps(timed.size());
        for (size_t i = 0; ok && i < timed.size(); ++i)
            ok = ReadWork(Text(r, "WORK" + std::to_string(i) + ".TXT"), &steps[i]);
        if (!ok) {
            std::fprintf(stderr, "freedos_bench: the boot did not stage, copy and time every package\n%s",
                         r.Describe().c_str());
            for (const std::string& f : r.FileNames())
                if (f.size() > 4 && f.substr(f.size() - 4) == ".TXT")
                    std::fprintf(stderr, "%s: %s\n", f.c_str(), Text(r, f).c_str());
            return 1;
        }
        freeScan.push_back(Steps::Ticks(r, free));
        tcgFixed.small.push_back(Steps::Ticks(r, sa));
        tcgFixed.medium.push_back(Steps::Ticks(r, sb));
        for (size_t j = 0; j < at.size(); ++j) ticks[j].push_back(Steps::Ticks(r, at[j]));
        for (size_t i = 0; i < timed.size(); ++i)
            for (size_t k = 0; k < kWorkSteps; ++k) work[i][k].push_back(steps[i][k]);
    }

    std::printf("q35, TCG, the store answered (SMMVAR.EXE OK); %d boots, each kind %d times a boot in a palindrome; "
                "BIOS ticks (18.2 a second), medians of the runs of all boots\n",
                boots, kRounds);
    std::printf("first free-space query of the boot %6.1f ticks (the FAT scan, paid before the timed runs)\n",
                Median(freeScan));
    std::printf("%-12s %12s %10s %10s %10s %10s %13s %12s\n", "package", "bytes", "staging", "floor", "COPY", "seconds",
                "staging/floor", "staging/COPY");
    // A kind's runs of package i: both rounds of boot b, summed; or all.
    auto sum = [&](size_t i, Kind kind, int b) {
        long t = 0;
        for (int round = 0; round < kRounds; ++round) t += ticks[Run(i, kind, round)][b];
        return t;
    };
    auto all = [&](size_t i, Kind kind) {
        std::vector<long> v;
        for (int round = 0; round < kRounds; ++round)
            v.insert(v.end(), ticks[Run(i, kind, round)].begin(), ticks[Run(i, kind, round)].end());
        return v;
    };
    // Staging against another kind in each boot, the ratio of the sums,
    // for the spread.
    auto ratios = [&](size_t i, Kind kind) {
        std::vector<double> v;
        for (int b = 0; b < boots; ++b) {
            const long denominator = sum(i, kind, b);
            v.push_back(denominator > 0 ? (double)sum(i, Kind::kStaging, b) / denominator : 0.0);
        }
        return v;
    };
    for (size_t i = 0; i < timed.size(); ++i) {
        const double st = Median(all(i, Kind::kStaging)), fl = Median(all(i, Kind::kFloor)),
                     co = Median(all(i, Kind::kCopy));
        std::printf("%-12s %12zu %10.1f %10.1f %10.1f %10.2f %13.2f %12.2f\n", timed[i].name.c_str(), timed[i].size,
                    st, fl, co, st / kTicksPerSecond, fl > 0 ? st / fl : 0.0, co > 0 ? st / co : 0.0);
    }
    // Each boot's runs, in the order of the rounds, for the spread behind
    // the medians.
    for (size_t i = 0; i < timed.size(); ++i) {
        std::string line = "boots of " + timed[i].name + ":";
        for (int k = 0; k < 3; ++k) {
            line += std::string(k ? "," : "") + " " + kKindNames[k];
            for (int b = 0; b < boots; ++b) {
                line += " ";
                for (int round = 0; round < kRounds; ++round)
                    line += (round ? "+" : "") + std::to_string(ticks[Run(i, (Kind)k, round)][b]);
            }
        }
        char ratio[32];
        for (int k = 1; k < 3; ++k) {
            line += std::string(k == 1 ? ";" : ",") + " staging/" + kKindNames[k];
            for (double q : ratios(i, (Kind)k)) {
                std::snprintf(ratio, sizeof ratio, " %.2f", q);
                line += ratio;
            }
        }
        std::printf("%s\n", line.c_str());
    }
    for (size_t i = 0; i < timed.size(); ++i) {
        double steps[kWorkSteps], total = 0;
        for (size_t k = 0; k < kWorkSteps; ++k) total += steps[k] = Median(work[i][k]);
        const double fl = Median(all(i, Kind::kFloor));
        std::printf("beyond the floor, %s: the read of its end %.1f, the CRC of copy and read-back %.1f, "
                    "the scan %.1f; %.1f ticks, %.2f of the floor (PKGWORK.EXE, medians of the boots)\n",
                    timed[i].name.c_str(), steps[0], steps[1], steps[2], total, fl > 0 ? total / fl : 0.0);
    }
    const double ts = Median(tcgFixed.small), tm = Median(tcgFixed.medium);
    PrintToFirstRead("TCG", tcgFixed);
    std::printf("fixed cost, TCG     %6.1f ticks (staging %s %.1f and %s %.1f, to 0 bytes)\n",
                FixedCost(ts, tm, small, medium), small.name.c_str(), ts, medium.name.c_str(), tm);

    // The fixed cost under KVM, where it counts instructions.
    freedos::RunOptions kvm = base;
    kvm.accel = freedos::Accel::kKvm;
    kvm.machine = freedos::Machine::kPc;
    kvm.diskMiB = 64;
    for (const Package& p : timed) kvm.files.erase(p.name);
    if (std::optional<std::string> why = freedos::Unavailable(kvm)) {
        std::printf("fixed cost, KVM     skipped: %s\n", why->c_str());
        return 0;
    }
    std::optional<FixedRuns> k = MeasureFixedCost(boots, kvm, small, medium, "Set Varible Fail !!");
    if (!k) return 1;
    const double ks = Median(k->small), km = Median(k->medium);
    PrintToFirstRead("KVM", *k);
    std::printf("fixed cost, KVM     %6.1f ticks (pc, interpreted; no SMM, the store fails; staging %s %.1f and %s %.1f, "
                "to 0 bytes)\n",
                FixedCost(ks, km, small, medium), small.name.c_str(), ks, medium.name.c_str(), km);
    return 0;
}

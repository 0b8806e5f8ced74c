// freedos_bench: the real SETZRU.EXE against FreeCOM's COPY on FreeDOS in
// QEMU (q35, TCG), through the FreeDOS harness (tests/support/FreeDosHarness.h).
//
//   freedos_bench RUNS RECORD PACKAGE
//
// Each of RUNS boots plants the board (identification record RECORD in the
// E segment), then, timed by the BIOS tick count (TICKS.EXE, 18.2 ticks a
// second), stages PACKAGE with "/NR" and copies the same file with COPY.
// Staging ends in "Set Varible Fail !!" (SeaBIOS does not answer the
// variable service) after DOSROM was written and read back in full. Printed:
// the median ticks of each and the ratio staging / COPY. The boots run one
// after another, so that they do not share the processor.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/FreeDosHarness.h"
#include "tests/support/HarnessSupport.h"

namespace {

// The tick count at midnight, where it starts again from 0.
constexpr long kTicksPerDay = 0x1800B0;

long Ticks(const freedos::RunResult& r, const std::string& file) {
    std::optional<freedos::Bytes> text = r.File(file);
    if (!text) return -1;
    return std::atol(std::string(text->begin(), text->end()).c_str());
}

long Elapsed(long from, long to) { return to >= from ? to - from : to + kTicksPerDay - from; }

double Median(std::vector<long> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: freedos_bench RUNS RECORD PACKAGE\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    freedos::RunOptions o;
    o.diskMiB = 256;
    o.timeLimitMs = 600000;
    o.files["PKG.EXE"] = harness::ReadAll(argv[3]);
    freedos::PlantRecord(o, harness::ReadAll(argv[2]));
    o.before.insert(o.before.end(), {"TICKS.EXE > T0.TXT", "C:\\PKG.EXE /NR > STAGE.TXT", "TICKS.EXE > T1.TXT",
                                     "COPY C:\\PKG.EXE C:\\COPY.BIN > NUL", "TICKS.EXE > T2.TXT"});
    // The program of the harness's own step: nothing more to do.
    o.program = "TICKS.EXE";
    if (std::optional<std::string> why = freedos::Unavailable(o)) {
        std::printf("skipped: %s\n", why->c_str());
        return 0;
    }
    const size_t size = o.files["PKG.EXE"].size();
    std::vector<long> staging, copy;
    for (int i = 0; i < runs; ++i) {
        const freedos::RunResult r = freedos::Run({}, o);
        const long t0 = Ticks(r, "T0.TXT"), t1 = Ticks(r, "T1.TXT"), t2 = Ticks(r, "T2.TXT");
        std::optional<freedos::Bytes> out = r.File("STAGE.TXT"), copied = r.File("COPY.BIN");
        const std::string stage = out ? std::string(out->begin(), out->end()) : "";
        if (t0 < 0 || t1 < 0 || t2 < 0 || stage.find("Set Varible Fail !!") == std::string::npos || !copied ||
            copied->size() != size) {
            std::fprintf(stderr, "freedos_bench: the boot did not stage and copy the package\n%s\n%s", stage.c_str(),
                         r.Describe().c_str());
            return 1;
        }
        staging.push_back(Elapsed(t0, t1));
        copy.push_back(Elapsed(t1, t2));
    }
    const double s = Median(staging), c = Median(copy);
    std::printf("%s, %zu bytes, median of %d boots (q35, TCG): BIOS ticks, 18.2 a second\n",
                std::filesystem::path(argv[3]).filename().c_str(), size, runs);
    std::printf("staging /NR %6.1f ticks (%5.2f s)   COPY %6.1f ticks (%5.2f s)   ratio %.2f\n", s, s / 18.2065, c,
                c / 18.2065, c > 0 ? s / c : 0.0);
    return 0;
}

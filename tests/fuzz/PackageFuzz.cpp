// CheckPackage and FindPlaceOffset on arbitrary files, read through the
// simulated drive C:, each compared with the scan as the package layout
// states it, one byte at a time over the whole file:
//
// - the check: every "$" followed by "C" starts a candidate; a candidate of
//   64 bytes that begins with "$CN1368$" and whose ModelName equals the
//   running model (a-z folded, both fields ended by a NUL or after 32
//   bytes) sets the result from its version; the scan goes on at the byte
//   after the "$"; the last matching record decides;
// - the search: the first "$" whose 24 bytes begin with "$OFFSET$"; a "$"
//   that does not match makes the search go on after its 24 bytes; fewer
//   than 24 bytes left is no record.
//
// One read of the scans may be made short (half the bytes): the buffered
// reader must give the same answers whatever the reads deliver.
//
// Input: minimum major, minimum minor, fault selector, the running model
// (up to a NUL), the file.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/DosRom.h"
#include "app/PackageCheck.h"
#include "lib/TextString.h"
#include "platform/sim/SimMachine.h"
#include "tests/support/FuzzSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint8_t Up(uint8_t c) { return (c >= 'a' && c <= 'z') ? (uint8_t)(c - 'a' + 'A') : c; }

PackageCheckResult RefCheck(const Bytes& f, uint8_t minMajor, uint8_t minMinor, const std::string& running) {
    uint8_t run[32] = {};
    for (size_t i = 0; i < running.size() && i < 32; ++i) run[i] = Up((uint8_t)running[i]);
    PackageCheckResult result = PackageWrongModel;
    const size_t n = f.size();
    size_t pos = 0;
    while (pos < n) {
        if (f[pos++] != '$') continue;
        if (pos >= n) break;
        if (f[pos++] != 'C') {
            --pos;
            continue;
        }
        const size_t candidate = pos - 2;
        if (candidate + 64 <= n && std::memcmp(&f[candidate], "$CN1368$", 8) == 0) {
            uint8_t model[32];
            for (size_t i = 0; i < 32; ++i) model[i] = Up(f[candidate + 10 + i]);
            bool same = true;
            for (size_t i = 0; i < 32; ++i) {
                if (model[i] != run[i]) {
                    same = false;
                    break;
                }
                if (model[i] == 0) break;
            }
            if (same) {
                const uint8_t major = f[candidate + 43], minor = f[candidate + 44];
                result = (major > minMajor || (major == minMajor && minor >= minMinor)) ? PackageOk : PackageTooOld;
            }
        }
        pos = candidate + 1;
    }
    return result;
}

std::optional<size_t> RefFindPlaceOffset(const Bytes& f) {
    size_t pos = 0;
    while (pos < f.size()) {
        if (f[pos++] != '$') continue;
        const size_t start = pos - 1;
        if (start + 24 > f.size()) return std::nullopt;
        if (std::memcmp(&f[start], "$OFFSET$", 8) == 0) return start;
        pos = start + 24;
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t minMajor = in.U8();
    const uint8_t minMinor = in.U8();
    const uint8_t fault = in.U8();
    const std::string running = in.Text();
    const Bytes file = in.Rest();

    const fuzz::MachineRun run;
    fuzz::Check(fuzz::WriteScratchFile("PACKAGE.EXE", file), "cannot write a scratch file");
    SimMachine& m = SimMachine::Get();
    // Reads are counted from the open on: 1 is the first read of the check.
    if (fault != 0) m.InjectFileFault(SimFileOp::Read, fault, SimFaultKind::Short);

    DosHandle h = DosOpenRead("C:\\PACKAGE.EXE");
    fuzz::Check(h != kNoHandle, "the package opens");
    const TextString model(running.c_str());
    fuzz::Check(CheckPackage(h, minMajor, minMinor, model) == RefCheck(file, minMajor, minMinor, running),
                "CheckPackage");

    Place_Offset record;
    std::memset(&record, 0xA5, sizeof record);
    const std::optional<size_t> at = RefFindPlaceOffset(file);
    const bool found = FindPlaceOffset(h, &record);
    fuzz::Check(found == at.has_value(), "FindPlaceOffset finds a record exactly when there is one");
    if (found) fuzz::Check(std::memcmp(&record, &file[*at], sizeof record) == 0, "the first record is the one filled");
    fuzz::Check(DosClose(h), "the package closes");
    fuzz::Check(m.OpenFileCount() == 0, "no file left open");
    return 0;
}

// PKGWORK FILE: what staging FILE costs beyond the floor of a verified
// copy, step by step, in BIOS ticks: the integrity check's read of the
// package's last bytes (DOS walks the file's clusters from its start to
// find them) on a handle of its own; the CRC-32C of the copy and of the
// read-back (Crc32), twice over the package's size; and the board check's
// scan (PackageScan) over its size once. The CRC and the scan go over one
// copy chunk of the package's own bytes (from its middle) again and again,
// so that no disk work is timed with them. Prints "end E crc C scan S".
// Exit code 0 when the file could be read.
#include <stdint.h>

#include "app/DosRom.h"
#include "app/PackageCheck.h"
#include "lib/Crc32.h"
#include "lib/FarBuffer.h"
#include "lib/Print.h"
#include "lib/TextString.h"
#include "seam/DosServices.h"

namespace {

// The ticks from a to b; the count starts again from 0 at midnight.
uint32_t Since(uint32_t a, uint32_t b) { return b >= a ? b - a : b + 0x1800B0 - a; }

// The bytes of a pass over total bytes, in copy chunks; the last one short.
template <typename Step>
void InChunks(uint32_t total, uint16_t chunk, Step step) {
    for (uint32_t done = 0; done < total;) {
        const uint16_t count = total - done < chunk ? (uint16_t)(total - done) : chunk;
        step(count);
        done += count;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    DosHandle file = DosOpenRead(argv[1]);
    if (file == kNoHandle) return 1;
    const uint32_t size = DosSeek(file, 0, SeekEnd);
    uint8_t last[32];
    if (size == kDosSeekFailed || size < kCopyChunkSize ||
        DosSeek(file, size - sizeof last, SeekSet) != size - sizeof last)
        return 1;
    const uint32_t t0 = BiosTickCount();
    const bool endRead = DosRead(file, last, sizeof last) == (int32_t)sizeof last;
    const uint32_t t1 = BiosTickCount();

    FarBuffer chunk = FarBuffer::Take(kCopyChunkSize, kCopyChunkSize);
    const uint32_t middle = (size - kCopyChunkSize) / 2;
    if (!endRead || chunk.IsEmpty() || DosSeek(file, middle, SeekSet) != middle ||
        DosReadFar(file, chunk.Address(), kCopyChunkSize) != kCopyChunkSize)
        return 1;
    (void)DosClose(file);

    const uint32_t t2 = BiosTickCount();
    Crc32 crc;
    for (uint8_t pass = 0; pass < 2; ++pass)  // the copy's and the read-back's
        InChunks(size, kCopyChunkSize, [&](uint16_t count) { crc.AddFar(chunk.Address(), count); });
    const uint32_t t3 = BiosTickCount();
    PackageScan scan(0, 0, TextString("NONE"));
    InChunks(size, kCopyChunkSize, [&](uint16_t count) { scan.Scan(chunk.Address(), count); });
    const uint32_t t4 = BiosTickCount();
    // The results are printed too, so that no step can be left out.
    Printf("end %lu crc %lu scan %lu (CRC %lx, verdict %d)\n", (unsigned long)Since(t0, t1),
           (unsigned long)Since(t2, t3), (unsigned long)Since(t3, t4), (unsigned long)crc.Value(), (int)scan.Result());
    FlushStandardOutput();
    return 0;
}

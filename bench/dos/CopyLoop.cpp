// COPYLOOP FROM TO: the least a DOS program does for a verified copy, the
// floor under staging: FROM read in 0xFE00-byte chunks (the staging copy's
// chunk) with int 21h into one block of DOS memory, at a multiple of 512
// bytes as the staging copy's chunk is (FarSectorAligned), and each chunk
// written to TO, TO closed, opened again and read back in the same chunks.
// No CRC, no comparison: what is left is the file calls staging cannot do
// without.
// Exit code 0 when every byte went through.
#include <stdint.h>

#include "seam/DosServices.h"
#include "seam/FarMemory.h"
#include "tests/dos/common/DosCreate.h"

constexpr uint16_t kChunk = 0xFE00;

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    FarAddress block = 0;
    uint16_t largest = 0;
    if (!DosAllocateMemory(kChunk / 16 + 512 / 16, &block, &largest)) return 1;
    const FarAddress chunk = FarSectorAligned(block);
    DosHandle from = DosOpenRead(argv[1]);
    DosHandle to = DosCreate(argv[2]);
    if (from == kNoHandle || to == kNoHandle) return 1;
    uint32_t copied = 0;
    int32_t got;
    while ((got = DosReadFar(from, chunk, kChunk)) > 0) {
        if (DosWriteFar(to, chunk, (uint16_t)got) != got) return 1;
        copied += (uint32_t)got;
    }
    const bool closed = DosClose(to);
    (void)DosClose(from);
    if (got != 0 || !closed) return 1;
    DosHandle back = DosOpenRead(argv[2]);
    if (back == kNoHandle) return 1;
    uint32_t read = 0;
    while ((got = DosReadFar(back, chunk, kChunk)) > 0) read += (uint32_t)got;
    (void)DosClose(back);
    (void)DosFreeMemory(block);
    return got == 0 && read == copied ? 0 : 1;
}

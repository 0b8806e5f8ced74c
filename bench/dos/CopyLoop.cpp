// COPYLOOP FROM TO: the least a DOS program does to copy a file: 32 KiB
// chunks read with int 21h into one buffer and written out again, nothing
// else. For the benchmark: the floor under any copy that runs as emulated
// code in DOSBox (DOS COPY itself runs as DOSBox's own host code).
// Exit code 0 when every byte was copied.
#include <stdint.h>

#include "seam/DosServices.h"

constexpr uint16_t kChunk = 0x8000;

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    DosHandle from = DosOpenRead(argv[1]);
    DosHandle to = DosCreate(argv[2]);
    uint8_t* chunk = new uint8_t[kChunk];
    if (from == kNoHandle || to == kNoHandle || !chunk) return 1;
    int32_t got;
    while ((got = DosRead(from, chunk, kChunk)) > 0)
        if (DosWrite(to, chunk, (uint16_t)got) != got) return 1;
    bool closed = DosClose(to);
    (void)DosClose(from);
    return got == 0 && closed ? 0 : 1;
}

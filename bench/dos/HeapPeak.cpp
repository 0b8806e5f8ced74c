// HEAPPEAK: the staging command with the DOS heap's figures printed after
// the run, for the benchmark. Packed like SETZRU.EXE and run the same way;
// its last line is "heap peak N bytes, in use at the end M bytes".
#include "app/Staging.h"
#include "lib/Print.h"
#include "platform/dos/DosRuntime.h"

int main(int argc, char** argv) {
    int16_t code = SetzruMain((int16_t)argc, argv);
    FlushStandardOutput();
    Printf("heap peak %u bytes, in use at the end %u bytes\n", (unsigned)DosHeapPeak(), (unsigned)DosHeapInUse());
    FlushStandardOutput();
    return code;
}

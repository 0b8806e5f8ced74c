// WRITEROM: the staging command's DOSROM writer alone, linked with the core,
// for the DOSBox cases that look at the DOSROM it writes (a staging run in
// DOSBox takes DOSROM back, since nothing there stores the request).
//
//   WRITEROM FILE        DOSROM next to FILE, a copy of the package FILE
//   WRITEROM FILE ROM    DOSROM next to FILE, FILE wrapped as "/ROM:" does
//
// The earlier DOSROM, kept aside while the new one is put in place, is then
// removed, as after a stored request. Prints "result R offset O earlier
// NAME" (NAME empty when there was none) and ends with 0 when DOSROM was
// written.
#include "app/DosRom.h"
#include "lib/Print.h"
#include "lib/TextString.h"
#include "seam/DosServices.h"
#include "tests/support/WriteDosRom.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    DosHandle file = DosOpenRead(argv[1]);
    if (file == kNoHandle) return 2;
    const uint32_t size = DosSeek(file, 0, SeekEnd);
    StagedDosRom staged;
    const DosRomResult result = WriteDosRom(file, size, TextString(argv[1]), argc > 2, &staged);
    (void)DosClose(file);
    const bool dropped = result == DosRomWritten && DropEarlierDosRom(staged);
    Printf("result %u offset %lu earlier %s%s\n", (unsigned)result, staged.imageOffset, staged.earlier.Text(),
           dropped && !staged.earlier.IsEmpty() ? " removed" : "");
    FlushStandardOutput();
    return result == DosRomWritten ? 0 : 1;
}

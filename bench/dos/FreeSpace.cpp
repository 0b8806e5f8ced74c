// FREESPC: asks DOS for the current drive's free space (int 21h AH=36h),
// nothing else. FreeDOS counts the free clusters of the whole FAT at a
// drive's first query of a boot and answers later ones from that count: run
// first, this pays the scan, so that what is timed after it does not.
// Exit code 0 when DOS answered.
#include <stdint.h>

#include "seam/DosServices.h"

int main() {
    uint32_t freeBytes = 0;
    return DosFreeSpace(0, &freeBytes) ? 0 : 1;
}

/*
 * Makes one Int21 call and maps failure to kNoHandle.
 */
#include "tests/dos/common/DosCreate.h"

#include "platform/dos/DosRuntime.h"

DosHandle DosCreate(const char* path) {
    DosRegs r = {};
    r.eax = 0x3C00;
    r.edx = (uint32_t)(uintptr_t)path;
    r.ecx = 0;  // normal attributes
    if (!Int21(r)) return kNoHandle;
    // DOS returns the handle in AX only.
    return (DosHandle)(r.eax & 0xFFFF);
}

// The start-up: what crt0.S leaves to C, from the PSP to the exit code of
// main.
#include <stdint.h>

#include "platform/dos/DosRuntime.h"
#include "seam/DosServices.h"

extern "C" {
typedef void (*InitFunction)();
extern InitFunction __init_array_start[];
extern InitFunction __init_array_end[];
}

int main(int argc, char** argv);

namespace {
uint16_t gPspSegment;
}  // namespace

uint16_t DosPspSegment() { return gPspSegment; }

// Called by crt0 with DS = ES = SS = the data segment, DF clear, ESP's high
// half zero (what the compiled code assumes: DosRuntime.h) and bss zeroed. The
// critical-error handler is installed here, and only here, before the
// first disk access the program could make (a static constructor, the
// first output to a redirected standard output, the staging run's files),
// so that a disk error gets the program's answer instead of "Abort, Retry,
// Fail?" in every program built on this runtime.
extern "C" [[noreturn]] void DosStart(uint16_t pspSegment) {
    gPspSegment = pspSegment;
    DosHeapInit();
    DosInstallCriticalErrorHandler();
    for (InitFunction* f = __init_array_start; f < __init_array_end; ++f) (*f)();
    int argc = 0;
    char** argv = DosSplitCommandLine(&argc);
    DosExit((uint8_t)main(argc, argv));
}

// The end of the program: the exit handlers, the exit code to DOS, and the
// end of a call of a pure virtual function.
//
// The destructors of static objects are those the compiler registers
// through atexit and those it lists in .fini_array; both run, last first,
// when the program ends through DosExit.
#include <stdint.h>

#include "platform/dos/DosRuntime.h"

extern "C" {
typedef void (*ExitFunction)();
extern ExitFunction __fini_array_start[];
extern ExitFunction __fini_array_end[];
}

namespace {

constexpr uint8_t kMaxExitHandlers = 16;
ExitFunction gExitHandlers[kMaxExitHandlers];
uint8_t gExitHandlerCount;

bool gExiting;

void RunExitHandlers() {
    if (gExiting) return;  // a handler that ends the program itself
    gExiting = true;
    while (gExitHandlerCount) gExitHandlers[--gExitHandlerCount]();
    for (ExitFunction* f = __fini_array_end; f > __fini_array_start;) (*--f)();
}

}  // namespace

extern "C" int atexit(void (*handler)()) {
    if (gExitHandlerCount >= kMaxExitHandlers) return -1;
    gExitHandlers[gExitHandlerCount++] = handler;
    return 0;
}

[[noreturn]] void DosExit(uint8_t code) {
    RunExitHandlers();
    // AH=4Ch, AL the exit code: DOS does not come back.
    DosRegs r = {};
    r.eax = 0x4C00u | code;
    (void)Int21(r);
    for (;;) {
    }
}

extern "C" void __cxa_pure_virtual() { DosExit(0xFF); }

// What the program's critical-error handler (int 24h) answers DOS, from the
// AH that DOS passes it: the handler itself (platform/dos/DosServices.cpp)
// looks the answer up in a table made from this function at build time, and
// the simulated PC asks it the same way.
//
// AH bit 3: Fail allowed; bit 4: Retry allowed; bit 5: Ignore allowed
// (DOS 3 and later; DOS 2 leaves them clear).
#pragma once
#include <stdint.h>

enum CriticalErrorAction : uint8_t {
    CriticalIgnore = 0,  // go on as if the call had worked
    CriticalRetry = 1,
    CriticalAbort = 2,  // DOS ends the program
    CriticalFail = 3,   // the call returns an error
};

constexpr uint8_t kCriticalFailAllowed = 0x08;
constexpr uint8_t kCriticalRetryAllowed = 0x10;
constexpr uint8_t kCriticalIgnoreAllowed = 0x20;

// Fail where DOS allows it, so that the call reports the error; otherwise
// Ignore where allowed (the read-back of DOSROM then finds what the call
// left undone); Abort only when neither is allowed. Never Retry: a lasting
// error (a write-protected disk) would repeat for ever.
constexpr CriticalErrorAction CriticalErrorAnswer(uint8_t ah) {
    if (ah & kCriticalFailAllowed) return CriticalFail;
    if (ah & kCriticalIgnoreAllowed) return CriticalIgnore;
    return CriticalAbort;
}

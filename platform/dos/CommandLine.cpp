// argc and argv from the PSP: argument 0 the program's full path from the
// environment block, the others split from the command tail.
#include <stdint.h>

#include "platform/dos/DosRuntime.h"
#include "platform/dos_services.h"

namespace {

// A tail of 126 characters holds at most 63 arguments: none is ever
// dropped here.
constexpr int kMaxArgs = 1 + (kCommandTailLimit + 1) / 2;
// An environment block is at most 32 KiB.
constexpr uint16_t kEnvironmentLimit = 0x7FF0;
char gTail[128];
char gProgramPath[128];
char* gArgv[kMaxArgs + 1];
bool gTailFull;

}  // namespace

char** DosSplitCommandLine(int* argcOut) {
    const uint16_t psp = DosPspSegment();
    int argc = 0;
    // Argument 0: the environment block is a list of NUL-terminated strings
    // ended by an empty one; then come a word with the number of further
    // strings (1 from DOS 3.0 on) and the program's full path.
    uint16_t env = FarPeekWord(psp, 0x2C);
    gProgramPath[0] = 0;
    if (env) {
        uint16_t at = 0;
        while (at < kEnvironmentLimit && FarPeekByte(env, at)) {
            while (at < kEnvironmentLimit && FarPeekByte(env, at)) ++at;
            ++at;
        }
        if (at < kEnvironmentLimit && FarPeekWord(env, (uint16_t)(at + 1)) >= 1) {
            at = (uint16_t)(at + 3);
            uint16_t n = 0;
            while (n + 1 < (uint16_t)sizeof(gProgramPath) && FarPeekByte(env, (uint16_t)(at + n)))
                gProgramPath[n] = (char)FarPeekByte(env, (uint16_t)(at + n)), ++n;
            gProgramPath[n] = 0;
        }
    }
    gArgv[argc++] = gProgramPath;

    // The command tail: a length byte at PSP:80h, the text from 81h, ended
    // by a carriage return. Arguments are split at blanks and tabs.
    uint8_t length = FarPeekByte(psp, 0x80);
    gTailFull = length >= kCommandTailLimit;
    if (length > kCommandTailLimit) length = kCommandTailLimit;
    for (uint8_t i = 0; i < length; ++i) gTail[i] = (char)FarPeekByte(psp, (uint16_t)(0x81 + i));
    gTail[length] = 0;
    char* p = gTail;
    while (*p && *p != '\r') {
        while (*p == ' ' || *p == '\t') *p++ = 0;
        if (!*p || *p == '\r') break;
        if (argc < kMaxArgs) gArgv[argc++] = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r') ++p;
    }
    *p = 0;
    gArgv[argc] = nullptr;
    *argcOut = argc;
    return gArgv;
}

bool DosCommandTailFull() { return gTailFull; }

// argc and argv from the PSP: argument 0 the program's full path from the
// environment block (Environment.cpp), the others split from the command
// tail.
#include <stdint.h>

#include "platform/dos/DosRuntime.h"
#include "seam/DosServices.h"
#include "seam/FarMemory.h"

namespace {

// A tail of 126 characters holds at most 63 arguments: none is ever
// dropped here.
constexpr int kMaxArgs = 1 + (kCommandTailLimit + 1) / 2;
char gTail[128];
char gProgramPath[128];
char* gArgv[kMaxArgs + 1];
bool gTailFull;

}  // namespace

char** DosSplitCommandLine(int* argcOut) {
    const uint16_t psp = DosPspSegment();
    int argc = 0;
    DosProgramPath(gProgramPath, sizeof gProgramPath);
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

// What the files of the DOS runtime offer each other, the rest of
// platform/dos/ and the DOS test programs, grouped by file. The runtime is
// crt0.S and Start.cpp (the start-up), Heap.cpp, CommandLine.cpp,
// Environment.cpp, Exit.cpp, DosServices.cpp (int 21h) and LibC.cpp (the C
// library symbols the compiler may call); what it offers the core is in the
// seam headers (DosCommandTailFull in seam/DosServices.h).
//
// What the compiled code assumes at every instruction, from crt0.S on:
// DS = ES = SS = the program's data segment, DF clear and ESP's high half
// zero (-m16 code addresses locals through ESP and EBP whole). A piece of
// assembly that calls DOS or the BIOS, which keep none of that promise for
// us, gives all of it back before the compiled code runs again.
#pragma once
#include <stdint.h>

// ---- DosServices.cpp ----

// The registers of one int 21h call. A segment field of 0 stands for the
// program's data segment (the interrupt vector table at segment 0 is never
// a DOS call's operand), so DosRegs{} is a call with DS and ES as usual.
struct DosRegs {
    uint32_t eax, ebx, ecx, edx, esi, edi;
    uint16_t ds, es;
};

// The one glove box for int 21h: loads ES, DS and the six registers from r,
// sets CF (a function DOS does not know reads as failure), calls DOS, and
// writes the six registers and ES as DOS left them back into r (DS is an
// input only). Then DS and ES are the program's again, DF is clear and
// ESP's high half zero. Returns true when DOS cleared CF.
bool Int21(DosRegs& r) asm("dosInt21");

// ---- FarMemory.cpp ----

// The CRC-32C step FarCrc32Dwords chose on its first call: "instruction"
// (its byte form) or "tables", or "none" before the first call.
const char* DosCrc32cStepName();

// ---- Start.cpp ----

// The segment of the program's PSP, as DOS passed it at entry.
uint16_t DosPspSegment();

// ---- Heap.cpp ----

// Makes the whole heap one free block (the start-up, before any new).
void DosHeapInit();
// Largest number of heap bytes in use at one time so far (headers included).
uint16_t DosHeapPeak();
// Heap bytes in use now (headers included), and the largest request that
// would succeed now.
uint16_t DosHeapInUse();
uint16_t DosHeapLargestRequest();

// ---- CommandLine.cpp ----

// argv for main (the start-up, once): argument 0 the program's full path
// (empty when DOS gives none), then every argument of the command tail,
// split at blanks and tabs; *argc their count.
char** DosSplitCommandLine(int* argc);

// ---- Environment.cpp ----

// The value of the first environment string that starts with key (for
// example "COMSPEC="), copied into out and cut to capacity - 1 characters;
// false when there is none.
[[nodiscard]] bool DosEnvironmentValue(const char* key, char* out, uint16_t capacity);
// The program's full path, which DOS 3.0 and later put behind the
// environment strings, copied into out and cut to capacity - 1 characters;
// empty when DOS gives none.
void DosProgramPath(char* out, uint16_t capacity);

// ---- Exit.cpp ----

// Runs the handlers registered with atexit (last first) and ends the
// program with the exit code.
[[noreturn]] void DosExit(uint8_t code);

// What the DOS runtime offers the rest of platform/dos/ and the DOS test
// programs: the PSP, far reads, heap figures and the exit.
#pragma once
#include <stdint.h>

uint16_t DosPspSegment();

// segment:offset reads of memory outside the data segment (PSP, environment,
// BIOS data area). GS is used and left changed; the C code never uses GS.
inline uint8_t FarPeekByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %1, %%gs\n\tmovb %%gs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"((uint32_t)offset)
                 : "memory");
    return value;
}
inline uint16_t FarPeekWord(uint16_t segment, uint16_t offset) {
    return (uint16_t)(FarPeekByte(segment, offset) | (FarPeekByte(segment, (uint16_t)(offset + 1)) << 8));
}

// Largest number of heap bytes in use at one time so far (headers included).
uint16_t DosHeapPeak();
// Heap bytes in use now (headers included), and the largest request that
// would succeed now.
uint16_t DosHeapInUse();
uint16_t DosHeapLargestRequest();

// Runs the handlers registered with atexit (last first) and ends the
// program with the exit code.
[[noreturn]] void DosExit(uint8_t code);

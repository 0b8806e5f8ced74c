// What the DOS runtime offers the rest of platform/dos/ and the DOS test
// programs: the PSP, heap figures and the exit.
#pragma once
#include <stdint.h>

uint16_t DosPspSegment();

// Largest number of heap bytes in use at one time so far (headers included).
uint16_t DosHeapPeak();
// Heap bytes in use now (headers included), and the largest request that
// would succeed now.
uint16_t DosHeapInUse();
uint16_t DosHeapLargestRequest();

// Runs the handlers registered with atexit (last first) and ends the
// program with the exit code.
[[noreturn]] void DosExit(uint8_t code);

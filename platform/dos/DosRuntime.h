// What the DOS runtime offers the rest of platform/dos/.
#pragma once
#include <stdint.h>

uint16_t DosPspSegment();
// Largest number of heap bytes in use at one time so far (headers included).
uint16_t DosHeapPeak();
[[noreturn]] void DosExit(uint8_t code);

// CRC-32 over bytes as they pass: the reflected polynomial 0xEDB88320 with
// start value and final XOR 0xFFFFFFFF, the CRC that zip and PNG carry
// ("123456789" gives 0xCBF43926). It changes for any single changed byte,
// any burst of changed bits up to 32 long and, because every byte's effect
// depends on its place, for the same bytes in another order (two sectors
// swapped).
#pragma once
#include <stdint.h>

#include "seam/FarMemory.h"

class Crc32 {
public:
    Crc32() : state(0xFFFFFFFF) {}
    void Add(const void* bytes, uint16_t count);
    // The same for bytes in far memory.
    void AddFar(FarAddress bytes, uint16_t count);
    [[nodiscard]] uint32_t Value() const { return ~state; }

private:
    uint32_t state;
};

// CRC-32C over bytes as they pass: the Castagnoli polynomial, reflected
// (0x82F63B78), with start value and final XOR 0xFFFFFFFF, the CRC of iSCSI
// and SCTP ("123456789" gives 0xE3069283). It changes for any single changed
// byte, any odd number of flipped bits, any burst of changed bits up to 32
// long and, because every byte's effect depends on its place, for the same
// bytes in another order (two sectors swapped). The checksum never leaves
// the program (the read-back compares it with the one of the bytes
// written), so it needs to match no other CRC; CRC-32C has the processor's
// own instruction (SSE4.2), which the step uses where it runs.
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

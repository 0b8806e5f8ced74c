// Flat physical memory from real mode: A20 on, FS with a 4 GB limit, and
// byte and doubleword reads anywhere in the 32-bit physical address space.
//
// The machine state set up here (A20, the FS limit) is never undone, neither
// when the object goes nor when the program ends.
#pragma once
#include <stdint.h>

class FlatMemory {
public:
    // A20 on (EnableA20), then flat addressing opened (OpenFlatAddressing).
    FlatMemory();

    // The byte at a physical address.
    [[nodiscard]] uint8_t ReadPhysByte(uint32_t address) const;
    // The little-endian doubleword at a physical address (any alignment,
    // at most 0xFFFFFFFC).
    [[nodiscard]] uint32_t ReadPhysDword(uint32_t address) const;
    // count bytes at a physical address, as count ReadPhysByte calls would
    // read them, into a near buffer (address + count must not pass 2^32).
    void ReadPhysBytes(uint32_t address, void* buffer, uint16_t count) const;

private:
    static void EnableA20();
    static void OpenFlatAddressing();
};

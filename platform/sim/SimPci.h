// PCI configuration space of the simulated PC: 4 KiB per function, reached
// through mechanism #1 and through the memory-mapped window.
//   0xCF8        the address latch (doubleword accesses).
//   0xCFC-0xCFF  data: with bit 31 of the latch clear, reads return all
//                ones and writes are dropped. Register = latch bits 7-2,
//                plus bits 11-8 from latch bits 27-24 only while MSR
//                0xC001001F bit 46 is set (extendedCf8), plus
//                (port - 0xCFC). Functions that were not added read all
//                ones.
// SetEcamWindow(base) places the memory-mapped configuration space of the
// same functions at base + bus<<20 + dev<<15 + fn<<12 + reg; SimMachine
// serves memory reads there after the mappings and before the pages.
#pragma once

#include <stdint.h>

#include <array>
#include <map>
#include <memory>

class SimPci {
public:
    using Space = std::array<uint8_t, 4096>;

    void Reset() { *this = {}; }

    // Adds (or returns) the configuration space of a function; a new one
    // reads all ones until written.
    Space& AddFunction(uint8_t bus, uint8_t device, uint8_t function);
    // Sets the vendor/device dword (register 0) and register 8.
    void AddDevice(uint8_t bus, uint8_t device, uint8_t function, uint32_t idDword, uint32_t classDword);
    void SetConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint32_t value);
    uint32_t ConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) const;
    void RemoveFunction(uint8_t bus, uint8_t device, uint8_t function);

    // 0xFFFFFFFF (or no buses): no window.
    void SetEcamWindow(uint32_t base, uint16_t busCount);
    uint32_t EcamWindow() const { return ecamBase_; }
    bool InEcamWindow(uint32_t address) const { return ecamBase_ != 0xFFFFFFFF && address - ecamBase_ < ecamSize_; }
    // Whether [address, address + count) meets the window.
    bool EcamOverlaps(uint32_t address, uint64_t count) const {
        return ecamBase_ != 0xFFFFFFFF && address < (uint64_t)ecamBase_ + ecamSize_ && ecamBase_ < address + count;
    }
    // Within the window: a byte of a function's space (0xFF, and writes
    // dropped, for one that was not added).
    uint8_t EcamRead(uint32_t address) const;
    void EcamWrite(uint32_t address, uint8_t value);

    // The ports 0xCF8 (doubleword) and 0xCFC-0xCFF; false for any other.
    bool In(uint16_t port, uint8_t size, bool extendedCf8, uint32_t* value) const;
    bool Out(uint16_t port, uint8_t size, uint32_t value, bool extendedCf8);

private:
    // The function the latch selects, and the register within it; null when
    // bit 31 is clear or the function was not added.
    Space* Selected(uint16_t port, bool extendedCf8, uint32_t* reg) const;

    std::map<uint32_t, std::unique_ptr<Space>> spaces_;
    uint32_t cf8_ = 0;
    uint32_t ecamBase_ = 0xFFFFFFFF;
    uint32_t ecamSize_ = 0;
};

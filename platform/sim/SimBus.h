// Physical memory as the processor reaches it: the byte reads and writes
// that SimMachine routes to a mapping, the PCI configuration window or the
// pages, and the little-endian wider accesses made of them. Components that
// read or write memory (the flat-addressing switch, the SMM service) are
// handed the bus.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

class SimBus {
public:
    virtual uint8_t ReadByte(uint32_t address) const = 0;
    virtual void WriteByte(uint32_t address, uint8_t value) = 0;
    // count bytes from address, as ReadByte reads each of them.
    virtual void ReadBytes(uint32_t address, uint8_t* out, size_t count) const {
        for (size_t i = 0; i < count; ++i) out[i] = ReadByte(address + (uint32_t)i);
    }

    uint8_t Peek8(uint32_t address) const { return ReadByte(address); }
    uint16_t Peek16(uint32_t address) const { return (uint16_t)(ReadByte(address) | (ReadByte(address + 1) << 8)); }
    uint32_t Peek32(uint32_t address) const {
        uint32_t v = 0;
        for (uint32_t i = 0; i < 4; ++i) v |= (uint32_t)ReadByte(address + i) << (8 * i);
        return v;
    }
    std::vector<uint8_t> PeekBytes(uint32_t address, size_t count) const {
        std::vector<uint8_t> out(count);
        ReadBytes(address, out.data(), count);
        return out;
    }
    void Poke8(uint32_t address, uint8_t value) { WriteByte(address, value); }
    void Poke16(uint32_t address, uint16_t value) {
        for (uint32_t i = 0; i < 2; ++i) WriteByte(address + i, (uint8_t)(value >> (8 * i)));
    }
    void Poke32(uint32_t address, uint32_t value) {
        for (uint32_t i = 0; i < 4; ++i) WriteByte(address + i, (uint8_t)(value >> (8 * i)));
    }
    void PokeBytes(uint32_t address, const void* bytes, size_t count) {
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        for (size_t i = 0; i < count; ++i) WriteByte(address + (uint32_t)i, p[i]);
    }

protected:
    ~SimBus() = default;
};

// The one hardware access object: I/O ports, PCI configuration space (ports
// 0xCF8/0xCFC and the memory-mapped window), MSRs, and physical memory
// through its FlatMemory base.
//
// Constructing it opens flat addressing, finds the configuration window and,
// on the AMD northbridge 1022:1200, lets the port mechanism reach registers
// above 0xFF. None of that is undone later.
#pragma once
#include <stdint.h>

#include "platform/FlatMemory.h"

// Register block for MSR access: the MSR number in ecx, the value in edx
// (bits 63-32) and eax (bits 31-0); ebx carries nothing.
struct CpuRegisters {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
};

// Physical address or configuration base meaning "none".
constexpr uint32_t kNoPhysAddress = 0xFFFFFFFF;

// The fixed access values loaded into ESI and EDI around RDMSR/WRMSR, as
// 16-bit halves; the 32-bit values are put together at run time.
constexpr uint16_t kMsrAccessEsiHigh = 0x9C5A;
constexpr uint16_t kMsrAccessEsiLow = 0x203A;
constexpr uint16_t kMsrAccessEdiHigh = 0x9C5A;
constexpr uint16_t kMsrAccessEdiLow = 0x203A;

// AMD northbridge configuration MSR; bit 46 enables extended 0xCF8 access.
constexpr uint32_t kAmdNbConfigMsr = 0xC001001F;

class PlatformIo : public FlatMemory {
public:
    PlatformIo();

    [[nodiscard]] uint8_t InByte(uint16_t port);
    [[nodiscard]] uint32_t InDword(uint16_t port);
    void OutDword(uint16_t port, uint32_t value);

    // Configuration read through mechanism #1, with register bits 11-8 in
    // address bits 27-24 (reached only after EnableExtendedCf8).
    [[nodiscard]] uint32_t PciReadDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg);
    // Configuration read through the memory-mapped window; 0xFFFFFFFF, with
    // no memory read, when there is no window.
    [[nodiscard]] uint32_t EcamReadDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg);

    // MSR number from regs.ecx; value through regs.edx:regs.eax. Always true.
    bool ReadMsr(CpuRegisters& regs);
    bool WriteMsr(CpuRegisters& regs);

    // Physical reads of the FlatMemory base.
    [[nodiscard]] uint8_t ReadPhysByte(uint32_t address) const { return FlatMemory::ReadPhysByte(address); }
    [[nodiscard]] uint32_t ReadPhysDword(uint32_t address) const { return FlatMemory::ReadPhysDword(address); }

    // buffer[0..count-1] = the bytes at address.., one by one, ascending.
    // Always true. address + count must not pass 2^32.
    bool CopyPhys(uint32_t address, void* buffer, uint32_t count) const;
    // CopyPhys of kPhysBlockSize bytes.
    bool ReadPhysBlock(uint32_t address, void* buffer) const;

    // Address of the occurrence-th (0-based) match of pattern at start,
    // start + step, ... with the whole pattern inside [start, start + length);
    // 0xFFFFFFFF when there is none. A step of 0 counts as 1; patternLength
    // is at most kPhysBlockSize. Matches may overlap.
    [[nodiscard]] uint32_t SearchPhys(uint32_t start, uint32_t length, uint32_t step, uint16_t occurrence,
                                      const uint8_t* pattern, int16_t patternLength) const;
    // SearchPhys with step 1.
    [[nodiscard]] uint32_t FindSignature(uint32_t start, uint32_t length, uint16_t occurrence, const uint8_t* pattern,
                                         int16_t patternLength) const;

    // Base of the memory-mapped configuration window, 0xFFFFFFFF for none.
    [[nodiscard]] uint32_t EcamBase() const { return ecamBase; }

    static constexpr int16_t kPhysBlockSize = 256;

private:
    void DiscoverEcamBase();
    void EnableExtendedCf8();

    uint32_t ecamBase;
    // Scratch: each configuration access composes its address here first.
    uint32_t cf8Address;
    uint16_t cfcPort;
    uint32_t ecamAddress;
};

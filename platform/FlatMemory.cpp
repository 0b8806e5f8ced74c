#include "platform/FlatMemory.h"

#include "seam/Bytes.h"
#include "seam/Cpu.h"

namespace {

constexpr uint16_t kSystemControlPortA = 0x92;
constexpr uint8_t kPortAGateA20 = 0x02;  // bit 1: A20 on; bit 0 (fast reset) and the rest 0

// Three descriptors: null; 16-bit code, base 0, limit 0xFFFF (never loaded);
// 32-bit data, base 0, limit 0xFFFFF pages (4 GB).
constexpr uint8_t kDescriptorCount = 3;
constexpr uint8_t kDescriptorTableBytes = kDescriptorCount * 8;
constexpr uint8_t kFlatDescriptorTable[kDescriptorTableBytes] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x00 null
    0xFF, 0xFF, 0x00, 0x00, 0x00, 0x9A, 0x00, 0x00,  // 0x08 code
    0xFF, 0xFF, 0x00, 0x00, 0x00, 0x92, 0xCF, 0x00,  // 0x10 flat data
};

}  // namespace

FlatMemory::FlatMemory() {
    EnableA20();
    OpenFlatAddressing();
}

void FlatMemory::EnableA20() { PortOutByte(kSystemControlPortA, kPortAGateA20); }

void FlatMemory::OpenFlatAddressing() {
    // Both live on the stack only for the switch; the descriptor-table
    // register is left pointing at the released copy, which real mode never
    // looks at.
    uint8_t table[kDescriptorTableBytes];
    uint8_t pseudoDescriptor[6];
    CopyBytes(table, kFlatDescriptorTable, sizeof table);
    StoreLe16(pseudoDescriptor, kDescriptorTableBytes - 1);
    StoreLe32(pseudoDescriptor + 2, PhysAddrOf(table, sizeof table));
    CpuLoadFlatFs(pseudoDescriptor);
}

uint8_t FlatMemory::ReadPhysByte(uint32_t address) const { return FlatReadByte(address); }

uint32_t FlatMemory::ReadPhysDword(uint32_t address) const { return FlatReadDword(address); }

void FlatMemory::ReadPhysBytes(uint32_t address, void* buffer, uint16_t count) const {
    FlatReadBytes(address, buffer, count);
}

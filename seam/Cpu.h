// Processor primitives: ports, MSRs, flat physical reads, the protected-mode
// switch that opens flat addressing, and the SMI write.
//
// Declared once, implemented twice: platform/dos/ (inline assembly, real
// mode) and platform/sim/ (the simulated PC). The choice is made at link time.
#pragma once
#include <stdint.h>

// One byte or doubleword I/O instruction on the given port.
uint8_t PortInByte(uint16_t port);
uint32_t PortInDword(uint16_t port);
void PortOutByte(uint16_t port, uint8_t value);
void PortOutDword(uint16_t port, uint32_t value);

// RDMSR / WRMSR with ESI and EDI loaded with the two access values first.
// All general registers are preserved around the instruction.
void CpuReadMsr(uint32_t msr, uint32_t accessEsi, uint32_t accessEdi, uint32_t* eax, uint32_t* edx);
void CpuWriteMsr(uint32_t msr, uint32_t accessEsi, uint32_t accessEdi, uint32_t eax, uint32_t edx);

// The brief protected-mode switch: LGDT from the 6-byte pseudo-descriptor,
// PE on, FS = selector 0x10, PE off, FS = 0. Interrupts are off for the
// switch and return to their earlier state.
void CpuLoadFlatFs(const uint8_t* pseudoDescriptor);

// Reads through FS (base 0, 4 GB limit) with a 32-bit offset; FS is saved and
// restored around each read.
uint8_t FlatReadByte(uint32_t address);
uint32_t FlatReadDword(uint32_t address);
// count bytes from address on into to (a near object), each read once, as
// bytes, in ascending order, as count calls of FlatReadByte would; on DOS
// by one string instruction. address + count must not pass 2^32.
void FlatReadBytes(uint32_t address, void* to, uint16_t count);

// True when the processor has the CRC-32C instruction (CPUID reports SSE4.2)
// and it runs here. Under KVM it does not: where the processor cannot run
// real mode itself, KVM's instruction emulator runs it, which has no CRC32,
// and the machine stops at the first one; so under KVM (CPUID's hypervisor
// leaf says "KVMKVMKVM") the answer is false.
[[nodiscard]] bool CpuHasCrc32c();

// True when the processor already runs in protected mode (the PE bit of the
// machine status word is set: virtual-8086 mode under a memory manager).
bool CpuInProtectedMode();

// The software SMI: loads EBX, ESI, DX and AX and writes AL to port DX, then
// keeps those registers loaded until the firmware has answered, that is
// until the 32-bit field at status (the block's command and status field,
// at the physical address ESI) no longer holds AX zero-extended: a chipset
// may assert SMI# some instructions after the write (QEMU under TCG takes
// it at the end of its translation block), and a handler that runs after
// the registers were given back finds no block. The wait is bounded by
// kSmiAnswerTicks of the BIOS tick count (between one and two ticks, 55 to
// 110 ms, when nobody answers), and skipped when interrupts are off, since
// then the count does not move.
constexpr uint16_t kSmiAnswerTicks = 2;
void CpuSmiWrite(uint32_t ebx, uint32_t esi, uint16_t dx, uint16_t ax, const void* status);

// Physical address of a data object of the program (segment * 16 + offset in
// real mode). The simulated PC maps the object's bytes at that address for
// as long as they live, so size must cover what the firmware will touch.
uint32_t PhysAddrOf(const void* object, uint32_t size);

// Processor primitives in real mode: ports, MSRs, the protected-mode switch
// that gives FS its 4 GB limit, flat reads through FS, the SMI write.
//
// Every routine is one inline-assembly block with register-only operands, so
// that a push or pop inside a block cannot shift an %esp-relative operand.
// The C invariants hold on exit of each block: DS = ES = SS, DF = 0, ESP's
// high half zero.
#include "seam/Cpu.h"

#include <stdint.h>

// In: DX = port. Out: AL = the byte read. Clobbers: nothing else.
uint8_t PortInByte(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "dN"(port));
    return value;
}

// In: DX = port. Out: EAX = the doubleword read. Clobbers: nothing else.
uint32_t PortInDword(uint16_t port) {
    uint32_t value;
    asm volatile("inl %w1, %0" : "=a"(value) : "dN"(port));
    return value;
}

// In: DX = port, AL = value. Clobbers: nothing.
void PortOutByte(uint16_t port, uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "dN"(port)); }

// In: DX = port, EAX = value. Clobbers: nothing.
void PortOutDword(uint16_t port, uint32_t value) { asm volatile("outl %0, %w1" : : "a"(value), "dN"(port)); }

// In: ECX = MSR, ESI and EDI = access values, EBX = address of a two-slot
// result (EAX, EDX). Out: the slots. All general registers are saved with
// PUSHAD and restored with POPAD around RDMSR. Clobbers: memory (the slots).
void CpuReadMsr(uint32_t msr, uint32_t accessEsi, uint32_t accessEdi, uint32_t* eax, uint32_t* edx) {
    uint32_t result[2];
    asm volatile(
        "pushal\n\t"
        "rdmsr\n\t"
        "movl %%eax, (%%ebx)\n\t"
        "movl %%edx, 4(%%ebx)\n\t"
        "popal"
        :
        : "c"(msr), "S"(accessEsi), "D"(accessEdi), "b"(result)
        : "memory");
    *eax = result[0];
    *edx = result[1];
}

// In: ECX = MSR, ESI and EDI = access values, EDX:EAX = value. All general
// registers are saved with PUSHAD and restored with POPAD around WRMSR.
// Clobbers: nothing.
void CpuWriteMsr(uint32_t msr, uint32_t accessEsi, uint32_t accessEdi, uint32_t eax, uint32_t edx) {
    asm volatile(
        "pushal\n\t"
        "wrmsr\n\t"
        "popal"
        :
        : "c"(msr), "S"(accessEsi), "D"(accessEdi), "a"(eax), "d"(edx)
        : "memory");
}

// In: pseudoDescriptor = DS offset of the 6-byte LGDT operand (limit, linear
// base). Saves the flags and all general registers, enters protected mode
// with interrupts off only long enough to load FS from selector 0x10 (base
// 0, 4 GB limit), returns to real mode and loads FS with 0, which keeps the
// limit in FS's hidden part, then restores registers and flags (IF
// included). CS and the other segment registers are not touched. The near
// jumps after each CR0 write flush the prefetch queue. Clobbers: FS.
void CpuLoadFlatFs(const uint8_t* pseudoDescriptor) {
    asm volatile(
        "pushfl\n\t"
        "pushal\n\t"
        "cli\n\t"
        "lgdtl (%0)\n\t"
        "movl %%cr0, %%eax\n\t"
        "orb $1, %%al\n\t"
        "movl %%eax, %%cr0\n\t"
        "jmp 1f\n"
        "1:\tmovw $0x10, %%ax\n\t"
        "movw %%ax, %%fs\n\t"
        "movl %%cr0, %%eax\n\t"
        "andb $0xFE, %%al\n\t"
        "movl %%eax, %%cr0\n\t"
        "jmp 2f\n"
        "2:\txorw %%ax, %%ax\n\t"
        "movw %%ax, %%fs\n\t"
        "popal\n\t"
        "popfl"
        :
        : "r"(pseudoDescriptor)
        : "memory");
}

namespace {

// In: address = 32-bit physical address. FS is saved, loaded with 0 (a
// real-mode load: base 0, the 4 GB limit stays), read from FS:address with
// a 32-bit offset (a byte or a little-endian doubleword, any alignment) and
// restored. Out: the value. Clobbers: nothing else.
template <typename T>
T FlatRead(uint32_t address) {
    T value;
    uint16_t savedFs;
    asm volatile(
        "movw %%fs, %1\n\t"
        "movw %w2, %%fs\n\t"
        "mov%z0 %%fs:(%3), %0\n\t"
        "movw %1, %%fs"
        : "=&q"(value), "=&r"(savedFs)
        : "r"(0u), "r"(address)
        : "memory");
    return value;
}

}  // namespace

uint8_t FlatReadByte(uint32_t address) { return FlatRead<uint8_t>(address); }
uint32_t FlatReadDword(uint32_t address) { return FlatRead<uint32_t>(address); }

// In: ESI = address, EDI = the DS offset of to (ES = DS), ECX = count. FS is
// saved, loaded with 0 (base 0, the 4 GB limit stays), REP MOVSB with 32-bit
// addressing copies FS:ESI to ES:EDI ascending (DF = 0), one byte at a
// step, and FS is restored. Clobbers: ESI, EDI, ECX, memory (to).
void FlatReadBytes(uint32_t address, void* to, uint16_t count) {
    uint32_t si = address, di = (uint32_t)(uintptr_t)to, cx = count;
    uint16_t savedFs;
    asm volatile(
        "movw %%fs, %3\n\t"
        "movw %w4, %%fs\n\t"
        "rep movsb %%fs:(%%esi), %%es:(%%edi)\n\t"
        "movw %3, %%fs"
        : "+S"(si), "+D"(di), "+c"(cx), "=&r"(savedFs)
        : "r"(0u)
        : "memory");
}


namespace {

// Out: whether EFLAGS bit 21 (ID) can be changed, which it can where the
// processor has CPUID. The flags are put back. Clobbers: flags (restored).
bool CpuidExists() {
    uint32_t before, after;
    asm volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "pushl %0\n\t"
        "popfl"
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
    return ((before ^ after) & 0x200000) != 0;
}

struct CpuidLeaf {
    uint32_t eax, ebx, ecx, edx;
};

// In: EAX = leaf, ECX = 0. Out: EAX, EBX, ECX, EDX. Clobbers: nothing else.
CpuidLeaf Cpuid(uint32_t leaf) {
    CpuidLeaf r;
    asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(0u));
    return r;
}

constexpr uint32_t kCpuidSse42 = 1ul << 20;       // leaf 1, ECX
constexpr uint32_t kCpuidHypervisor = 1ul << 31;  // leaf 1, ECX
constexpr uint32_t kHypervisorLeaf = 0x40000000;
constexpr uint32_t kKvmSignature = 0x4B4D564B;  // "KVMK", EBX of the hypervisor leaf ("KVMKVMKVM")

}  // namespace

bool CpuHasCrc32c() {
    if (!CpuidExists() || Cpuid(0).eax < 1) return false;
    const CpuidLeaf features = Cpuid(1);
    if (!(features.ecx & kCpuidSse42)) return false;
    if (!(features.ecx & kCpuidHypervisor)) return true;
    return Cpuid(kHypervisorLeaf).ebx != kKvmSignature;
}

// Out: AX = machine status word; bit 0 is PE. SMSW is allowed at any
// privilege level, also in virtual-8086 mode. Clobbers: nothing else.
bool CpuInProtectedMode() {
    uint16_t msw;
    asm volatile("smsw %0" : "=r"(msw));
    return (msw & 1) != 0;
}

// In: EBX = physical address of the parameter block, ESI = physical address
// of its command and status field, DX = SMI command port, AX = command word,
// DI = DS offset of that same status field. Writes AL to port DX and, with
// EBX, ESI, DX and AX still loaded, waits while the status field holds AX
// zero-extended (the SMI may come some instructions late) and the BIOS tick
// count at 0040:006C has moved on by less than kSmiAnswerTicks; with
// interrupts off the count stands still, so there is no wait. During the
// wait ECX holds the command word again (the firmware may change AX), the
// high word of EDI the tick count's low word at the write, EBP the ticks
// gone by; ES is 0x40. The firmware may change any general register while
// it handles the SMI; all are treated as clobbered. Clobbers: EAX, EBX, ECX,
// EDX, ESI, EDI, flags, memory (the firmware writes the block).
void CpuSmiWrite(uint32_t ebx, uint32_t esi, uint16_t dx, uint16_t ax, const void* status) {
    uint32_t a = ax, b = ebx, d = dx, s = esi, di = (uint16_t)(uintptr_t)status;
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%es\n\t"
        "pushw $0x40\n\t"
        "popw %%es\n\t"
        "movzwl %%ax, %%ecx\n\t"
        "movw %%es:0x6C, %%bp\n\t"
        "shll $16, %%ebp\n\t"
        "movw %%di, %%bp\n\t"
        "movl %%ebp, %%edi\n\t"
        "pushfl\n\t"
        "popl %%ebp\n\t"
        "outb %%al, %%dx\n\t"
        "testw $0x200, %%bp\n\t"
        "jz 2f\n"
        "1:\tcmpw %%cx, (%%di)\n\t"
        "jne 2f\n\t"
        "cmpw $0, 2(%%di)\n\t"
        "jne 2f\n\t"
        "movl %%edi, %%ebp\n\t"
        "shrl $16, %%ebp\n\t"
        "negw %%bp\n\t"
        "addw %%es:0x6C, %%bp\n\t"
        "cmpw %[ticks], %%bp\n\t"
        "jb 1b\n"
        "2:\tpopw %%es\n\t"
        "popl %%ebp\n\t"
        "cld"
        : "+a"(a), "+b"(b), "+d"(d), "+S"(s), "+D"(di)
        : [ticks] "i"(kSmiAnswerTicks)
        : "ecx", "memory", "cc");
}

// DS * 16 + offset: the data segment holds every object of the program (the
// stack too, SS = DS). size only matters to the simulated PC.
uint32_t PhysAddrOf(const void* object, uint32_t size) {
    (void)size;
    uint16_t ds;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    return ((uint32_t)ds << 4) + (uint32_t)(uintptr_t)object;
}

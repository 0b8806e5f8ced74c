// Far memory in real mode: segment:offset addresses, and string instructions
// with the segments in ES (scan) or in DS and ES (copy) for one instruction;
// single peeks and pokes through ES.
//
// Each routine is one inline-assembly block with register-only operands
// (the pushes move ESP). The C invariants hold on exit: DS = ES = SS, DF = 0.
#include "seam/FarMemory.h"

#include "seam/Cpu.h"
#include "platform/dos/DosRuntime.h"

namespace {

inline uint16_t SegmentOf(FarAddress at) { return (uint16_t)(at >> 16); }
inline uint32_t OffsetOf(FarAddress at) { return (uint32_t)(at & 0xFFFF); }

}  // namespace

FarAddress FarAddressOf(const void* object) {
    uint16_t ds;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    return ((uint32_t)ds << 16) | (uint16_t)(uintptr_t)object;
}

// The segment rounded up to a multiple of 32, with offset 0: a buffer there
// has its whole 64 KiB of offsets ahead of it.
FarAddress FarSectorAligned(FarAddress block) {
    const uint32_t linear = (uint32_t)SegmentOf(block) * 16 + OffsetOf(block);
    return (FarAddress)(((linear + 511) & ~(uint32_t)511) >> 4) << 16;
}

namespace {

// In: ES:EDI = at (ES saved and restored), EBX = value in each of its four
// bytes, ECX = the whole doublewords in count (not 0). Each step XORs the
// next doubleword with EBX and tests it for a zero byte, (x - 0x01010101)
// & ~x & 0x80808080, which is not 0 exactly when one of its bytes is: 10
// instructions for 4 bytes, where REPNE SCASB takes a step for each byte
// (under QEMU's TCG the package check's scan of a package took twice as
// long by REPNE SCASB alone).
// Out: EDI at the first doubleword that holds the value, or past the last.
// Clobbers: EAX, ECX, EDX, EDI, flags.
uint32_t SkipDwordsWithout(uint16_t segment, uint32_t di, uint32_t pattern, uint32_t dwords) {
    uint32_t a, d;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w[segment], %%es\n"
        "1:\tmovl %%es:(%%edi), %%eax\n\t"
        "xorl %%ebx, %%eax\n\t"
        "leal -0x01010101(%%eax), %%edx\n\t"
        "notl %%eax\n\t"
        "andl %%edx, %%eax\n\t"
        "testl $0x80808080, %%eax\n\t"
        "jnz 2f\n\t"
        "addl $4, %%edi\n\t"
        "decl %%ecx\n\t"
        "jnz 1b\n"
        "2:\tpopw %%es"
        : "+D"(di), "+c"(dwords), "=&a"(a), "=&d"(d)
        : "b"(pattern), [segment] "r"(segment)
        : "memory", "cc");
    return di;
}

}  // namespace

// The doublewords up to the first that holds the value are skipped whole;
// REPNE SCASB finds the byte in it, or looks at the last 0 to 3 bytes.
// In: ES:DI = the first byte not skipped (ES saved and restored), AL =
// value, CX = the bytes left, with 16-bit DI and CX. Out: ZF set when a
// byte matched, DI one past it. Clobbers: DI, CX, flags.
uint16_t FarFindByte(FarAddress at, uint8_t value, uint16_t count) {
    if (count == 0) return 0;
    const uint32_t start = OffsetOf(at);
    uint32_t di = count >= 4 ? SkipDwordsWithout(SegmentOf(at), start, value * 0x01010101u, count / 4u) : start;
    uint32_t cx = count - (di - start);
    if (cx == 0) return count;
    bool found;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w4, %%es\n\t"
        "repne scasb\n\t"
        "popw %%es"
        : "+D"(di), "+c"(cx), "=@ccz"(found)
        : "a"(value), "r"(SegmentOf(at))
        : "memory");
    return found ? (uint16_t)(di - 1 - start) : count;
}

namespace {

// The one copy between far addresses. In: DS:SI = from, ES:DI = to (DS and
// ES saved and restored), CX = count / 4 for REP MOVSD, DX = count % 4 for
// REP MOVSB, with 16-bit SI, DI and CX. Clobbers: SI, DI, CX, memory (to).
void FarMove(FarAddress to, FarAddress from, uint16_t count) {
    uint32_t si = OffsetOf(from), di = OffsetOf(to), cx = (uint32_t)(count >> 2);
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %w5, %%es\n\t"
        "movw %w4, %%ds\n\t"
        "rep movsl\n\t"
        "movw %w3, %%cx\n\t"
        "rep movsb\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+S"(si), "+D"(di), "+c"(cx)
        : "d"((uint32_t)(count & 3)), "r"(SegmentOf(from)), "r"(SegmentOf(to))
        : "memory");
}

}  // namespace

void FarCopyToNear(void* to, FarAddress from, uint16_t count) { FarMove(FarAddressOf(to), from, count); }
void FarCopyFromNear(FarAddress to, const void* from, uint16_t count) { FarMove(to, FarAddressOf(from), count); }

namespace {

// The CRC32 instruction's byte form. In: EDX = crc, ESI = at (segment in the
// high word, moved into ES, which is saved and restored), ECX = steps (not
// 0) of 16 bytes (ES:ESI, 32-bit addressing, below the 64 KiB limit):
// 19 instructions for 16 bytes. Out: EDX. Clobbers: ECX, ESI, flags.
//
// Not the doubleword form: QEMU's TCG takes the operand-size prefix of
// 16-bit code (which makes the operand 32-bit) as a 16-bit operand there,
// and its CRC comes out wrong; it gets the byte form right, as a real
// processor does.
#define SETZRU_CRC32B(AT) "crc32b %%es:" AT "(%%esi), %%edx\n\t"
#define SETZRU_CRC32B4(AT) SETZRU_CRC32B(AT "+0") SETZRU_CRC32B(AT "+1") SETZRU_CRC32B(AT "+2") SETZRU_CRC32B(AT "+3")

uint32_t Crc32cByInstruction(uint32_t crc, FarAddress at, uint16_t steps) {
    uint32_t si = (uint32_t)at, cx = steps;
    asm volatile(
        "pushw %%es\n\t"
        "rorl $16, %%esi\n\t"
        "movw %%si, %%es\n\t"
        "shrl $16, %%esi\n"
        "1:\t" SETZRU_CRC32B4("0") SETZRU_CRC32B4("4") SETZRU_CRC32B4("8") SETZRU_CRC32B4("12")
        "addl $16, %%esi\n\t"
        "decl %%ecx\n\t"
        "jnz 1b\n\t"
        "popw %%es"
        : "+d"(crc), "+S"(si), "+c"(cx)
        :
        : "memory", "cc");
    return crc;
}

#undef SETZRU_CRC32B4
#undef SETZRU_CRC32B

// In: EDX = crc, ESI = at (segment in the high word, moved into ES, which is
// saved and restored), ECX = dwords (not 0), EDI = the tables' DS offset.
// Each step XORs the next doubleword (ES:ESI, 32-bit addressing, below the
// 64 KiB limit) into EDX and looks its four bytes up in tables 3 to 0 (1 KiB
// apart): 14 instructions for 4 bytes. Out: EDX. Clobbers: EAX, EBX, ECX,
// ESI, flags. Not inlined: one copy serves the probe and the step.
__attribute__((noinline)) uint32_t Crc32cByTables(uint32_t crc, const uint32_t (*tables)[256], FarAddress at,
                                                 uint16_t dwords) {
    uint32_t si = (uint32_t)at, cx = dwords, a, b;
    asm volatile(
        "pushw %%es\n\t"
        "rorl $16, %%esi\n\t"
        "movw %%si, %%es\n\t"
        "shrl $16, %%esi\n"
        "1:\txorl %%es:(%%esi), %%edx\n\t"
        "addl $4, %%esi\n\t"
        "movzbl %%dl, %%ebx\n\t"
        "movl 3072(%%edi,%%ebx,4), %%eax\n\t"
        "movzbl %%dh, %%ebx\n\t"
        "xorl 2048(%%edi,%%ebx,4), %%eax\n\t"
        "shrl $16, %%edx\n\t"
        "movzbl %%dl, %%ebx\n\t"
        "xorl 1024(%%edi,%%ebx,4), %%eax\n\t"
        "movzbl %%dh, %%ebx\n\t"
        "xorl (%%edi,%%ebx,4), %%eax\n\t"
        "movl %%eax, %%edx\n\t"
        "decl %%ecx\n\t"
        "jnz 1b\n\t"
        "popw %%es"
        : "+d"(crc), "+S"(si), "+c"(cx), "=&a"(a), "=&b"(b)
        : "D"(tables)
        : "memory", "cc");
    return crc;
}

// The step that runs here, chosen on the first call: the instruction only
// where the processor has it (CpuHasCrc32c) and where it gives the tables'
// CRC of 16 test bytes; otherwise the tables. The instruction takes whole
// steps of 16 bytes, the tables the 0 to 3 doublewords after them.
enum Crc32cStep : uint8_t { StepUnknown, StepTables, StepInstruction };
Crc32cStep gCrc32cStep = StepUnknown;

Crc32cStep ChooseStep(const uint32_t (*tables)[256]) {
    if (!CpuHasCrc32c()) return StepTables;
    static const uint8_t kProbe[16] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93,
                                       0x23, 0x84, 0x62, 0x64, 0x33, 0x83, 0x27, 0x95};
    const FarAddress probe = FarAddressOf(kProbe);
    return Crc32cByInstruction(0xFFFFFFFF, probe, 1) == Crc32cByTables(0xFFFFFFFF, tables, probe, 4) ? StepInstruction
                                                                                                     : StepTables;
}

}  // namespace

uint32_t FarCrc32Dwords(uint32_t crc, const uint32_t (*tables)[256], FarAddress at, uint16_t dwords) {
    if (dwords == 0) return crc;
    if (gCrc32cStep == StepUnknown) gCrc32cStep = ChooseStep(tables);
    if (gCrc32cStep == StepInstruction && dwords >= 4) {
        crc = Crc32cByInstruction(crc, at, (uint16_t)(dwords / 4));
        at += (FarAddress)(dwords & ~3u) * 4;
        dwords &= 3;
    }
    return dwords ? Crc32cByTables(crc, tables, at, dwords) : crc;
}

const char* DosCrc32cStepName() {
    return gCrc32cStep == StepInstruction ? "instruction" : gCrc32cStep == StepTables ? "tables" : "none";
}

namespace {

// In: ES = segment (ES saved and restored), offset in a 32-bit register with
// its high half zero. One MOV of the value's size. Out: the value. Clobbers:
// nothing else.
template <typename T>
T FarPeek(uint16_t segment, uint16_t offset) {
    T value;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w1, %%es\n\t"
        "mov%z0 %%es:(%2), %0\n\t"
        "popw %%es"
        : "=q"(value)
        : "r"(segment), "r"((uint32_t)offset)
        : "memory");
    return value;
}

// In: ES = segment (ES saved and restored), offset as for FarPeek, the value
// in a register. One MOV. Clobbers: memory (the value's bytes at
// segment:offset).
template <typename T>
void FarPoke(uint16_t segment, uint16_t offset, T value) {
    asm volatile(
        "pushw %%es\n\t"
        "movw %w0, %%es\n\t"
        "mov%z1 %1, %%es:(%2)\n\t"
        "popw %%es"
        :
        : "r"(segment), "q"(value), "r"((uint32_t)offset)
        : "memory");
}

}  // namespace

uint8_t FarPeekByte(uint16_t segment, uint16_t offset) { return FarPeek<uint8_t>(segment, offset); }
uint16_t FarPeekWord(uint16_t segment, uint16_t offset) { return FarPeek<uint16_t>(segment, offset); }
uint32_t FarPeekDword(uint16_t segment, uint16_t offset) { return FarPeek<uint32_t>(segment, offset); }
void FarPokeByte(uint16_t segment, uint16_t offset, uint8_t value) { FarPoke(segment, offset, value); }
void FarPokeWord(uint16_t segment, uint16_t offset, uint16_t value) { FarPoke(segment, offset, value); }

// Far memory in real mode: segment:offset addresses, and string instructions
// with the segments in ES (scan) or in DS and ES (copy) for one instruction.
//
// Each routine is one inline-assembly block with register-only operands
// (the pushes move ESP). The C invariants hold on exit: DS = ES = SS, DF = 0.
#include "platform/far_memory.h"

namespace {

inline uint16_t SegmentOf(FarAddress at) { return (uint16_t)(at >> 16); }
inline uint32_t OffsetOf(FarAddress at) { return (uint32_t)(at & 0xFFFF); }

}  // namespace

FarAddress FarAddressOf(const void* object) {
    uint16_t ds;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    return ((uint32_t)ds << 16) | (uint16_t)(uintptr_t)object;
}

// In: ES:DI = at (ES saved and restored), AL = value, CX = count.
// REPNE SCASB with 16-bit DI and CX. Out: ZF set when a byte matched, DI one
// past it. Clobbers: DI, CX, flags.
uint16_t FarFindByte(FarAddress at, uint8_t value, uint16_t count) {
    if (count == 0) return 0;
    uint32_t di = OffsetOf(at), cx = count;
    bool found;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w4, %%es\n\t"
        "repne scasb\n\t"
        "popw %%es"
        : "+D"(di), "+c"(cx), "=@ccz"(found)
        : "a"(value), "r"(SegmentOf(at))
        : "memory");
    return found ? (uint16_t)(di - 1 - OffsetOf(at)) : count;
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

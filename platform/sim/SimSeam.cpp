// The seam of seam/Cpu.h, seam/DosServices.h, seam/FarMemory.h
// and seam/Screen.h for the host: each primitive forwards to the one
// SimMachine. The scope marks the machine's own allocations so that the heap
// fault injector counts only the core's.
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

#include "seam/Cpu.h"
#include "seam/DosServices.h"
#include "seam/FarMemory.h"
#include "seam/Screen.h"
#include "platform/sim/SimHeap.h"
#include "platform/sim/SimMachine.h"

namespace {
inline SimMachine& M() { return SimMachine::Get(); }
}  // namespace

// Declares a local object, so the mark lasts until the enclosing function returns and covers the
// machine call in its return expression.
#define SIM_SCOPE simheap::InternalScope simScope

uint8_t PortInByte(uint16_t port) {
    SIM_SCOPE;
    return (uint8_t)M().PortIn(port, 1);
}
uint32_t PortInDword(uint16_t port) {
    SIM_SCOPE;
    return M().PortIn(port, 4);
}
void PortOutByte(uint16_t port, uint8_t value) {
    SIM_SCOPE;
    M().PortOut(port, 1, value);
}
void PortOutDword(uint16_t port, uint32_t value) {
    SIM_SCOPE;
    M().PortOut(port, 4, value);
}

void CpuReadMsr(uint32_t msr, uint32_t accessEsi, uint32_t accessEdi, uint32_t* eax, uint32_t* edx) {
    SIM_SCOPE;
    M().ReadMsr(msr, accessEsi, accessEdi, eax, edx);
}
void CpuWriteMsr(uint32_t msr, uint32_t accessEsi, uint32_t accessEdi, uint32_t eax, uint32_t edx) {
    SIM_SCOPE;
    M().WriteMsr(msr, accessEsi, accessEdi, eax, edx);
}
void CpuLoadFlatFs(const uint8_t* pseudoDescriptor) {
    SIM_SCOPE;
    M().LoadFlatFs(pseudoDescriptor);
}
uint8_t FlatReadByte(uint32_t address) {
    SIM_SCOPE;
    return M().FlatRead8(address);
}
uint32_t FlatReadDword(uint32_t address) {
    SIM_SCOPE;
    return M().FlatRead32(address);
}
void FlatReadBytes(uint32_t address, void* to, uint16_t count) {
    SIM_SCOPE;
    M().FlatReadBlock(address, static_cast<uint8_t*>(to), count);
}
bool CpuInProtectedMode() { return M().InProtectedMode(); }
bool CpuHasCrc32c() { return M().HasCrc32c(); }
void CpuSmiWrite(uint32_t ebx, uint32_t esi, uint16_t dx, uint16_t ax, const void* status) {
    SIM_SCOPE;
    M().SmiWrite(ebx, esi, dx, ax, status);
}
// The size must cover everything that will be reached through the address, because a byte beyond
// the mapping does not lead back to the object.
uint32_t PhysAddrOf(const void* object, uint32_t size) {
    SIM_SCOPE;
    return M().MapObject(object, size);
}

DosHandle DosOpenRead(const char* path) {
    SIM_SCOPE;
    return M().DosOpen(path, SimMachine::OpenMode::Read);
}
DosHandle DosCreateNew(const char* path) {
    SIM_SCOPE;
    return M().DosOpen(path, SimMachine::OpenMode::CreateNew);
}
int32_t DosReadFar(DosHandle handle, FarAddress buffer, uint16_t count) {
    SIM_SCOPE;
    // A null from FarBytes becomes -1, the failure result, and the handle is not touched.
    // DosWriteFar does the same.
    uint8_t* bytes = M().FarBytes(buffer, count);
    return bytes ? M().DosReadWrite(handle, bytes, count, false) : -1;
}
int32_t DosWriteFar(DosHandle handle, FarAddress buffer, uint16_t count) {
    SIM_SCOPE;
    uint8_t* bytes = M().FarBytes(buffer, count);
    return bytes ? M().DosReadWrite(handle, bytes, count, true) : -1;
}
// Needs no scope of its own, since DosReadFar opens one. A near buffer is turned into a far
// address and takes the same path, as in DosWrite.
int32_t DosRead(DosHandle handle, void* buffer, uint16_t count) {
    return DosReadFar(handle, FarAddressOf(buffer), count);
}
int32_t DosWrite(DosHandle handle, const void* buffer, uint16_t count) {
    return DosWriteFar(handle, FarAddressOf(buffer), count);
}
bool DosAllocateMemory(uint16_t paragraphs, FarAddress* block, uint16_t* largest) {
    SIM_SCOPE;
    return M().DosAllocate(paragraphs, block, largest);
}
bool DosFreeMemory(FarAddress block) {
    SIM_SCOPE;
    return M().DosFree(block);
}

// On the host a far address is the object's pointer held as an integer, so plain addition moves
// through memory with no segment arithmetic.
FarAddress FarAddressOf(const void* object) { return reinterpret_cast<FarAddress>(object); }
// Rounds up to a multiple of 512: 1000 becomes 1024, and 1024 stays. The result can lie up to 511
// bytes into the block, so the caller has to allocate that much more than it uses.
FarAddress FarSectorAligned(FarAddress block) { return (block + 511) & ~(FarAddress)511; }
// Returns the index of the first match, or count when there is none: with count 8, a match at the
// fourth byte gives 3 and no match gives 8. A null range or a zero count also gives count.
uint16_t FarFindByte(FarAddress at, uint8_t value, uint16_t count) {
    const uint8_t* bytes = M().FarBytes(at, count);
    const void* found = bytes && count ? std::memchr(bytes, value, count) : nullptr;
    return found ? (uint16_t)(static_cast<const uint8_t*>(found) - bytes) : count;
}
// A range that FarBytes refuses copies nothing and is not reported, so the destination keeps its
// old contents.
void FarCopyToNear(void* to, FarAddress from, uint16_t count) {
    const uint8_t* bytes = M().FarBytes(from, count);
    if (bytes && count) std::memcpy(to, bytes, count);
}
namespace {

#if defined(__x86_64__)
// The host's CRC32 instruction, eight bytes at a time: on the host the dry
// run's time is mostly this step. One chain of them waits for each result,
// so a long run goes as three chains over three blocks of kBlock bytes side
// by side, joined by the operator that moves a state over kBlock zero bytes
// (the CRC without its final XOR is linear: the state after three blocks is
// Shift(Shift(a) ^ b) ^ c, a from the state before, b and c from 0).
constexpr size_t kBlock = 4096;

// Carries a raw CRC state in and out, with no XOR at either end, so chains can be continued. After
// the eight-byte steps at most one four-byte step is left; a tail of one to three bytes would be
// ignored, so n has to be a multiple of 4. The target attribute allows the instruction in this
// function alone, which means it may run only on a CPU that has it.
__attribute__((target("sse4.2"))) uint64_t Crc32cChain(uint64_t c, const uint8_t* p, size_t n) {
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t v;
        // The data may have any alignment, and memcpy makes the unaligned load legal.
        std::memcpy(&v, p, 8);
        c = _mm_crc32_u64(c, v);
    }
    for (; n >= 4; p += 4, n -= 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        c = _mm_crc32_u32((uint32_t)c, v);
    }
    return c;
}

// The operator, one table per byte of the state, made from the states that
// each of the 32 bits becomes over kBlock zero bytes.
struct ShiftTables {
    uint32_t t[4][256];
    ShiftTables() {
        static const uint8_t kZeros[kBlock] = {};
        uint32_t bit[32];
        // Runs the state with just bit i set over a block of zeros. Since the CRC step is linear,
        // the result for any state is the XOR of the results for its set bits.
        for (int i = 0; i < 32; ++i) bit[i] = (uint32_t)Crc32cChain(1u << i, kZeros, kBlock);
        for (int k = 0; k < 4; ++k)
            for (uint32_t b = 0; b < 256; ++b) {
                // Entry b of table k combines the bits set in b, counted from bit 8 * k: t[1][5]
                // is bit[8] ^ bit[10]. Entry 0 is 0.
                uint32_t r = 0;
                for (int i = 0; i < 8; ++i)
                    if (b & (1u << i)) r ^= bit[8 * k + i];
                t[k][b] = r;
            }
    }
    // Does the work of 4096 zero bytes in four lookups, one per byte of the state: 0x00000105
    // gives t[0][5] ^ t[1][1], as the two zero bytes add nothing.
    uint32_t Shift(uint32_t c) const {
        return t[0][c & 0xFF] ^ t[1][(c >> 8) & 0xFF] ^ t[2][(c >> 16) & 0xFF] ^ t[3][c >> 24];
    }
};

__attribute__((target("sse4.2"))) uint32_t Crc32cByInstruction(uint32_t crc, const uint8_t* p, size_t n) {
    // Built once, on the first call. Its constructor already executes the CRC instruction, so it
    // has to stay behind the caller's HasCrc32c check; at namespace scope it would run at program
    // start.
    static const ShiftTables kShift;
    uint64_t c = crc;
    // Each round takes 12288 bytes. The largest request, 65535 dwords or 262140 bytes, makes 21
    // rounds and leaves 4092 bytes for the single chain at the end.
    for (; n >= 3 * kBlock; p += 3 * kBlock, n -= 3 * kBlock) {
        // Only the first chain continues the incoming state. The other two start from 0, which
        // lets all three run without waiting for each other.
        uint64_t a = c, b = 0, d = 0;
        for (size_t i = 0; i < kBlock; i += 8) {
            uint64_t va, vb, vd;
            std::memcpy(&va, p + i, 8);
            std::memcpy(&vb, p + kBlock + i, 8);
            std::memcpy(&vd, p + 2 * kBlock + i, 8);
            a = _mm_crc32_u64(a, va);
            b = _mm_crc32_u64(b, vb);
            d = _mm_crc32_u64(d, vd);
        }
        // The first chain has two blocks still to pass and is shifted twice, the second has one
        // and is shifted once, and the third needs no shift.
        c = kShift.Shift(kShift.Shift((uint32_t)a) ^ (uint32_t)b) ^ (uint32_t)d;
    }
    return (uint32_t)Crc32cChain(c, p, n);
}
#endif

// The core's tables, four bytes at a step, as the DOS step without the
// instruction does.
uint32_t Crc32cByTables(uint32_t crc, const uint32_t (*t)[256], const uint8_t* p, uint32_t dwords) {
    for (uint32_t i = 0; i < dwords; ++i, p += 4) {
        // Puts the bytes together lowest first, so the result does not depend on the host's byte
        // order or on the alignment of p.
        crc ^= (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
        // The lowest byte comes first in the data and has three more bytes to pass, so it takes
        // t[3]; the last byte takes t[0].
        crc = t[3][crc & 0xFF] ^ t[2][(crc >> 8) & 0xFF] ^ t[1][(crc >> 16) & 0xFF] ^ t[0][crc >> 24];
    }
    return crc;
}

}  // namespace

// Neither path inverts crc, so a long area can be fed in pieces by passing each result into the
// next call, and the XOR at start and end is left to the caller. A range that cannot be reached
// returns crc unchanged, which looks the same as a count of zero.
uint32_t FarCrc32Dwords(uint32_t crc, const uint32_t (*tables)[256], FarAddress at, uint16_t dwords) {
    // The count is widened before the multiplication because 65535 dwords need 262140 bytes, more
    // than 16 bits hold.
    const uint8_t* p = M().FarBytes(at, (uint32_t)dwords * 4);
    if (!p || dwords == 0) return crc;
#if defined(__x86_64__)
    // The instruction ignores the tables and is fixed to the CRC-32C polynomial, so the two paths
    // agree only when the caller's tables are built for that polynomial.
    if (M().HasCrc32c()) return Crc32cByInstruction(crc, p, (size_t)dwords * 4);
#endif
    return Crc32cByTables(crc, tables, p, dwords);
}
void FarCopyFromNear(FarAddress to, const void* from, uint16_t count) {
    uint8_t* bytes = M().FarBytes(to, count);
    if (bytes && count) std::memcpy(bytes, from, count);
}
uint32_t DosSeek(DosHandle handle, int32_t offset, DosSeekFrom from) {
    SIM_SCOPE;
    return M().DosSeekHandle(handle, offset, from);
}
bool DosClose(DosHandle handle) {
    SIM_SCOPE;
    return M().DosCloseHandle(handle);
}
bool DosDelete(const char* path) {
    SIM_SCOPE;
    return M().DosDeletePath(path);
}
bool DosRename(const char* from, const char* to) {
    SIM_SCOPE;
    return M().DosRenamePath(from, to);
}
bool DosGetAttributes(const char* path, uint16_t* attributes) {
    SIM_SCOPE;
    return M().DosAttributesOf(path, attributes);
}
bool DosFindFiles(const char* pattern, void (*found)(const char* name, void* context), void* context) {
    SIM_SCOPE;
    return M().DosFindFilesOf(pattern, found, context);
}
bool DosDeviceInfo(DosHandle handle, uint16_t* info) {
    SIM_SCOPE;
    return M().DosDeviceInfoOf(handle, info);
}
bool DosFreeSpace(uint8_t drive, uint32_t* freeBytes) {
    SIM_SCOPE;
    return M().DosFreeSpaceOf(drive, freeBytes);
}
bool DosTrueName(const char* path, char* out) {
    SIM_SCOPE;
    return M().DosTrueNameOf(path, out);
}
void DosInstallCriticalErrorHandler() { M().DosCriticalErrorHandler(); }
uint16_t DosIgnoredErrorCount() { return M().IgnoredErrorCount(); }
void DosInstallBreakHandler() { M().InstallBreakHandler(); }
void DosRestoreBreakHandler() { M().RestoreBreakHandler(); }
bool DosBreakRequested() { return M().BreakNote(); }
bool DosCommandTailFull() { return M().CommandTailFull(); }
bool DosRunCommand(const char* command) {
    SIM_SCOPE;
    return M().DosCommand(command);
}
bool DosStdoutToConsole() {
    SIM_SCOPE;
    return M().StdoutToConsole();
}
void DosStdoutBack() {
    SIM_SCOPE;
    M().StdoutBack();
}
void BiosWriteDataWord(uint16_t offset, uint16_t value) {
    SIM_SCOPE;
    M().BiosDataWord(offset, value);
}
uint32_t BiosTickCount() { return M().BiosTicks(); }
// Does not return to its caller in the normal way: SimReboot is thrown and unwinds to
// RunSimulated.
void JumpToResetEntry() { M().ResetEntry(); }

uint16_t ScreenReadCell(uint8_t row, uint8_t column) {
    SIM_SCOPE;
    return M().ReadCell(row, column);
}
void ScreenWriteCell(uint8_t row, uint8_t column, uint16_t cell) {
    SIM_SCOPE;
    M().WriteCell(row, column, cell);
}
void ScreenGetCursor(uint8_t* row, uint8_t* column) { M().GetCursor(row, column); }
void ScreenSetCursor(uint8_t row, uint8_t column) {
    SIM_SCOPE;
    M().SetCursor(row, column);
}
uint16_t ScreenGetCursorShape() { return M().GetCursorShape(); }
void ScreenSetCursorShape(uint16_t shape) { M().SetCursorShape(shape); }

// The seam of seam/Cpu.h, seam/DosServices.h, seam/FarMemory.h
// and seam/Screen.h for the host: each primitive forwards to the one
// SimMachine. The scope marks the machine's own allocations so that the heap
// fault injector counts only the core's.
#include <cstring>

#include <libdeflate.h>

#include "seam/Cpu.h"
#include "seam/DosServices.h"
#include "seam/FarMemory.h"
#include "seam/Screen.h"
#include "platform/sim/SimHeap.h"
#include "platform/sim/SimMachine.h"

namespace {
inline SimMachine& M() { return SimMachine::Get(); }
}  // namespace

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
bool CpuInProtectedMode() { return M().InProtectedMode(); }
void CpuSmiWrite(uint32_t ebx, uint32_t esi, uint16_t dx, uint16_t ax, const void* status) {
    SIM_SCOPE;
    M().SmiWrite(ebx, esi, dx, ax, status);
}
uint32_t PhysAddrOf(const void* object, uint32_t size) {
    SIM_SCOPE;
    return M().MapObject(object, size);
}

DosHandle DosOpenRead(const char* path) {
    SIM_SCOPE;
    return M().DosOpen(path, SimMachine::OpenMode::kRead);
}
DosHandle DosCreate(const char* path) {
    SIM_SCOPE;
    return M().DosOpen(path, SimMachine::OpenMode::kCreate);
}
DosHandle DosCreateNew(const char* path) {
    SIM_SCOPE;
    return M().DosOpen(path, SimMachine::OpenMode::kCreateNew);
}
int32_t DosReadFar(DosHandle handle, FarAddress buffer, uint16_t count) {
    SIM_SCOPE;
    uint8_t* bytes = M().FarBytes(buffer, count);
    return bytes ? M().DosReadWrite(handle, bytes, count, false) : -1;
}
int32_t DosWriteFar(DosHandle handle, FarAddress buffer, uint16_t count) {
    SIM_SCOPE;
    uint8_t* bytes = M().FarBytes(buffer, count);
    return bytes ? M().DosReadWrite(handle, bytes, count, true) : -1;
}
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

FarAddress FarAddressOf(const void* object) { return reinterpret_cast<FarAddress>(object); }
uint16_t FarFindByte(FarAddress at, uint8_t value, uint16_t count) {
    const uint8_t* bytes = M().FarBytes(at, count);
    const void* found = bytes && count ? std::memchr(bytes, value, count) : nullptr;
    return found ? (uint16_t)(static_cast<const uint8_t*>(found) - bytes) : count;
}
void FarCopyToNear(void* to, FarAddress from, uint16_t count) {
    const uint8_t* bytes = M().FarBytes(from, count);
    if (bytes && count) std::memcpy(to, bytes, count);
}
// libdeflate's crc32 is the same CRC-32 (polynomial 0xEDB88320), folded
// with carry-less multiplication where the processor has it: on the host
// the dry run's time was mostly this step (zlib's crc32 took 39% of a
// 64 MiB run). It takes and gives the finished value, so the running state
// goes in and comes out inverted. The core's tables are not needed
// here; the DOS step that uses them is checked against a bitwise CRC by
// PRIMTEST.
uint32_t FarCrc32Dwords(uint32_t crc, const uint32_t (*)[256], FarAddress at, uint16_t dwords) {
    const uint8_t* p = M().FarBytes(at, (uint32_t)dwords * 4);
    if (!p || dwords == 0) return crc;
    return ~libdeflate_crc32(~crc, p, (size_t)dwords * 4);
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

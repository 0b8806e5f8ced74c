// The simulated PC behind seam/Cpu.h, seam/DosServices.h and
// seam/Screen.h in the host build. One machine per process
// (SimMachine::Get()); every test calls Reset() first (SimFixture does).
//
// The machine is made of components, each with its own rules in its header:
// SimMemory (RAM and PhysAddrOf's mappings), SimCpu (mode, flat addressing,
// MSRs), SimPorts and SimPci (I/O ports, PCI configuration space), SimSmm
// (the SMM variable service), SimConsole (screen, standard output, keys),
// SimDosFiles (drives, paths, handles), SimDosMemory (DOS memory blocks),
// SimDosProcess (the program's handlers, the command processor), SimBios
// (the BIOS data area), SimFaults (file-operation fault injection) and
// SimErrorLog (what the machine recorded against the program). SimMachine
// keeps the interface tests use and routes between the components:
//
// Physical memory (SimBus): reads are served, in this order, by a
// PhysAddrOf mapping, the memory-mapped PCI configuration window, the
// pages. Poke/Peek go the same way and are never recorded; FlatRead8 and
// FlatRead32, the core's reads, are recorded and checked by SimCpu.
// Reset() zeroes the BIOS data area 0x400-0x4FF.
//
// Ports: a handler set for a port, then the built-in devices (0x92, 0x3DA),
// then PCI mechanism #1 (0xCF8, 0xCFC-0xCFF); other ports read all ones.
// Every SMI write (CpuSmiWrite) is also recorded as a byte write to its port.
//
// DOS calls: handles 0-4 are the standard devices (1 is standard output,
// SimConsole; 2 is drawn on the screen and not captured; reading 0 gives no
// bytes). Every other file operation is first counted by SimFaults, where
// an injected fault, a Ctrl-C or a disk error may meet it, then done by
// SimDosFiles.
//
// The reset entry: JumpToResetEntry throws SimReboot; RunSimulated
// (app/sim/SimRunner.h) catches it. The
// host core is built with exceptions enabled for this one purpose.
//
// Heap allocations of the core (plain operator new / new[], replaced in
// SimHeap.cpp) are counted while the heap is armed (RunSimulated arms it for the
// time of SetzruMain; ArmHeap() for tests that call the core directly);
// InjectAllocFault(n) makes the nth armed allocation return null. The
// sim's own allocations, made inside its functions, are never counted.
#pragma once

#include <stdint.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/SimBios.h"
#include "platform/sim/SimBus.h"
#include "platform/sim/SimConsole.h"
#include "platform/sim/SimCpu.h"
#include "platform/sim/SimDosFiles.h"
#include "platform/sim/SimDosMemory.h"
#include "platform/sim/SimDosProcess.h"
#include "platform/sim/SimErrors.h"
#include "platform/sim/SimFaults.h"
#include "platform/sim/SimMemory.h"
#include "platform/sim/SimPci.h"
#include "platform/sim/SimPorts.h"
#include "platform/sim/SimSmm.h"

class SimMachine final : public SimBus {
public:
    static SimMachine& Get();
    ~SimMachine();
    SimMachine(const SimMachine&) = delete;
    SimMachine& operator=(const SimMachine&) = delete;
    // Everything back to a fresh machine: every component's Reset(), the
    // heap's counters, the BIOS data area zeroed.
    void Reset();

    // ---- physical memory (Peek/Poke from SimBus) ----
    void LoadBlob(uint32_t address, const std::vector<uint8_t>& blob) { PokeBytes(address, blob.data(), blob.size()); }
    // false when the file cannot be read.
    bool LoadFile(uint32_t address, const std::filesystem::path& file);

    // ---- processor state ----
    void SetProtectedMode(bool on) { cpu_.SetProtectedMode(on); }  // CpuInProtectedMode
    bool A20Enabled() const { return ports_.A20Enabled(); }
    bool FlatFsLoaded() const { return cpu_.FlatFsLoaded(); }
    // The descriptor table (and pseudo-descriptor) last handed to CpuLoadFlatFs.
    const std::vector<uint8_t>& LoadedGdt() const { return cpu_.LoadedGdt(); }
    const std::array<uint8_t, 6>& LoadedPseudoDescriptor() const { return cpu_.LoadedPseudoDescriptor(); }
    uint32_t FlatFsLoadCount() const { return cpu_.FlatFsLoadCount(); }
    const std::vector<SimFlatRead>& FlatReads() const { return cpu_.FlatReads(); }
    void RecordFlatReads(bool on) { cpu_.RecordFlatReads(on); }  // default on
    void ClearFlatReads() { cpu_.ClearFlatReads(); }
    // The CRC-32C instruction (CpuHasCrc32c); on when the host has it.
    void SetCrc32c(bool on) { cpu_.SetCrc32c(on); }
    bool HasCrc32c() const { return cpu_.HasCrc32c(); }

    // ---- ports ----
    void SetPortHandler(uint16_t port, SimPortHandler handler) { ports_.SetHandler(port, std::move(handler)); }
    void SetColourAdapter(bool present) { ports_.SetColourAdapter(present); }
    const std::vector<SimPortAccess>& PortAccesses() const { return ports_.Accesses(); }
    void ClearPortAccesses() { ports_.ClearAccesses(); }

    // ---- PCI ----
    SimPci::Space& AddPciFunction(uint8_t bus, uint8_t device, uint8_t function) {
        return pci_.AddFunction(bus, device, function);
    }
    void AddPciDevice(uint8_t bus, uint8_t device, uint8_t function, uint32_t idDword, uint32_t classDword = 0) {
        pci_.AddDevice(bus, device, function, idDword, classDword);
    }
    void SetPciConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint32_t value) {
        pci_.SetConfigDword(bus, device, function, reg, value);
    }
    uint32_t PciConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) const {
        return pci_.ConfigDword(bus, device, function, reg);
    }
    void RemovePciFunction(uint8_t bus, uint8_t device, uint8_t function) {
        pci_.RemoveFunction(bus, device, function);
    }
    void SetEcamWindow(uint32_t base, uint16_t busCount = 256) { pci_.SetEcamWindow(base, busCount); }
    uint32_t EcamWindow() const { return pci_.EcamWindow(); }

    // ---- MSRs ----
    void SetMsr(uint32_t msr, uint64_t value) { cpu_.SetMsr(msr, value); }
    bool HasMsr(uint32_t msr) const { return cpu_.HasMsr(msr); }
    uint64_t Msr(uint32_t msr) const { return cpu_.Msr(msr); }
    const std::vector<SimMsrAccess>& MsrAccesses() const { return cpu_.MsrAccesses(); }

    // ---- SMM variable service ----
    void SetSmiPort(uint16_t port) { smm_.SetSmiPort(port); }
    uint16_t SmiPort() const { return smm_.SmiPort(); }
    void SetSmmPresent(bool present) { smm_.SetPresent(present); }
    // The status the service writes on its next unanswered call, in turn.
    void QueueSmiStatus(uint32_t status) { smm_.QueueStatus(status); }
    // The same with an error code in bits 8-15 (0: success).
    void QueueSmiError(uint8_t code) { QueueSmiStatus((uint32_t)code << 8); }
    // The SMI taken this many polls of the status field after the port
    // write (0: at once; SimSmm::kSmiAfterTheWait: after the wait).
    void SetSmiLateness(uint32_t polls) { smm_.SetLateness(polls); }
    const std::vector<SimSmiCall>& SmiCalls() const { return smm_.Calls(); }
    const std::vector<SimVariable>& Variables() const { return smm_.Variables(); }
    const SimVariable* FindVariable(const std::string& nameAscii, const std::array<uint8_t, 16>* guid = nullptr) const {
        return smm_.FindVariable(nameAscii, guid);
    }

    // ---- DOS ----
    // Maps a drive letter (A-Z, either case) to a host directory. The first
    // mapped drive becomes the current drive.
    void MapDrive(char letter, const std::filesystem::path& dir) { files_.MapDrive(letter, dir); }
    void SetCurrentDrive(char letter) { files_.SetCurrentDrive(letter); }
    char CurrentDrive() const { return files_.CurrentDrive(); }
    // dir: a DOS directory path on that drive without the drive letter, e.g.
    // "\\TOOLS"; the host directory must exist.
    void SetCurrentDirectory(char letter, const std::string& dir) { files_.SetCurrentDirectory(letter, dir); }
    // The host path a DOS path resolves to (existing entries matched without
    // regard to case, missing ones upper-cased); empty when it does not resolve.
    std::filesystem::path HostPath(const std::string& dosPath) const { return files_.HostPath(dosPath); }
    void SetFreeSpace(char letter, uint64_t bytes) { files_.SetFreeSpace(letter, bytes); }
    // The DOS attributes of an existing file (kept across renames).
    void SetAttributes(const std::string& dosPath, uint16_t attributes) { files_.SetAttributes(dosPath, attributes); }
    uint64_t FreeSpace(char letter) const { return files_.FreeSpace(letter); }
    void SetStdoutRedirected(bool redirected) { console_.SetStdoutRedirected(redirected); }
    bool StdoutRedirected() const { return console_.StdoutRedirected(); }
    // Handle 1 is on CON for a while (DosStdoutToConsole).
    bool StdoutOnConsole() const { return console_.StdoutOnConsole(); }
    const std::string& StdoutText() const { return console_.StdoutText(); }
    void ClearStdout() { console_.ClearStdout(); }
    void PushKeys(const std::string& keys) { console_.PushKeys(keys); }
    size_t KeysLeft() const { return console_.KeysLeft(); }
    void SetCommandProcessor(bool present) { process_.SetCommandProcessor(present); }  // false: DosRunCommand fails
    const std::vector<std::string>& Commands() const { return process_.Commands(); }
    bool PauseRan() const { return process_.PauseRuns() != 0; }
    bool CriticalErrorHandlerInstalled() const { return process_.CriticalErrorHandlerInstalled(); }
    void SetTickStep(uint32_t step) { bios_.SetTickStep(step); }
    // Called at every counted file operation, before it runs: a test can
    // look at the screen while the program works.
    void OnFileOp(std::function<void(SimFileOp)> observer) { faults_.OnFileOp(std::move(observer)); }
    // Ctrl-C / Ctrl-Break: the program's int 23h handler, as installed now,
    // and how often it was installed since Reset().
    bool BreakHandlerInstalled() const { return process_.BreakHandlerInstalled(); }
    uint32_t BreakHandlerInstalls() const { return process_.BreakHandlerInstalls(); }
    // Every BiosWriteDataWord, as (offset, value).
    const std::vector<std::pair<uint16_t, uint16_t>>& BdaWrites() const { return bios_.DataWrites(); }
    uint32_t OpenFileCount() const { return files_.OpenCount(); }  // handles 5 and up still open
    // DOS memory: the paragraphs DosAllocateMemory can give in all (default
    // kDefaultDosMemory); 0 gives none.
    void SetDosMemory(uint32_t paragraphs) { dosMemory_.SetParagraphs(paragraphs); }
    uint32_t DosMemoryInUse() const { return dosMemory_.InUse(); }  // paragraphs in live blocks
    uint32_t DosMemoryPeak() const { return dosMemory_.Peak(); }    // since Reset()
    size_t DosBlockCount() const { return dosMemory_.BlockCount(); }
    bool InDosBlock(uintptr_t at) const { return dosMemory_.Holds(at); }  // the byte at at lies in a live block
    static constexpr uint32_t kDefaultDosMemory = SimDosMemory::kDefaultParagraphs;

    // ---- screen ----
    void FillScreen(uint8_t attribute, char ch = ' ') { console_.FillScreen(attribute, ch); }
    uint16_t Cell(uint8_t row, uint8_t column) const { return console_.Cell(row, column); }
    std::string ScreenRowText(uint8_t row) const { return console_.ScreenRowText(row); }
    uint8_t CursorRow() const { return console_.CursorRow(); }
    uint8_t CursorColumn() const { return console_.CursorColumn(); }
    uint16_t CursorShape() const { return console_.CursorShape(); }

    // ---- fault injection ----
    uint32_t FileOpCount(SimFileOp op = SimFileOp::Any) const { return faults_.Counted(op); }
    // The kind of every counted file operation since Reset(), in order: entry
    // n - 1 is the operation that a fault of kind Any and number n hits.
    const std::vector<SimFileOp>& FileOpLog() const { return faults_.Log(); }
    // The nth (1-based) operation of kind op, counted from Reset(), fails.
    void InjectFileFault(SimFileOp op, uint32_t nth, SimFaultKind kind = SimFaultKind::Fail, uint8_t ah = 0) {
        faults_.Inject(op, nth, kind, ah);
    }
    // The user presses Ctrl-C during the nth file operation (counted in
    // total, 1-based): the program's int 23h handler notes it and the
    // operation goes on; without a handler BreakWithoutHandler is recorded.
    void InjectBreak(uint32_t nth) { faults_.InjectBreak(nth); }
    void ArmHeap(bool armed);
    bool HeapArmed() const;
    uint32_t AllocCount() const;          // armed allocations since Reset()
    void InjectAllocFault(uint32_t nth);  // 1-based; 0 clears
    // Armed allocations of more than bytes fail, as on a heap whose largest
    // free piece is that big; 0 (the default after Reset) clears.
    void SetHeapLargest(size_t bytes);
    uint64_t HeapPeakBytes() const;  // peak of live armed allocations since Reset()

    // ---- errors the machine recorded ----
    const std::vector<SimError>& Errors() const { return errors_.All(); }
    bool HasError(SimErrorKind kind) const { return errors_.Has(kind); }

    // ---- a program's start and end (app/sim/SimRunner.cpp runs one) ----
    // What DOS sets up before the program's main: the command tail for args
    // (a blank before each), full at 126 characters or more, and the
    // program's int 24h handler, which the DOS start-up installs.
    void StartProgram(const std::vector<std::string>& args);
    // DOS ends the program after an Abort: its files are closed where they
    // stand, the vectors in its PSP put back.
    void EndAbortedProgram();
    uint32_t PauseRuns() const { return process_.PauseRuns(); }
    void TruncateStdout(size_t size) { console_.TruncateStdout(size); }
    bool CommandTailFull() const { return process_.CommandTailFull(); }

    // ---- the core's operations ----
    // The seam functions of seam/Cpu.h, seam/DosServices.h and
    // seam/Screen.h forward here one to one; tests may call them too
    // (they are recorded and counted like the core's calls).
    uint32_t PortIn(uint16_t port, uint8_t size);
    void PortOut(uint16_t port, uint8_t size, uint32_t value);
    void ReadMsr(uint32_t msr, uint32_t esi, uint32_t edi, uint32_t* eax, uint32_t* edx) {
        cpu_.ReadMsr(msr, esi, edi, eax, edx, errors_);
    }
    void WriteMsr(uint32_t msr, uint32_t esi, uint32_t edi, uint32_t eax, uint32_t edx) {
        cpu_.WriteMsr(msr, esi, edi, eax, edx);
    }
    void LoadFlatFs(const uint8_t* pseudoDescriptor);
    uint8_t FlatRead8(uint32_t address);
    uint32_t FlatRead32(uint32_t address);
    // count bytes from address, each as FlatRead8 reads it.
    void FlatReadBlock(uint32_t address, uint8_t* out, uint16_t count);
    bool InProtectedMode() const { return cpu_.InProtectedMode(); }
    void SmiWrite(uint32_t ebx, uint32_t esi, uint16_t dx, uint16_t ax, const void* status);
    uint32_t MapObject(const void* object, uint32_t size) { return memory_.Map(object, size, errors_); }
    size_t MappingCount() const { return memory_.MappingCount(); }

    using OpenMode = SimDosFiles::OpenMode;
    int16_t DosOpen(const char* path, OpenMode mode);
    int32_t DosReadWrite(int16_t handle, void* buffer, uint16_t count, bool write);
    uint32_t DosSeekHandle(int16_t handle, int32_t offset, uint8_t from);
    bool DosCloseHandle(int16_t handle);
    bool DosDeletePath(const char* path);
    bool DosRenamePath(const char* from, const char* to);
    bool DosAttributesOf(const char* path, uint16_t* attributes);
    bool DosFindFilesOf(const char* pattern, void (*found)(const char* name, void* context), void* context);
    bool DosDeviceInfoOf(int16_t handle, uint16_t* info);
    bool DosFreeSpaceOf(uint8_t drive, uint32_t* freeBytes) { return files_.FreeSpaceOf(drive, freeBytes); }
    bool DosTrueNameOf(const char* path, char* out) { return files_.TrueName(path, out); }
    void DosCriticalErrorHandler() { process_.InstallCriticalErrorHandler(); }
    uint16_t IgnoredErrorCount() const { return process_.IgnoredErrorCount(); }
    void InstallBreakHandler() { process_.InstallBreakHandler(); }
    void RestoreBreakHandler() { process_.RestoreBreakHandler(); }
    bool BreakNote() const { return process_.BreakNote(); }
    bool DosCommand(const char* command);
    bool StdoutToConsole();
    void StdoutBack() { console_.SetStdoutOnConsole(false); }
    bool DosAllocate(uint16_t paragraphs, uintptr_t* block, uint16_t* largest) {
        return dosMemory_.Allocate(paragraphs, block, largest);
    }
    bool DosFree(uintptr_t block) { return dosMemory_.Free(block, errors_); }
    // The host bytes of a far range: null (and FarOutOfBlock recorded) when
    // it starts inside a DOS block and runs past the block's end.
    uint8_t* FarBytes(uintptr_t at, uint32_t count) { return dosMemory_.FarBytes(at, count, errors_); }
    void BiosDataWord(uint16_t offset, uint16_t value) { bios_.WriteDataWord(offset, value, *this); }
    uint32_t BiosTicks() { return bios_.TickCount(*this); }
    [[noreturn]] void ResetEntry();

    uint16_t ReadCell(uint8_t row, uint8_t column) { return console_.ReadCell(row, column, errors_); }
    void WriteCell(uint8_t row, uint8_t column, uint16_t cell) { console_.WriteCell(row, column, cell, errors_); }
    void GetCursor(uint8_t* row, uint8_t* column) const {
        *row = console_.CursorRow();
        *column = console_.CursorColumn();
    }
    void SetCursor(uint8_t row, uint8_t column) { console_.SetCursor(row, column, errors_); }
    uint16_t GetCursorShape() const { return console_.CursorShape(); }
    void SetCursorShape(uint16_t shape) { console_.SetCursorShape(shape); }

    void RecordError(SimErrorKind kind, std::string text) { errors_.Record(kind, std::move(text)); }

private:
    SimMachine();

    // The bus: a mapping, the PCI window, the pages.
    uint8_t ReadByte(uint32_t address) const override;
    void ReadBytes(uint32_t address, uint8_t* out, size_t count) const override;
    void WriteByte(uint32_t address, uint8_t value) override;
    bool ExtendedCf8() const;
    // Counts the operation (Ctrl-C may come during it); returns the fault
    // that hits it, if any.
    const SimFileFault* CountFileOp(SimFileOp op);
    // A handle that is not open records BadHandle for the call named.
    bool CheckHandle(int16_t handle, const char* call);

    SimMemory memory_;
    SimCpu cpu_;
    SimPorts ports_;
    SimPci pci_;
    SimSmm smm_;
    SimConsole console_;
    SimDosFiles files_;
    SimDosMemory dosMemory_;
    SimDosProcess process_;
    SimBios bios_;
    SimFaults faults_;
    SimErrorLog errors_;
};

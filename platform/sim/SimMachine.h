// The simulated PC behind platform/cpu.h, platform/dos_services.h and
// platform/screen.h in the host build. One machine per process
// (SimMachine::Get()); every test calls Reset() first (SimFixture does).
//
// The machine's hardware is made of components, each with its own rules in
// its header: SimMemory (RAM and PhysAddrOf's mappings), SimCpu (mode, flat
// addressing, MSRs), SimPorts and SimPci (I/O ports, PCI configuration
// space), SimSmm (the SMM variable service), SimConsole (screen, standard
// output, keys) and SimErrorLog (what the machine recorded against the
// program). SimMachine keeps the interface tests use, routes between the
// components and holds DOS:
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
// DOS: drives map to host directories (MapDrive). Paths: an optional drive
// letter and colon, then components separated by '\' (or '/'); a path
// without a leading separator is relative to the drive's current directory;
// "." is dropped, ".." goes up one level (above the root is an error).
// A component's trailing dots and blanks are dropped, as DOS drops them when
// it looks a name up ("DOSROM." is DOSROM), except by TRUENAME, which keeps
// them. Components are upper-cased and matched against the host directory entries
// without regard to case; a new file is created under its upper-case name.
// No 8.3 limit is imposed. Handles 0-4 are the standard devices (1 is
// standard output, captured in StdoutText(); 2 is drawn on the screen and
// not captured; reading 0 gives no bytes); files get handles 5-19 (15 open
// files at most). A write of 0 bytes truncates the file at the current
// position, as DOS does. DosCreateNew fails on an existing file. A rename
// stays on one drive, takes a file (not a directory) that is not open, and
// fails when the new name exists. Attributes: a directory reports 0x10, a
// file what SetAttributes gave it (0x20 by default); a read-only file
// (bit 0) cannot be truncated, deleted or renamed (stricter than some DOSes,
// which rename it). Writes stop at the drive's free space (a short
// write). Device information: handles 0-4 report 0x80D3 (character device),
// except handle 1 while standard output is redirected, which reports a file
// (the drive number, bit 7 clear); files report their drive number.
// Character devices: a last component named CON, NUL, AUX, PRN, CLOCK$,
// COM1-COM4 or LPT1-LPT3, with or without an extension (NUL.ROM), in a
// directory that exists (C:\SUB\NUL), opens or creates the device, not a
// file; its device information has bit 7 set, a seek answers 0, writes take
// every byte, a read of NUL gives none, and a read of any other device,
// which on DOS waits for input or never comes to an end, records
// kDeviceRead and gives none. A device cannot be deleted.
// DosRunCommand("pause") writes "Press any key to continue . . ." and CR LF
// to standard output and consumes one key (no key left records kNoKeyForPause
// and goes on); any other command records itself and writes "Bad command or
// file name" and CR LF. DOS memory (int 21h AH=48h/49h): a pool of
// SetDosMemory paragraphs, counted without fragments; a request larger than
// what is left fails with the rest as the largest block. A block's bytes are
// host memory filled with 0xF6 (DOS does not clear what it gives); far
// accesses that start inside a block and run past its end, and a free of
// anything but a live block, are recorded errors and transfer nothing. DOS
// takes back what a program left allocated at its exit; so does Reset().
//
// The reset entry: JumpToResetEntry throws SimReboot; Run() catches it. The
// host core is built with exceptions enabled for this one purpose.
//
// Fault injection: file operations on handles 5 and up and on paths (open,
// create, read, write, seek, close, delete, rename, attribute query) are
// counted, in total and per
// kind, from Reset(). InjectFileFault makes the nth one (1-based, counted in
// total or within one kind) fail, or for read and write transfer only half
// the bytes (kShort). A failed close still releases the handle. Heap
// allocations of the core (plain operator new / new[], replaced in
// platform/sim/) are counted while the heap is armed (Run() arms it for the
// time of SetzruMain; ArmHeap() for tests that call the core directly);
// InjectAllocFault(n) makes the nth armed allocation return null;
// InjectBreak(n) presses Ctrl-C during the nth file operation. A fault of
// kind kCriticalError with an AH makes the nth read or write meet a disk
// error: the program's int 24h answer decides, as DOS has it: Fail fails the
// call where AH allows it (bit 3), and turns into Abort where not; Ignore,
// where allowed (bit 5), reports the call done while a write stores 0xF6
// bytes and a read delivers them, and turns into Fail where not; Abort ends
// the program (SimAbort): its files are closed where they stand, its
// vectors put back, what it had buffered for standard output is lost. The sim's
// own allocations, made inside its functions, are never counted.
#pragma once

#include <stdint.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/CriticalError.h"
#include "platform/sim/SimBus.h"
#include "platform/sim/SimConsole.h"
#include "platform/sim/SimCpu.h"
#include "platform/sim/SimErrors.h"
#include "platform/sim/SimMemory.h"
#include "platform/sim/SimPci.h"
#include "platform/sim/SimPorts.h"
#include "platform/sim/SimSmm.h"

enum class SimFileOp : uint8_t { kOpen, kCreate, kRead, kWrite, kSeek, kClose, kDelete, kRename, kAttributes, kAny };
// kCriticalError: DOS meets a disk error and calls the program's int 24h
// handler with the fault's AH (reads and writes; on any other operation the
// fault is a plain failure, as kFail).
enum class SimFaultKind : uint8_t { kFail, kShort, kCriticalError };

// Thrown when DOS ends the program after a critical error (the handler
// answered Abort, or an answer DOS does not allow turned into Abort);
// caught by SimMachine::Run.
struct SimAbort {};

class SimMachine;

struct SimRunResult {
    bool rebooted = false;      // the run ended through the reset entry
    bool aborted = false;       // DOS ended the program after a critical error
    bool fastReset = false;     // ... through port 0x92 bit 0 instead
    int exitCode = -1;          // SetzruMain's result; -1 when rebooted
    std::string stdoutText;     // everything written to handle 1 during the run
    bool pauseRan = false;      // "pause" was run during the run
    uint16_t warmBootFlag = 0;  // the BIOS data area word at 0x472 at the end
    const SimMachine* machine = nullptr;  // the recordings
};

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
    void RemovePciFunction(uint8_t bus, uint8_t device, uint8_t function) { pci_.RemoveFunction(bus, device, function); }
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
    const std::vector<SimSmiCall>& SmiCalls() const { return smm_.Calls(); }
    const std::vector<SimVariable>& Variables() const { return smm_.Variables(); }
    const SimVariable* FindVariable(const std::string& nameAscii, const std::array<uint8_t, 16>* guid = nullptr) const {
        return smm_.FindVariable(nameAscii, guid);
    }

    // ---- DOS ----
    // Maps a drive letter (A-Z, either case) to a host directory. The first
    // mapped drive becomes the current drive.
    void MapDrive(char letter, const std::filesystem::path& dir);
    void SetCurrentDrive(char letter);
    char CurrentDrive() const { return currentDrive_; }
    // dir: a DOS directory path on that drive without the drive letter, e.g.
    // "\\TOOLS"; the host directory must exist.
    void SetCurrentDirectory(char letter, const std::string& dir);
    // The host path a DOS path resolves to (existing entries matched without
    // regard to case, missing ones upper-cased); empty when it does not resolve.
    std::filesystem::path HostPath(const std::string& dosPath) const;
    void SetFreeSpace(char letter, uint64_t bytes);
    // The DOS attributes of an existing file (kept across renames).
    void SetAttributes(const std::string& dosPath, uint16_t attributes);
    uint64_t FreeSpace(char letter) const;
    void SetStdoutRedirected(bool redirected) { console_.SetStdoutRedirected(redirected); }
    bool StdoutRedirected() const { return console_.StdoutRedirected(); }
    const std::string& StdoutText() const { return console_.StdoutText(); }
    void ClearStdout() { console_.ClearStdout(); }
    void PushKeys(const std::string& keys) { console_.PushKeys(keys); }
    size_t KeysLeft() const { return console_.KeysLeft(); }
    void SetCommandProcessor(bool present) { commandProcessor_ = present; }  // false: DosRunCommand fails
    const std::vector<std::string>& Commands() const { return commands_; }
    bool PauseRan() const { return pauseRuns_ != 0; }
    bool CriticalErrorHandlerInstalled() const { return criticalHandler_; }
    // The BIOS tick count (0040:006C, physical 0x46C) moves on by step at
    // every BiosTickCount after it is read; default 0, a clock that stands.
    void SetTickStep(uint32_t step) { tickStep_ = step; }
    // Called at every counted file operation, before it runs: a test can
    // look at the screen while the program works.
    void OnFileOp(std::function<void(SimFileOp)> observer) { fileOpObserver_ = std::move(observer); }
    // Ctrl-C / Ctrl-Break: the program's int 23h handler, as installed now,
    // and how often it was installed since Reset().
    bool BreakHandlerInstalled() const { return breakHandler_; }
    uint32_t BreakHandlerInstalls() const { return breakHandlerInstalls_; }
    // Every BiosWriteDataWord, as (offset, value).
    const std::vector<std::pair<uint16_t, uint16_t>>& BdaWrites() const { return bdaWrites_; }
    uint32_t OpenFileCount() const;  // handles 5 and up still open
    // DOS memory: the paragraphs DosAllocateMemory can give in all (default
    // kDefaultDosMemory); 0 gives none.
    void SetDosMemory(uint32_t paragraphs) { dosMemoryParagraphs_ = paragraphs; }
    uint32_t DosMemoryInUse() const;       // paragraphs in live blocks
    uint32_t DosMemoryPeak() const { return dosMemoryPeak_; }  // since Reset()
    size_t DosBlockCount() const { return dosBlocks_.size(); }
    static constexpr uint32_t kDefaultDosMemory = 0x8000;  // 512 KiB

    // ---- screen ----
    void FillScreen(uint8_t attribute, char ch = ' ') { console_.FillScreen(attribute, ch); }
    uint16_t Cell(uint8_t row, uint8_t column) const { return console_.Cell(row, column); }
    std::string ScreenRowText(uint8_t row) const { return console_.ScreenRowText(row); }
    uint8_t CursorRow() const { return console_.CursorRow(); }
    uint8_t CursorColumn() const { return console_.CursorColumn(); }
    uint16_t CursorShape() const { return console_.CursorShape(); }

    // ---- fault injection ----
    uint32_t FileOpCount(SimFileOp op = SimFileOp::kAny) const;
    // The kind of every counted file operation since Reset(), in order: entry
    // n - 1 is the operation that a fault of kind kAny and number n hits.
    const std::vector<SimFileOp>& FileOpLog() const { return fileOpLog_; }
    // The nth (1-based) operation of kind op, counted from Reset(), fails.
    void InjectFileFault(SimFileOp op, uint32_t nth, SimFaultKind kind = SimFaultKind::kFail, uint8_t ah = 0);
    // The user presses Ctrl-C during the nth file operation (counted in
    // total, 1-based): the program's int 23h handler notes it and the
    // operation goes on; without a handler kBreakWithoutHandler is recorded.
    void InjectBreak(uint32_t nth) { breakAt_ = nth; }
    void ArmHeap(bool armed);
    bool HeapArmed() const;
    uint32_t AllocCount() const;       // armed allocations since Reset()
    void InjectAllocFault(uint32_t nth);  // 1-based; 0 clears
    // Armed allocations of more than bytes fail, as on a heap whose largest
    // free piece is that big; 0 (the default after Reset) clears.
    void SetHeapLargest(size_t bytes);
    uint64_t HeapPeakBytes() const;    // peak of live armed allocations since Reset()

    // ---- errors the machine recorded ----
    const std::vector<SimError>& Errors() const { return errors_.All(); }
    bool HasError(SimErrorKind kind) const { return errors_.Has(kind); }

    // ---- the runner ----
    // Runs SetzruMain with args (args[0] the program path, e.g.
    // "C:\\SETZRU.EXE") with the heap armed, then flushes standard output
    // (FlushStandardOutput) on either ending; a SimReboot ends the run as
    // "rebooted". The machine is not reset before or after: set it up first,
    // read its recordings afterwards.
    // The arguments reach SetzruMain whole; the command tail DOS would pass
    // for them (a blank before each) counts as full (DosCommandTailFull)
    // when it has 126 characters or more.
    SimRunResult Run(const std::vector<std::string>& args);
    bool CommandTailFull() const { return commandTailFull_; }

    // ---- the core's operations ----
    // The seam functions of platform/cpu.h, platform/dos_services.h and
    // platform/screen.h forward here one to one; tests may call them too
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
    bool InProtectedMode() const { return cpu_.InProtectedMode(); }
    void SmiWrite(uint32_t ebx, uint32_t esi, uint16_t dx, uint16_t ax);
    uint32_t MapObject(const void* object, uint32_t size) { return memory_.Map(object, size, errors_); }
    size_t MappingCount() const { return memory_.MappingCount(); }

    enum class OpenMode : uint8_t { kRead, kCreate, kCreateNew };
    int16_t DosOpen(const char* path, OpenMode mode);
    int32_t DosReadWrite(int16_t handle, void* buffer, uint16_t count, bool write);
    uint32_t DosSeekHandle(int16_t handle, int32_t offset, uint8_t from);
    bool DosCloseHandle(int16_t handle);
    bool DosDeletePath(const char* path);
    bool DosRenamePath(const char* from, const char* to);
    bool DosAttributesOf(const char* path, uint16_t* attributes);
    bool DosDeviceInfoOf(int16_t handle, uint16_t* info);
    bool DosFreeSpaceOf(uint8_t drive, uint32_t* freeBytes);
    bool DosTrueNameOf(const char* path, char* out);
    void DosCriticalErrorHandler() { criticalHandler_ = true; }
    uint16_t IgnoredErrorCount() const { return ignoredErrors_; }
    void InstallBreakHandler() {
        breakHandler_ = true;
        breakNote_ = false;
        ++breakHandlerInstalls_;
    }
    void RestoreBreakHandler() { breakHandler_ = false; }
    bool BreakNote() const { return breakNote_; }
    bool DosCommand(const char* command);
    bool DosAllocate(uint16_t paragraphs, uintptr_t* block, uint16_t* largest);
    bool DosFree(uintptr_t block);
    // The host bytes of a far range: null (and kFarOutOfBlock recorded) when
    // it starts inside a DOS block and runs past the block's end.
    uint8_t* FarBytes(uintptr_t at, uint32_t count);
    void BiosDataWord(uint16_t offset, uint16_t value);
    uint32_t BiosTicks();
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
    void WriteByte(uint32_t address, uint8_t value) override;
    bool ExtendedCf8() const;

    struct Drive {
        std::filesystem::path root;
        std::vector<std::string> currentDir;  // upper-case components
        uint64_t freeBytes;
    };
    struct OpenFile {
        std::FILE* file = nullptr;
        char drive = 0;
        bool writable = false;
        bool written = false;
        uint64_t position = 0;
        std::filesystem::path host;
        uint16_t deviceInfo = 0;  // a character device (bit 7 set) instead of a file
        std::string deviceName;
    };
    struct FileFault {
        SimFileOp op;
        uint32_t nth;
        SimFaultKind kind;
        uint8_t ah;  // kCriticalError: what DOS passes the handler
    };
    // A DOS path taken apart: drive letter and upper-case components.
    struct DosPath {
        char drive = 0;
        std::vector<std::string> components;
    };

    // keepTrailingDots: as TRUENAME reports a name ("DOSROM." stays so);
    // otherwise as DOS opens it (trailing dots and blanks dropped).
    bool ParseDosPath(const char* path, DosPath* out, bool keepTrailingDots = false) const;
    std::filesystem::path Resolve(const DosPath& path, bool createLast) const;
    // Counts the operation; returns the fault that hits it, if any.
    const FileFault* CountFileOp(SimFileOp op);
    // A critical error with ah: asks the program's handler (by
    // CriticalErrorAnswer) and returns what DOS does then, Fail or Ignore;
    // throws SimAbort when DOS ends the program.
    CriticalErrorAction CriticalError(uint8_t ah);
    void CloseAllFiles();

    SimMemory memory_;
    SimCpu cpu_;
    SimPorts ports_;
    SimPci pci_;
    SimSmm smm_;
    SimConsole console_;
    SimErrorLog errors_;

    std::map<char, Drive> drives_;
    char currentDrive_ = 0;
    std::vector<std::unique_ptr<OpenFile>> files_;  // index = handle
    uint32_t fileOps_[(size_t)SimFileOp::kAny + 1] = {};
    std::map<std::filesystem::path, uint16_t> attributes_;  // by host path; absent: 0x20
    std::vector<SimFileOp> fileOpLog_;
    std::vector<FileFault> fileFaults_;

    bool commandProcessor_ = true;
    std::vector<std::string> commands_;
    uint32_t pauseRuns_ = 0;
    bool commandTailFull_ = false;
    bool criticalHandler_ = false;
    bool breakHandler_ = false;
    bool breakNote_ = false;
    uint32_t breakHandlerInstalls_ = 0;
    uint32_t breakAt_ = 0;
    std::vector<std::pair<uint16_t, uint16_t>> bdaWrites_;

    // DOS memory blocks by host address; their size in paragraphs.
    struct DosBlock {
        std::unique_ptr<uint8_t[]> bytes;
        uint32_t paragraphs;
    };
    std::map<uintptr_t, DosBlock> dosBlocks_;
    uint32_t dosMemoryParagraphs_ = kDefaultDosMemory;
    uint32_t dosMemoryPeak_ = 0;
    uint32_t tickStep_ = 0;
    uint16_t ignoredErrors_ = 0;  // Ignore answers since Reset()
    std::function<void(SimFileOp)> fileOpObserver_;
};

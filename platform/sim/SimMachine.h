// The simulated PC behind platform/cpu.h, platform/dos_services.h and
// platform/screen.h in the host build. One machine per process
// (SimMachine::Get()); every test calls Reset() first (SimFixture does).
//
// What the machine holds, and the rules it keeps:
//
// Physical memory: a sparse 4 GiB space of 4 KiB pages, allocated on first
// write. A read of a page that was never written returns 0xFF (all ones, as
// an empty bus delivers). Reset() zeroes the BIOS data area 0x400-0x4FF.
// Reads are served, in this order, by: a PhysAddrOf mapping, the
// memory-mapped PCI configuration window, the pages. Poke/Peek go the same
// way and are never recorded; FlatReadByte/FlatReadDword are the core's
// reads and are recorded (FlatReads()).
//
// Flat reads are refused until the core has opened flat addressing:
// CpuLoadFlatFs must have been handed a pseudo-descriptor whose base (a
// physical address, normally from PhysAddrOf) holds a table whose entry 0x10
// is a present, writable data segment with base 0 and a 4 GB limit, and A20
// (port 0x92 bit 1) must be on. A refused read returns all ones and records
// SimErrorKind::kFlatReadRefused. CpuLoadFlatFs while the machine is set to
// protected mode (SetProtectedMode) records kModeSwitchInV86 and opens
// nothing.
//
// PhysAddrOf(object, size): maps [object, object + size) at a fresh,
// paragraph-aligned address in conventional memory (from 0x10000 up); reads
// and writes there reach the host bytes themselves. A range that lies inside
// an existing mapping gets the address within that mapping, so the same
// object always has the same address while mapped. Lifetime: every mapping is
// dropped on Reset(), after CpuLoadFlatFs has read its table and when an SMI
// completes; the core must therefore ask again for each call it hands
// addresses to (which it does: one attempt builds its block afresh).
//
// Ports: handlers per port (SetPortHandler) take precedence over the built-in
// devices; every access is recorded (PortAccesses()). Built in:
//   0x92         System Control Port A: bit 1 is A20; writing bit 0 set is
//                the fast reset and ends the run like JumpToResetEntry.
//   0x3DA        colour adapter status: toggles bits 0 and 3 on each read;
//                0xFF when SetColourAdapter(false).
//   0xCF8        PCI mechanism #1 address latch (doubleword accesses).
//   0xCFC-0xCFF  PCI data: with bit 31 of the latch clear, reads return all
//                ones and writes are dropped. Register = latch bits 7-2, plus
//                bits 11-8 from latch bits 27-24 only while MSR 0xC001001F
//                bit 46 is set, plus (port - 0xCFC). Functions that were not
//                added read all ones.
//   SMI port     (SetSmiPort, default 0xB2) the SMM variable service below.
// Other ports read all ones; writes are recorded and dropped.
//
// PCI window: SetEcamWindow(base) places the memory-mapped configuration
// space of the same functions at base + bus<<20 + dev<<15 + fn<<12 + reg.
//
// MSRs: a map of 64-bit values. CpuReadMsr/CpuWriteMsr record every access
// with the ESI/EDI values they were given (MsrAccesses()); reading an MSR
// that was never set records kUnknownMsr and returns 0.
//
// SMM variable service: CpuSmiWrite(ebx, esi, dx, ax) with dx the SMI port,
// AL 0xEF and AH 0x03 reads the 80-byte block at EBX from simulated memory
// (GUID at 0, name address at 16, attributes at 20, data size at 24, data
// address at 28, command/status at 32, self address at 36), reads the
// UCS-2 name and the data at their physical addresses and stores the
// variable, then writes its status to block + 32. The status comes from the
// queued answers in turn (QueueSmiStatus / QueueSmiError); once they are used
// up, every call succeeds with status 0. A status whose bits 8-15 are not
// zero stores nothing. A name without a terminating zero within 1024 code
// units, or a data size above 64 KiB, is answered with error 0x02 (invalid
// parameter) and stores nothing. With SetSmmPresent(false) nothing answers
// and the block keeps what the program wrote. Every SMI write (to any port)
// is recorded (SmiCalls()); every stored variable is kept (Variables()).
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
// Standard output: bytes written to handle 1 are captured. Unless
// redirected, they are also drawn on the screen as the BIOS teletype does
// (CR, LF, BS, BEL; the attribute of a cell is kept; the screen scrolls with
// attribute 0x07).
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
#include "platform/screen.h"

// Thrown by JumpToResetEntry (and the fast reset of port 0x92); caught by
// SimMachine::Run.
struct SimReboot {
    bool fastReset = false;  // through port 0x92 bit 0, not the reset entry
};

enum class SimErrorKind : uint8_t {
    kFlatReadRefused,      // FlatRead before flat addressing or with A20 off
    kBadDescriptorTable,   // CpuLoadFlatFs handed a table without a 4 GB data segment at 0x10
    kModeSwitchInV86,      // CpuLoadFlatFs while the processor is in protected mode
    kUnknownMsr,           // RDMSR of an MSR that was never set
    kNoKeyForPause,        // "pause" ran with the key queue empty
    kScreenOutOfRange,     // a cell or cursor position outside 80x25
    kConventionalMemoryFull,  // PhysAddrOf ran past 0xA0000
    kBadHandle,            // a DOS call with a handle that is not open
    kRenameOfOpenFile,     // DosRename of a file that is open (DOS leaves that undefined)
    kBreakWithoutHandler,  // a Ctrl-C came with no int 23h handler of the program: DOS would end it there
    kCriticalErrorPrompt,  // a critical error with no int 24h handler of the program: DOS would prompt
    kCriticalErrorRetry,   // the handler answered Retry to a lasting error: DOS would repeat it for ever
    kFarOutOfBlock,        // a far access that starts inside a DOS memory block and runs past its end
    kBadMemoryBlock,       // DosFreeMemory of an address that is no live block
    kDeviceRead,           // a read from a character device other than NUL
};

struct SimError {
    SimErrorKind kind;
    std::string text;
};

struct SimPortAccess {
    uint16_t port;
    uint8_t size;   // 1 or 4
    bool isOut;
    uint32_t value;  // written, or read
};

struct SimMsrAccess {
    uint32_t msr;
    bool isWrite;
    uint32_t esi, edi;  // the access values loaded before RDMSR/WRMSR
    uint32_t eax, edx;  // written, or read
};

struct SimFlatRead {
    uint32_t address;
    uint8_t size;  // 1 or 4
};

struct SimSmiCall {
    uint32_t ebx, esi;
    uint16_t dx, ax;
    bool onSmiPort;         // dx was the SMI command port
    bool answered;          // the variable service handled it and wrote a status
    uint32_t commandWord;   // block + 32 as the program left it
    uint32_t status;        // block + 32 after the call (== commandWord when not answered)
    std::array<uint8_t, 80> block;  // the parameter block as the program left it
};

struct SimVariable {
    std::u16string name;
    std::string nameAscii;         // the name's code units narrowed (each below 0x100)
    std::array<uint8_t, 16> guid;  // in memory order
    uint32_t attributes;
    std::vector<uint8_t> data;
};

enum class SimFileOp : uint8_t { kOpen, kCreate, kRead, kWrite, kSeek, kClose, kDelete, kRename, kAttributes, kAny };
// kCriticalError: DOS meets a disk error and calls the program's int 24h
// handler with the fault's AH (reads and writes; on any other operation the
// fault is a plain failure, as kFail).
enum class SimFaultKind : uint8_t { kFail, kShort, kCriticalError };

// Thrown when DOS ends the program after a critical error (the handler
// answered Abort, or an answer DOS does not allow turned into Abort);
// caught by SimMachine::Run.
struct SimAbort {};

struct SimPortHandler {
    std::function<uint32_t(uint16_t port, uint8_t size)> in;               // null: all ones
    std::function<void(uint16_t port, uint8_t size, uint32_t value)> out;  // null: dropped
};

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

class SimMachine {
public:
    static SimMachine& Get();
    ~SimMachine();
    SimMachine(const SimMachine&) = delete;
    SimMachine& operator=(const SimMachine&) = delete;
    // Everything back to a fresh machine: memory, mappings, ports, PCI, MSRs,
    // SMM, drives, handles, screen, keys, recordings, fault counters.
    void Reset();

    // ---- physical memory ----
    void Poke8(uint32_t address, uint8_t value);
    void Poke16(uint32_t address, uint16_t value);
    void Poke32(uint32_t address, uint32_t value);
    void PokeBytes(uint32_t address, const void* bytes, size_t count);
    void LoadBlob(uint32_t address, const std::vector<uint8_t>& blob) { PokeBytes(address, blob.data(), blob.size()); }
    // false when the file cannot be read.
    bool LoadFile(uint32_t address, const std::filesystem::path& file);
    uint8_t Peek8(uint32_t address) const;
    uint16_t Peek16(uint32_t address) const;
    uint32_t Peek32(uint32_t address) const;
    std::vector<uint8_t> PeekBytes(uint32_t address, size_t count) const;

    // ---- processor state ----
    void SetProtectedMode(bool on) { protectedMode_ = on; }  // CpuInProtectedMode
    bool A20Enabled() const { return a20_; }
    bool FlatFsLoaded() const { return flatFs_; }
    // The descriptor table (and pseudo-descriptor) last handed to CpuLoadFlatFs.
    const std::vector<uint8_t>& LoadedGdt() const { return gdt_; }
    const std::array<uint8_t, 6>& LoadedPseudoDescriptor() const { return pseudoDescriptor_; }
    uint32_t FlatFsLoadCount() const { return flatFsLoads_; }
    const std::vector<SimFlatRead>& FlatReads() const { return flatReads_; }
    void RecordFlatReads(bool on) { recordFlatReads_ = on; }  // default on
    void ClearFlatReads() { flatReads_.clear(); }

    // ---- ports ----
    void SetPortHandler(uint16_t port, SimPortHandler handler);
    void SetColourAdapter(bool present) { colourAdapter_ = present; }
    const std::vector<SimPortAccess>& PortAccesses() const { return portAccesses_; }
    void ClearPortAccesses() { portAccesses_.clear(); }

    // ---- PCI ----
    // Adds (or returns) the 4 KiB configuration space of a function; a new
    // one reads all ones until written.
    std::array<uint8_t, 4096>& AddPciFunction(uint8_t bus, uint8_t device, uint8_t function);
    // Sets the vendor/device dword (register 0) and optionally register 8.
    void AddPciDevice(uint8_t bus, uint8_t device, uint8_t function, uint32_t idDword, uint32_t classDword = 0);
    void SetPciConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint32_t value);
    uint32_t PciConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) const;
    void RemovePciFunction(uint8_t bus, uint8_t device, uint8_t function);
    // Base of the memory-mapped configuration window; 0xFFFFFFFF: none.
    void SetEcamWindow(uint32_t base, uint16_t busCount = 256);
    uint32_t EcamWindow() const { return ecamBase_; }

    // ---- MSRs ----
    void SetMsr(uint32_t msr, uint64_t value) { msrs_[msr] = value; }
    bool HasMsr(uint32_t msr) const { return msrs_.count(msr) != 0; }
    uint64_t Msr(uint32_t msr) const;
    const std::vector<SimMsrAccess>& MsrAccesses() const { return msrAccesses_; }

    // ---- SMM variable service ----
    void SetSmiPort(uint16_t port) { smiPort_ = port; }
    uint16_t SmiPort() const { return smiPort_; }
    void SetSmmPresent(bool present) { smmPresent_ = present; }
    // The status the service writes on its next unanswered call, in turn.
    void QueueSmiStatus(uint32_t status) { smiAnswers_.push_back(status); }
    // The same with an error code in bits 8-15 (0: success).
    void QueueSmiError(uint8_t code) { QueueSmiStatus((uint32_t)code << 8); }
    const std::vector<SimSmiCall>& SmiCalls() const { return smiCalls_; }
    const std::vector<SimVariable>& Variables() const { return variables_; }
    // The last stored variable of that name (and GUID, when given); null if none.
    const SimVariable* FindVariable(const std::string& nameAscii, const std::array<uint8_t, 16>* guid = nullptr) const;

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
    void SetStdoutRedirected(bool redirected) { redirected_ = redirected; }
    bool StdoutRedirected() const { return redirected_; }
    const std::string& StdoutText() const { return stdout_; }
    void ClearStdout() { stdout_.clear(); }
    void PushKeys(const std::string& keys) { keys_ += keys; }
    size_t KeysLeft() const { return keys_.size(); }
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
    // Fills every cell with ch in attribute and homes the cursor.
    void FillScreen(uint8_t attribute, char ch = ' ');
    uint16_t Cell(uint8_t row, uint8_t column) const { return screen_[row % 25][column % 80]; }
    std::string ScreenRowText(uint8_t row) const;  // the 80 characters of a row
    uint8_t CursorRow() const { return cursorRow_; }
    uint8_t CursorColumn() const { return cursorColumn_; }
    uint16_t CursorShape() const { return cursorShape_; }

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
    const std::vector<SimError>& Errors() const { return errors_; }
    bool HasError(SimErrorKind kind) const;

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
    void ReadMsr(uint32_t msr, uint32_t esi, uint32_t edi, uint32_t* eax, uint32_t* edx);
    void WriteMsr(uint32_t msr, uint32_t esi, uint32_t edi, uint32_t eax, uint32_t edx);
    void LoadFlatFs(const uint8_t* pseudoDescriptor);
    uint8_t FlatRead8(uint32_t address);
    uint32_t FlatRead32(uint32_t address);
    bool InProtectedMode() const { return protectedMode_; }
    void SmiWrite(uint32_t ebx, uint32_t esi, uint16_t dx, uint16_t ax);
    uint32_t MapObject(const void* object, uint32_t size);
    size_t MappingCount() const { return mappings_.size(); }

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

    uint16_t ReadCell(uint8_t row, uint8_t column);
    void WriteCell(uint8_t row, uint8_t column, uint16_t cell);
    void GetCursor(uint8_t* row, uint8_t* column) const;
    void SetCursor(uint8_t row, uint8_t column);
    uint16_t GetCursorShape() const { return cursorShape_; }
    void SetCursorShape(uint16_t shape) { cursorShape_ = shape; }

    void RecordError(SimErrorKind kind, std::string text);

private:
    SimMachine();

    struct Page {
        uint8_t bytes[4096];
    };
    struct Mapping {
        uint32_t address;
        uint8_t* host;
        uint32_t size;
    };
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

    uint8_t ReadByte(uint32_t address) const;
    void WriteByte(uint32_t address, uint8_t value);
    // keepTrailingDots: as TRUENAME reports a name ("DOSROM." stays so);
    // otherwise as DOS opens it (trailing dots and blanks dropped).
    bool ParseDosPath(const char* path, DosPath* out, bool keepTrailingDots = false) const;
    std::filesystem::path Resolve(const DosPath& path, bool createLast) const;
    // Counts the operation; returns the fault that hits it, if any.
    const FileFault* CountFileOp(SimFileOp op);
    void StdoutWrite(const uint8_t* bytes, size_t count);
    // A critical error with ah: asks the program's handler (by
    // CriticalErrorAnswer) and returns what DOS does then, Fail or Ignore;
    // throws SimAbort when DOS ends the program.
    CriticalErrorAction CriticalError(uint8_t ah);
    void Teletype(uint8_t ch);
    void DropMappings();
    void CloseAllFiles();
    bool FlatReadAllowed(uint32_t address, uint8_t size);
    bool ExtendedCf8() const;
    uint32_t PciDataRead(uint16_t port, uint8_t size) const;
    void PciDataWrite(uint16_t port, uint8_t size, uint32_t value);
    void SmmVariableService(SimSmiCall& call);

    std::map<uint32_t, std::unique_ptr<Page>> pages_;
    std::vector<Mapping> mappings_;
    uint32_t nextMapping_ = 0x10000;

    bool protectedMode_ = false;
    bool a20_ = false;
    bool flatFs_ = false;
    std::vector<uint8_t> gdt_;
    std::array<uint8_t, 6> pseudoDescriptor_{};
    uint32_t flatFsLoads_ = 0;
    std::vector<SimFlatRead> flatReads_;
    bool recordFlatReads_ = true;

    std::map<uint16_t, SimPortHandler> portHandlers_;
    std::vector<SimPortAccess> portAccesses_;
    bool colourAdapter_ = true;
    uint8_t retrace_ = 0;
    uint8_t port92_ = 0;
    uint32_t cf8_ = 0;

    std::map<uint32_t, std::unique_ptr<std::array<uint8_t, 4096>>> pci_;
    uint32_t ecamBase_ = 0xFFFFFFFF;
    uint32_t ecamSize_ = 0;

    std::map<uint32_t, uint64_t> msrs_;
    std::vector<SimMsrAccess> msrAccesses_;

    uint16_t smiPort_ = 0xB2;
    bool smmPresent_ = true;
    std::vector<uint32_t> smiAnswers_;
    size_t smiAnswersUsed_ = 0;
    std::vector<SimSmiCall> smiCalls_;
    std::vector<SimVariable> variables_;

    std::map<char, Drive> drives_;
    char currentDrive_ = 0;
    std::vector<std::unique_ptr<OpenFile>> files_;  // index = handle
    uint32_t fileOps_[(size_t)SimFileOp::kAny + 1] = {};
    std::map<std::filesystem::path, uint16_t> attributes_;  // by host path; absent: 0x20
    std::vector<SimFileOp> fileOpLog_;
    std::vector<FileFault> fileFaults_;

    bool redirected_ = false;
    std::string stdout_;
    std::string keys_;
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

    std::array<std::array<uint16_t, 80>, 25> screen_{};
    uint8_t cursorRow_ = 0, cursorColumn_ = 0;
    uint16_t cursorShape_ = 0x0607;

    std::vector<SimError> errors_;
};

// DOS services the program uses: files, device information, the command
// processor, the BIOS data area and the reset entry.
//
// Implemented on DOS through int 21h (platform/dos/) and in the simulated PC
// on drives mapped to host directories (platform/sim/).
#pragma once
#include <stdint.h>

#include "seam/FarMemory.h"

typedef int16_t DosHandle;  // -1: no file
constexpr DosHandle kNoHandle = -1;
constexpr DosHandle kStdoutHandle = 1;

enum DosSeekFrom : uint8_t { SeekSet = 0, SeekCur = 1, SeekEnd = 2 };

// Open an existing file for binary reading.
[[nodiscard]] DosHandle DosOpenRead(const char* path);
// int 21h AH=5Bh: create a file for binary writing only when no file of that
// name exists; never truncates.
[[nodiscard]] DosHandle DosCreateNew(const char* path);
// Bytes transferred, or -1 on an error. count is at most 0xFFFF. The Far
// forms move the bytes to or from far memory (seam/FarMemory.h).
[[nodiscard]] int32_t DosRead(DosHandle handle, void* buffer, uint16_t count);
[[nodiscard]] int32_t DosWrite(DosHandle handle, const void* buffer, uint16_t count);
[[nodiscard]] int32_t DosReadFar(DosHandle handle, FarAddress buffer, uint16_t count);
[[nodiscard]] int32_t DosWriteFar(DosHandle handle, FarAddress buffer, uint16_t count);
// New position, or kDosSeekFailed on an error.
constexpr uint32_t kDosSeekFailed = 0xFFFFFFFF;
[[nodiscard]] uint32_t DosSeek(DosHandle handle, int32_t offset, DosSeekFrom from);
bool DosClose(DosHandle handle);
bool DosDelete(const char* path);
// int 21h AH=56h: give a file another name on the same drive; fails when a
// file of the new name exists.
[[nodiscard]] bool DosRename(const char* from, const char* to);

// int 21h AX=4300h: the attributes of a file or directory; false when there
// is none (or DOS cannot tell).
[[nodiscard]] bool DosGetAttributes(const char* path, uint16_t* attributes);
constexpr uint16_t kAttributeReadOnly = 0x01;
constexpr uint16_t kAttributeVolume = 0x08;
constexpr uint16_t kAttributeDirectory = 0x10;
constexpr uint16_t kAttributeArchive = 0x20;

// int 21h AH=48h: a block of paragraphs (16 bytes each) of conventional
// memory, outside the program's data segment, at offset 0 of its own
// segment. False when DOS has no block that large; *largest is then the
// largest it has, in paragraphs (0: none).
[[nodiscard]] bool DosAllocateMemory(uint16_t paragraphs, FarAddress* block, uint16_t* largest);
// int 21h AH=49h: gives back a block from DosAllocateMemory.
bool DosFreeMemory(FarAddress block);

// int 21h AX=4400h: the device information word of a handle; false when the
// query fails.
[[nodiscard]] bool DosDeviceInfo(DosHandle handle, uint16_t* info);
constexpr uint16_t kDeviceInfoCharDevice = 0x80;
constexpr uint16_t kDeviceInfoConsoleOutput = 0x02;

// Free bytes on a drive (0 = current, 1 = A:, ...); false when DOS cannot
// tell. Values above 4 GB are reported as 0xFFFFFFFF.
[[nodiscard]] bool DosFreeSpace(uint8_t drive, uint32_t* freeBytes);

// int 21h AH=60h: the fully qualified, upper-case form of a path, into out
// (at least 128 bytes). False when DOS rejects the path.
[[nodiscard]] bool DosTrueName(const char* path, char* out);

// Install the program's own critical-error handler (int 24h), which answers
// by CriticalErrorAnswer (seam/CriticalError.h) instead of prompting:
// Fail where DOS allows it, so that a disk error returns an error. The
// start-up calls it before main (on DOS platform/dos/Start.cpp, in the
// simulated PC its runner); the core does not.
void DosInstallCriticalErrorHandler();
// How many disk errors that handler has answered with Ignore: a call during
// which the count moved reported success for sectors it did not read or
// write (a read delivered bytes that are not the file's).
[[nodiscard]] uint16_t DosIgnoredErrorCount();

// Ctrl-C and Ctrl-Break (int 23h): the program's handler only notes the
// break and lets DOS go on with the call it interrupted; the program looks
// at the note where it can stop cleanly. Install clears the note; restore
// puts back the vector found at install (nothing when not installed).
void DosInstallBreakHandler();
void DosRestoreBreakHandler();
[[nodiscard]] bool DosBreakRequested();

// The longest command tail DOS passes a program (PSP offset 80h: a length
// byte, the text, a carriage return).
constexpr uint8_t kCommandTailLimit = 126;
// True when the command tail filled those 126 characters: what was typed
// may have been longer, and DOS cut it there.
[[nodiscard]] bool DosCommandTailFull();

// Run a command line through the command processor named by COMSPEC
// ("COMSPEC /C command"). Returns false when it could not be started. The
// command inherits the program's handles: its output goes where the
// program's standard output goes.
bool DosRunCommand(const char* command);

// Handle 1 on the console for a while: when standard output is not the
// console (redirected to a file or another device), DosStdoutToConsole
// keeps its target in a handle of its own (int 21h AH=45h), opens CON and
// puts it on handle 1 (AH=46h), so that a command run meanwhile ("pause")
// shows on the screen and nothing of it reaches the redirected file;
// DosStdoutBack puts the earlier target back on handle 1. False, with
// nothing changed, when handle 1 is the console already or CON cannot be
// opened.
[[nodiscard]] bool DosStdoutToConsole();
void DosStdoutBack();

// Write one word of the BIOS data area (segment 0x0040).
void BiosWriteDataWord(uint16_t offset, uint16_t value);
// The BIOS timer tick count at 0040:006C: about 18.2 ticks a second since
// midnight, when it starts again from 0.
[[nodiscard]] uint32_t BiosTickCount();

// Far jump to the processor's reset entry FFFF:0000, after DOS has written
// out what it holds (standard output committed, its buffers flushed).
[[noreturn]] void JumpToResetEntry();

// int 21h AH=4Eh and 4Fh, through a search record of the program's own (set
// by AH=1Ah, PSP:0080h again afterwards, where DOS keeps it for a program):
// the files in the directory of pattern whose names match its last part,
// where '?' stands for any character and '*' for the rest of the name or of
// the extension: plain, read-only, hidden and system files, no directory and
// no volume label. found(name, context) is called for each, with the name as
// DOS holds it ("DOSROM.NEW"). False when DOS could not search there (no such
// drive or directory); a search that matches nothing is true.
bool DosFindFiles(const char* pattern, void (*found)(const char* name, void* context), void* context);

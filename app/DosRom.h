// DOSROM, the staged package that the firmware's flash utility reads on the
// next start, written next to the package: a byte-for-byte copy of the
// package, or a "/ROM:" file wrapped in a Place_Offset header and a trailer.
//
// The DOSROM that was there is never lost: the new copy is written under a
// temporary name in the same directory (DOSROM.NEW, or DOSROM.NE1 to .NE9
// when that name is taken), read back and compared there, and only then put
// in place; the earlier DOSROM waits under a name of its own (DOSROM.OLD,
// .OL1 to .OL9) until the caller has stored the request, and then is either
// removed (DropEarlierDosRom) or put back (PutBackEarlierDosRom). Every
// failure of the writer's steps leaves the earlier DOSROM as it was and
// removes the temporary file. No file of the user is ever replaced: the temporary names
// are taken only when free. What a run cut short between these steps leaves
// behind, the next run puts right first (RecoverDosRom).
#pragma once
#include <stdint.h>

#include "app/PackageLayout.h"
#include "lib/DosFile.h"
#include "lib/FarBuffer.h"
#include "lib/ProgressLine.h"
#include "lib/TextString.h"
#include "seam/DosServices.h"

class PackageScan;

// The program's own Place_Offset record behind a zero guard. Its Offset and
// RomName are set when the package is put together; the program never
// writes it. The DOS link places it first in the data (see DosRom.cpp).
struct PlaceOffsetArea {
    uint8_t guard[sizeof(Place_Offset)];
    Place_Offset record;
};
extern PlaceOffsetArea gPlaceOffsetArea;
[[nodiscard]] inline const Place_Offset& OwnPlaceOffset() { return gPlaceOffsetArea.record; }
// The trailer template: signature, Version 0x01, Size 0x20, the rest zero.
[[nodiscard]] const PackageTrailer& TrailerTemplate();

// The largest DOSROM: a DOS file's size is 32-bit.
constexpr uint32_t kMaxDosRomSize = 0xFFFFFFFF;

// The copy chunk: one buffer (FarBuffer) of up to kCopyChunkSize bytes from
// DOS memory, or from the near heap down to kMinCopyChunkSize, that both
// the copy and the read-back use. 0xFE00 is 127 whole sectors, the most a
// DOS read or write moves in whole sectors.
constexpr uint16_t kCopyChunkSize = 0xFE00;
constexpr uint16_t kMinCopyChunkSize = 0x200;

// The first Place_Offset record in the file, found by its signature: true
// with record filled, false when there is none. A "$" whose 24 bytes are not
// the record makes the search go on after those 24 bytes.
[[nodiscard]] bool FindPlaceOffset(DosHandle file, Place_Offset* record);

// The temporary names beside DOSROM: DOSROM.NEW for the new copy and
// DOSROM.OLD for the earlier DOSROM, or with a digit 1 to 9 for the third
// letter (DOSROM.NE1, DOSROM.OL1, ...) when a file of that name is there
// already. Empty when the string could not get its buffer.
constexpr uint8_t kTemporaryNames = 10;
enum DosRomTemporary : uint8_t { DosRomNewCopy, DosRomEarlier };
[[nodiscard]] TextString DosRomTemporaryName(const TextString& dosRomPath, DosRomTemporary kind, uint8_t n);

// The DOSROM path for a package path: the text before its last "\" or "/",
// with "/" read as "\", then "\DOSROM" ("\DOSROM" on the current drive
// when there is neither).
[[nodiscard]] TextString DosRomPathFor(const TextString& packFilePath);

// True when a and b name the same file: their fully qualified forms
// (TRUENAME), or when DOS cannot qualify them their texts, are equal once
// resolved the way DOS looks a name up ("/" read as "\", "." and ".."
// followed, trailing dots and blanks dropped) and with a-z folded to A-Z.
// Neither file need exist; nothing is opened.
[[nodiscard]] bool SameFile(const TextString& a, const TextString& b);

// Every failure (every result but DosRomWritten and DosRomStepOk) leaves the
// earlier DOSROM (or its absence) as it was and no temporary file behind.
enum DosRomResult : uint8_t {
    DosRomWritten,        // Finish: DOSROM complete, verified and in place
    DosRomNoPlaceOffset,  // the package holds no Place_Offset record; nothing written
    DosRomStepOk,         // Prepare or Copy went well: the next step may run
    DosRomSameFile,       // the source is the DOSROM file itself; nothing written
    DosRomTooLarge,       // the "/ROM:" file wrapped would pass kMaxDosRomSize; nothing written
    DosRomNoSpace,        // the drive cannot hold the new copy beside the earlier one; nothing written
    DosRomNoMemory,       // no copy buffer; nothing written
    DosRomReadOnly,       // the earlier DOSROM is read-only; nothing written
    DosRomCannotCreate,   // DOSROM is a directory, or no temporary file could be created
    DosRomReadFailed,     // the source delivered fewer bytes than its size
    DosRomReadIgnored,    // a read of the source met a disk error that was ignored: its bytes may be wrong
    DosRomWriteFailed,    // a write or the close fell short (full disk)
    DosRomVerifyFailed,   // the new copy read back differs from its source
    DosRomCannotReplace,  // DOS refused the renames that put the new copy in place
    DosRomInterrupted,    // Ctrl-C or Ctrl-Break while the new copy was written or read back
};

// A DOSROM put in place by DosRomWriter::Finish, with the earlier one kept
// aside.
struct StagedDosRom {
    TextString path;           // DOSROM
    TextString earlier;        // the earlier DOSROM's temporary name; empty when there was none
    uint32_t imageOffset = 0;  // the image's position in DOSROM
};

// The DOSROM writer, in steps, so that a caller that reads the package for
// more on the way (the board check) reads it once:
//   Prepare refuses what can be refused before a byte of the package is
//           read (a source that is DOSROM itself, the size,
//           an earlier DOSROM that is read-only or a directory, the free
//           space, the copy buffer) and creates the new copy under the first
//           free temporary name;
//   Copy    writes the new copy, each chunk of the package read once; a
//           scan, when given, sees every byte of the package in file order,
//           and after a failure of the copy the package is still read to its
//           end for the scan, without writing, so that the scan's verdict is
//           the one it has on the package alone; only DosRomReadIgnored ends
//           the scan too, and its verdict then counts for nothing;
//   Finish  closes the new copy, reads it back against the CRC-32 of the
//           bytes as they were written and puts it in place.
// Prepare and Copy return DosRomStepOk when they went well, Finish
// DosRomWritten, and the next step runs only after DosRomStepOk. A failure removes the new copy; a caller that gives up between
// Prepare and Finish removes it with Discard (the end of the object closes
// it but does not remove it, as DOS ending the program would not). The writer writes DOSROM at
// dosRomPath (DosRomPathFor(packFilePath), which the caller has made once)
// and keeps a reference to packFilePath.
class DosRomWriter {
public:
    DosRomWriter(DosHandle package, uint32_t packageSize, const TextString& packFilePath, const TextString& dosRomPath,
                 bool useRomFile, ProgressLine* progress = nullptr);
    DosRomWriter(const DosRomWriter&) = delete;
    DosRomWriter& operator=(const DosRomWriter&) = delete;

    // record: the package's Place_Offset record when the caller has it
    // (without "/ROM:"); searched for in the package when null.
    [[nodiscard]] DosRomResult Prepare(const Place_Offset* record);
    [[nodiscard]] DosRomResult Copy(PackageScan* scan);
    [[nodiscard]] DosRomResult Finish(StagedDosRom* staged);
    // The new copy closed and removed, the buffer given back. When DOS
    // would not remove it, NotRemoved names it from then on.
    void Discard();
    [[nodiscard]] const TextString& NotRemoved() const { return notRemoved; }
    // The bytes the new DOSROM takes on its drive: the package, or the
    // "/ROM:" file with its header and trailer.
    [[nodiscard]] uint32_t RomSize() const;

private:
    [[nodiscard]] uint16_t ChunkOf(uint32_t remaining) const;
    // The new copy, opened afresh, has the expected length, and its bytes,
    // read back in chunks, have the CRC-32 of the bytes written. False as
    // well when a break came meanwhile.
    [[nodiscard]] bool Verify();

    DosHandle package;
    uint32_t packageSize;
    bool useRomFile;
    const TextString& packFilePath;
    const TextString& dosRomPath;
    TextString path;     // DOSROM, dosRomPath's copy from Prepare on
    TextString newName;  // the new copy's temporary name while it exists
    TextString notRemoved;  // a new copy that Discard could not remove
    Place_Offset header;
    PackageTrailer trailer;
    bool hadEarlier;
    DosFile rom;  // the new copy while it is written
    FarBuffer chunk;
    uint32_t writtenCrc;  // of every byte of the new copy, as written
    ProgressLine hidden;
    ProgressLine* progress;
};

// The request is stored: the earlier DOSROM goes. False when DOS would not
// remove it (it stays under staged.earlier).
[[nodiscard]] bool DropEarlierDosRom(const StagedDosRom& staged);

// No request was stored: DOSROM back to what it was before the run.
enum DosRomPutBack : uint8_t {
    DosRomEarlierPutBack,     // the earlier DOSROM is in place again
    DosRomNewRemoved,         // there was none; the new one is removed
    DosRomNewNotRemoved,      // the new DOSROM stays (and the earlier one, if any, under staged.earlier)
    DosRomEarlierNotPutBack,  // the new one is removed, the earlier one stays under staged.earlier
};
[[nodiscard]] DosRomPutBack PutBackEarlierDosRom(const StagedDosRom& staged);

// What a run that was interrupted (a crash, a power cut, a reset) left beside
// DOSROM, put right before the next run writes anything, so that the
// directory holds what a completed or a cleanly failed run leaves. The
// writer's steps and what a cut between them leaves:
//   new copy beside the earlier DOSROM (or none): no request was stored;
//     the new copy goes;
//   earlier DOSROM aside, no DOSROM (between the two renames, or after a
//     failed store removed the new one): no request was stored; the
//     earlier DOSROM gets its name back;
//   DOSROM and an earlier one aside (around the store): a request may have
//     been stored, and it describes the new DOSROM, so DOSROM stays and the
//     earlier one goes, as after a completed run.
// A file is removed only when its content is recognised as the program's
// own: a new copy when it is empty or holds a Place_Offset record (every
// staged DOSROM does, a package copy in the program's data, a "/ROM:"
// DOSROM as its header, so a copy cut short holds it too), an earlier
// DOSROM only when it and DOSROM both end in a package trailer. Renaming
// the earlier DOSROM back loses nothing, whatever it holds. The package
// (or "/ROM:" file) at packFilePath is never touched, whatever its name.
// Every DOS refusal leaves that file as it is.
struct DosRomRecovery {
    int8_t putBack = -1;          // the earlier DOSROM's temporary name n renamed back to DOSROM; -1: none
    uint16_t newRemoved = 0;      // bit n: the new copy under temporary name n removed
    uint16_t earlierRemoved = 0;  // bit n: the earlier DOSROM under temporary name n removed
    [[nodiscard]] bool Any() const { return putBack >= 0 || newRemoved != 0 || earlierRemoved != 0; }
};
[[nodiscard]] DosRomRecovery RecoverDosRom(const TextString& dosRomPath, const TextString& packFilePath);

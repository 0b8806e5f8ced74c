// DOSROM, the staged package that the firmware's flash utility reads on the
// next start, written next to the package: a byte-for-byte copy of the
// package, or a "/ROM:" file wrapped in a Place_Offset header and a trailer.
//
// DOSROM is never left incomplete: every failure after it was created
// removes it, and a DOSROM that reads back different from its source counts
// as a failure.
#pragma once
#include <stdint.h>

#include "app/PackageLayout.h"
#include "platform/dos_services.h"

class TextString;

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

// The copy chunk, and the piece in which DOSROM is read back to compare
// (halved down to the minimum when the heap is short).
constexpr uint16_t kCopyChunkSize = 0x8000;
constexpr uint16_t kVerifyPieceSize = 0x4000;
constexpr uint16_t kMinVerifyPieceSize = 0x200;

// The first Place_Offset record in the file, found by its signature: true
// with record filled, false when there is none. A "$" whose 24 bytes are not
// the record makes the search go on after those 24 bytes.
[[nodiscard]] bool FindPlaceOffset(DosHandle file, Place_Offset* record);

// The DOSROM path for a package path: the text before its last "\", then
// "\DOSROM" ("\DOSROM" on the current drive when there is no "\").
[[nodiscard]] TextString DosRomPathFor(const TextString& packFilePath);

enum DosRomResult : uint8_t {
    DosRomWritten,        // DOSROM complete and verified
    DosRomNoPlaceOffset,  // the package holds no Place_Offset record; nothing written
    DosRomPathTooLong,    // the flash request cannot describe the path; nothing written
    DosRomSameFile,       // the source is the DOSROM file itself; nothing written
    DosRomNoSpace,        // the target drive is too small; nothing written
    DosRomNoMemory,       // no copy buffer; nothing written
    DosRomCannotCreate,   // DOSROM could not be created
    DosRomReadFailed,     // the source delivered fewer bytes than its size; DOSROM removed
    DosRomWriteFailed,    // a write or the close fell short (full disk); DOSROM removed
    DosRomVerifyFailed,   // DOSROM read back differs from its source; DOSROM removed
};

// Writes DOSROM for the open package (or "/ROM:" file) of packageSize bytes
// whose path is packFilePath. On DosRomWritten, dosRomPath holds the DOSROM
// path and imageOffset the image's position in it. The package stays open;
// its file position is left anywhere.
[[nodiscard]] DosRomResult WriteDosRom(DosHandle package, uint32_t packageSize, const TextString& packFilePath,
                                       bool useRomFile, TextString* dosRomPath, uint32_t* imageOffset);

// Is the update package whole? Every package ends in its trailer, whose
// Offset is the Place_Offset record's, with the firmware image between
// them, and the image starts where the package's own layout puts it: after
// the executable (its length by its MZ header) and the 25-byte marker.
// Checked before anything is written, whatever the options: "/X" and
// "/ALL" skip the board check, not this one.
//
// A "/ROM:" file has no trailer; CheckRomFile makes sure it is a firmware
// image and not a package, a DOSROM or a program.
#pragma once
#include <stdint.h>

#include "app/PackageLayout.h"
#include "seam/DosServices.h"

enum PackageIntegrity : uint8_t {
    PackageSound,
    PackageUnreadable,          // the trailer, the MZ header, the marker or the image's end could not be read
    PackageNoTrailer,           // the last 32 bytes do not begin with the trailer's signature: cut short, or bytes appended
    PackageTrailerDamaged,      // the signature, but Version, Size or CheckSum wrong
    PackageNoPlaceOffset,       // the package holds no Place_Offset record
    PackageOffsetMismatch,      // the trailer's Offset is not the record's
    PackageNoImage,             // Offset leaves no byte of image in front of the trailer
    PackageOffsetNotLayout,     // Offset is not the executable's length + 25 (or there is no MZ header)
    PackageMarkerDamaged,       // the 25 bytes after the executable are not "$OFFSET$" and 17 zero bytes
    PackageImageEndsInTrailer,  // the image's last 32 bytes begin with the trailer's signature: a trailer twice
};

// The trailer alone: PackageSound when the last 32 bytes of the file of
// size bytes are a trailer with the right Version, Size and CheckSum (left
// in trailer), otherwise PackageUnreadable, PackageNoTrailer or
// PackageTrailerDamaged. Every package and every staged DOSROM ends in one.
[[nodiscard]] PackageIntegrity CheckPackageTrailer(DosHandle file, uint32_t size, PackageTrailer* trailer);

// Checks the package of packageSize bytes in this order: the trailer, the
// Place_Offset record, the offsets, the image, the layout (the offset, the
// marker, the image's end). The record found is left in record (from
// PackageOffsetMismatch on), for the DOSROM writer, so that the package is
// searched once. Leaves the file position anywhere. Prints nothing.
[[nodiscard]] PackageIntegrity CheckPackageIntegrity(DosHandle package, uint32_t packageSize, Place_Offset* record);

enum RomFileContent : uint8_t {
    RomFileImage,
    RomFileUnreadable,  // its first or last bytes could not be read
    RomFileEmpty,
    RomFileIsPackage,   // it ends in a package trailer: an update package or a DOSROM
    RomFileIsProgram,   // it begins with an MZ header: a DOS program (SETZRU.EXE itself?)
    RomFileTooSmall,    // fewer than kMinFirmwareImageSize bytes
};

// Checks the "/ROM:" file of size bytes in this order: empty, a package, a
// program, too small. Leaves the file position anywhere. Prints nothing.
[[nodiscard]] RomFileContent CheckRomFile(DosHandle file, uint32_t size);

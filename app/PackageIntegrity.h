// Is the update package whole? Every package ends in its trailer, whose
// Offset is the Place_Offset record's, with the firmware image between
// them. Checked before anything is written, whatever the options: "/X" and
// "/ALL" skip the board check, not this one. A "/ROM:" file has no trailer
// and is not checked here.
#pragma once
#include <stdint.h>

#include "app/PackageLayout.h"
#include "seam/DosServices.h"

enum PackageIntegrity : uint8_t {
    PackageSound,
    PackageUnreadable,      // the last 32 bytes could not be read
    PackageNoTrailer,       // they do not begin with the trailer's signature: cut short, or bytes appended
    PackageTrailerDamaged,  // the signature, but Version, Size or CheckSum wrong
    PackageNoPlaceOffset,   // the package holds no Place_Offset record
    PackageOffsetMismatch,  // the trailer's Offset is not the record's
    PackageNoImage,         // Offset leaves no byte of image in front of the trailer
};

// The trailer alone: PackageSound when the last 32 bytes of the file of
// size bytes are a trailer with the right Version, Size and CheckSum (left
// in trailer), otherwise PackageUnreadable, PackageNoTrailer or
// PackageTrailerDamaged. Every package and every staged DOSROM ends in one.
[[nodiscard]] PackageIntegrity CheckPackageTrailer(DosHandle file, uint32_t size, PackageTrailer* trailer);

// Checks the package of packageSize bytes in this order: the trailer, the
// Place_Offset record, the offsets, the image. The record found is left in
// record (from PackageOffsetMismatch on), for the DOSROM writer, so that
// the package is searched once. Leaves the file position anywhere. Prints
// nothing.
[[nodiscard]] PackageIntegrity CheckPackageIntegrity(DosHandle package, uint32_t packageSize, Place_Offset* record);

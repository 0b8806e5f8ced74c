// The two records that say where the firmware image starts in an update
// package and in DOSROM. Plain byte layouts, little-endian; usable from host
// tools as well as from the program.
//
// Update package:  the DOS executable (its data holds a Place_Offset record
// whose Offset is E + 25), the 25-byte marker ("$OFFSET$" and 17 zero bytes),
// the firmware image, a PackageTrailer with the same Offset.
// DOSROM from a "/ROM:" file: a Place_Offset record with Offset 24, the file,
// a PackageTrailer with Offset 24.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "seam/Bytes.h"

struct Place_Offset {
    uint8_t Signature[8];  // "$OFFSET$"
    uint32_t Offset;       // file position of the first byte of the image
    uint8_t RomName[12];   // name of the image, NUL-padded; never interpreted
};
static_assert(sizeof(Place_Offset) == 24, "Place_Offset is 24 bytes");
static_assert(offsetof(Place_Offset, Offset) == 8 && offsetof(Place_Offset, RomName) == 12,
              "Place_Offset field offsets");

struct __attribute__((packed)) PackageTrailer {
    uint8_t Signature[8];  // "#OvnZR12"
    uint8_t Version;       // 0x01
    uint8_t Size;          // 0x20
    uint32_t Offset;       // file position of the image, as in Place_Offset
    uint8_t Reserved[17];  // zero
    uint8_t CheckSum;      // low 8 bits of the plain sum of bytes 0 to 30
};
static_assert(sizeof(PackageTrailer) == 32, "PackageTrailer is 32 bytes");
static_assert(offsetof(PackageTrailer, Offset) == 10 && offsetof(PackageTrailer, CheckSum) == 31,
              "PackageTrailer field offsets");

constexpr uint8_t kPackageTrailerVersion = 0x01;
constexpr uint8_t kPackageTrailerSize = 0x20;
// The marker between the executable and the image in a package.
constexpr uint16_t kPackageMarkerSize = 25;
// Image offset of a DOSROM made from a "/ROM:" file: right after its header.
constexpr uint32_t kRomFileImageOffset = sizeof(Place_Offset);
// Bytes a "/ROM:" DOSROM adds to the file it wraps: header and trailer.
constexpr uint32_t kRomFileWrapping = sizeof(Place_Offset) + sizeof(PackageTrailer);
// The smallest firmware image: the smallest flash part a board boots from.
// The package builder refuses a smaller image, and the program a smaller
// "/ROM:" file.
constexpr uint32_t kMinFirmwareImageSize = 0x10000;  // 64 KiB

// Signatures, for host tools. The program itself never uses
// kPlaceOffsetSignature: it compares against its own record, so that the
// record stays the first "$OFFSET$" in SETZRU.EXE (the build checks this).
constexpr char kPlaceOffsetSignature[] = "$OFFSET$";
constexpr char kPackageTrailerSignature[] = "#OvnZR12";

// The name of the staged file, next to the package.
constexpr char kDosRomName[] = "DOSROM";

// The low 8 bits of the sum of bytes 0 to 30: the trailer's CheckSum. This is
// not the identification record's rule (there the bytes sum to zero).
inline uint8_t PackageTrailerChecksum(const PackageTrailer& trailer) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&trailer);
    uint8_t sum = 0;
    for (uint8_t i = 0; i < offsetof(PackageTrailer, CheckSum); ++i) sum = (uint8_t)(sum + bytes[i]);
    return sum;
}

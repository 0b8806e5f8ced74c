// The byte layouts that zrutool reads and writes, taken from the core that
// the staging program is built from: BiosIdRecord (firmware/), Place_Offset,
// PackageTrailer and the flash request (app/). What is here are the host
// tool's conveniences around them: encoding into and decoding from byte
// arrays, display texts, and the Place_Offset search over a whole file held
// in memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/FlashRequest.h"
#include "app/PackageLayout.h"
#include "firmware/BiosIdRecord.h"

namespace zru {

using Bytes = std::vector<uint8_t>;
// Bytes that are read, not owned: a Bytes, a part of one, or a mapped file.
using ByteView = std::span<const uint8_t>;

constexpr size_t kSignatureSize = 8;

// ---------------------------------------------------------------------------
// Identification record ("$CN1368$"), 64 bytes.

constexpr size_t kRecordSize = kBiosIdRecordSize;
constexpr size_t kModelNameSize = kBiosIdModelNameSize;
constexpr size_t kTagSize = sizeof(BiosIdRecord::Tag);

// The record's 64 bytes with its signature set and its CheckSum chosen so
// that they sum to zero.
std::array<uint8_t, kRecordSize> EncodeRecord(BiosIdRecord record);
// The record held by the 64 bytes at bytes (the signature is not checked).
BiosIdRecord DecodeRecord(const uint8_t* bytes);
// The version and date texts the running firmware's identification shows:
// "T1.07B" (no revision letter when Revison is '0' or NUL) and "2021/06/09".
std::string VersionText(const BiosIdRecord& record);
std::string DateText(const BiosIdRecord& record);

// ---------------------------------------------------------------------------
// Place_Offset (24 bytes), the 25-byte marker, PackageTrailer (32 bytes).

constexpr size_t kPlaceOffsetSize = sizeof(Place_Offset);
constexpr size_t kRomNameSize = sizeof(Place_Offset::RomName);
constexpr size_t kMarkerSize = kPackageMarkerSize;
constexpr size_t kTrailerSize = sizeof(PackageTrailer);

std::array<uint8_t, kPlaceOffsetSize> EncodePlaceOffset(uint32_t offset, const uint8_t* romName);
Place_Offset DecodePlaceOffset(const uint8_t* bytes);
// "$OFFSET$" followed by 17 zero bytes.
std::array<uint8_t, kMarkerSize> MarkerBytes();

// Where the staging program's FindPlaceOffset finds the record in these
// bytes: the first "$" whose 24 bytes begin with "$OFFSET$"; a "$" that does
// not match makes the search go on after its 24 bytes, so the 23 bytes after
// it are never examined. A match needs all 8 signature bytes. nullopt: none.
std::optional<size_t> FindPlaceOffsetAt(ByteView data);

// The 32 bytes with the signature, Version, Size, offset and CheckSum.
std::array<uint8_t, kTrailerSize> EncodeTrailer(uint32_t offset);
PackageTrailer DecodeTrailer(const uint8_t* bytes);

// ---------------------------------------------------------------------------
// Flash request: 9-byte header and the driveless DOSROM path in UCS-2.

struct FlagName {
    uint16_t bit;
    const char* option;
};
// Each request flag bit with the option that sets it.
constexpr FlagName kRequestFlags[] = {
    {kFlagQtAging, "/C"},     {kFlagNoCheck, "/X"},        {kFlagUpdateMe, "/ME"}, {kFlagAll, "/ALL"},
    {kFlagUpdateGbe, "/GBE"}, {kFlagSpecialData, "/HOLE"}, {kFlagOvn, "/OVN"},
};
constexpr uint16_t kKnownRequestFlags =
    kFlagQtAging | kFlagNoCheck | kFlagUpdateMe | kFlagAll | kFlagUpdateGbe | kFlagSpecialData | kFlagOvn;

struct RequestFields {
    uint8_t type = 0;
    uint16_t flags = 0;
    uint8_t size = 0;
    uint32_t imageOffset = 0;
    uint8_t reserved = 0;
    std::vector<uint16_t> path;  // code units
};

// Needs at least the 9 header bytes; the path is whatever follows, in whole
// code units (an odd last byte is left out).
RequestFields DecodeFlashRequest(const uint8_t* bytes, size_t count);

// The request variable's GUID in its usual text form, lower case, as
// efivarfs names its files: bbd1fc96-035d-41e6-a79c-7c5f9dac5108.
std::string GuidText(const uint8_t* guid);

// ---------------------------------------------------------------------------
// The MZ header's own statement of the executable's length.

struct MzLength {
    uint16_t bytesInLastPage = 0;
    uint16_t pages = 0;
    uint32_t length = 0;  // (pages - 1) * 512 + bytes in the last page (0 = 512)
};
// nullopt when the data does not start with an MZ header.
std::optional<MzLength> ReadMzLength(ByteView data);

// ---------------------------------------------------------------------------
// Little helpers.

bool HasAt(ByteView data, size_t at, const char* text);
// Every position where text occurs, in file order (overlaps included).
std::vector<size_t> FindAll(ByteView data, const char* text);
// Printable ASCII stays, everything else (and "\") becomes \xNN.
std::string Printable(const uint8_t* bytes, size_t count);
// Two hex digits a byte, separated by sep ("02 00 00" or "020000").
std::string Hex(const uint8_t* bytes, size_t count, const char* sep = " ");
// Why name is not a DOS 8.3 name (at most 8 characters, optionally a dot
// and at most 3 more, of the characters DOS allows in names), or empty.
std::string WhyNotDos83(const std::string& name);

}  // namespace zru

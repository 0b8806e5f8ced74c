// The byte layouts that zrutool reads and writes: the identification record,
// the Place_Offset record, the 25-byte marker, the package trailer and the
// flash request.
//
// These mirror the records that the staging program itself uses; where the
// core already declares a layout (firmware/, app/), the functions here are
// thin wrappers around it so that the host tool and the program agree byte
// for byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware/BiosIdRecord.h"

namespace zru {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Identification record ("$CN1368$"), 64 bytes: BiosIdRecord of the core.

constexpr const char* kRecordSignature = kBiosIdSignature;
constexpr size_t kRecordSize = kBiosIdRecordSize;
constexpr size_t kModelNameSize = kBiosIdModelNameSize;
constexpr size_t kTagSize = sizeof(BiosIdRecord::Tag);

// The record's 64 bytes with its CheckSum chosen so that they sum to zero.
std::array<uint8_t, kRecordSize> EncodeRecord(BiosIdRecord record);
// The record held by the 64 bytes at bytes (the signature is not checked).
BiosIdRecord DecodeRecord(const uint8_t* bytes);
// The version and date texts the running firmware's identification shows:
// "T1.07B" (no revision letter when Revison is '0' or NUL) and "2021/06/09".
std::string VersionText(const BiosIdRecord& record);
std::string DateText(const BiosIdRecord& record);

// ---------------------------------------------------------------------------
// Place_Offset, 24 bytes, and the 25-byte marker that follows the executable.

constexpr char kPlaceOffsetSignature[] = "$OFFSET$";
constexpr size_t kPlaceOffsetSize = 24;
constexpr size_t kRomNameSize = 12;
constexpr size_t kMarkerSize = 25;

struct PlaceOffset {
    uint32_t offset = 0;
    std::array<uint8_t, kRomNameSize> romName{};
};

std::array<uint8_t, kPlaceOffsetSize> EncodePlaceOffset(const PlaceOffset& record);
PlaceOffset DecodePlaceOffset(const uint8_t* bytes);
// "$OFFSET$" followed by 17 zero bytes.
std::array<uint8_t, kMarkerSize> MarkerBytes();

// Where the staging program's search finds the Place_Offset record: the first
// "$" whose 24 bytes begin with "$OFFSET$"; a "$" that does not match makes
// the search go on after its 24 bytes, so the 23 bytes after it are never
// examined. Needs all 8 signature bytes inside the data. nullopt: no match.
std::optional<size_t> FindPlaceOffsetAt(const Bytes& data);

// ---------------------------------------------------------------------------
// PackageTrailer, the last 32 bytes of a package and of every DOSROM.

constexpr char kTrailerSignature[] = "#OvnZR12";
constexpr size_t kTrailerSize = 32;
constexpr uint8_t kTrailerVersion = 0x01;

struct Trailer {
    uint8_t version = kTrailerVersion;
    uint8_t size = kTrailerSize;
    uint32_t offset = 0;
    std::array<uint8_t, 17> reserved{};
    uint8_t checkSum = 0;
};

// The plain low-8-bit sum of bytes 0 to 30 (not its complement).
uint8_t TrailerCheckSum(const uint8_t* bytes);
// The 32 bytes with the signature, the fields and the computed CheckSum.
std::array<uint8_t, kTrailerSize> EncodeTrailer(uint32_t offset);
Trailer DecodeTrailer(const uint8_t* bytes);

// ---------------------------------------------------------------------------
// FlashRequest: 9-byte header and the driveless DOSROM path in UCS-2.

constexpr size_t kRequestHeaderSize = 9;
constexpr uint8_t kRequestType = 0x02;

struct FlagName {
    uint16_t bit;
    const char* option;
};
// Each request flag bit with the option that sets it.
constexpr FlagName kRequestFlags[] = {
    {0x0001, "/C"},  {0x0002, "/X"},   {0x0004, "/ME"},  {0x0008, "/ALL"},
    {0x0010, "/GBE"}, {0x0020, "/HOLE"}, {0x8000, "/OVN"},
};
constexpr uint16_t kKnownRequestFlags = 0x803F;

struct FlashRequest {
    uint8_t type = 0;
    uint16_t flags = 0;
    uint8_t size = 0;
    uint32_t imageOffset = 0;
    uint8_t reserved = 0;
    std::vector<uint16_t> path;  // code units
};

// Needs at least the 9 header bytes; the path is whatever follows, in whole
// code units (an odd last byte is left out).
FlashRequest DecodeFlashRequest(const uint8_t* bytes, size_t count);

// The variable that carries the request.
constexpr char kRequestVariableName[] = "OvnZRUtility";
constexpr char kRequestVariableGuid[] = "bbd1fc96-035d-41e6-a79c-7c5f9dac5108";
constexpr uint32_t kRequestVariableAttributes = 7;

// ---------------------------------------------------------------------------
// The MZ header's own statement of the executable's length.

struct MzLength {
    uint16_t bytesInLastPage = 0;
    uint16_t pages = 0;
    uint32_t length = 0;  // (pages - 1) * 512 + bytes in the last page (0 = 512)
};
// nullopt when the data does not start with an MZ header.
std::optional<MzLength> ReadMzLength(const Bytes& data);

// ---------------------------------------------------------------------------
// Little helpers.

bool HasAt(const Bytes& data, size_t at, const char* text);
// Every position where text occurs, in file order (overlaps included).
std::vector<size_t> FindAll(const Bytes& data, const char* text);
// Printable ASCII stays, everything else becomes \xNN.
std::string Printable(const uint8_t* bytes, size_t count);
// Two hex digits a byte, separated by sep ("02 00 00" or "020000").
std::string Hex(const uint8_t* bytes, size_t count, const char* sep = " ");

}  // namespace zru

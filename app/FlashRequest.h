// The flash request: what the firmware's flash utility finds in the variable
// OvnZRUtility on the next start. 9 header bytes, then the driveless,
// upper-cased DOSROM path in UCS-2 (little-endian, no terminating zero).
// The layout and the variable's identity are usable from host tools.
#pragma once
#include <stdint.h>

struct StagingOptions;
class TextString;

// Header fields, by offset.
constexpr uint8_t kRequestTypeAt = 0;         // 1 byte: kRequestType
constexpr uint8_t kRequestFlagsAt = 1;        // 2 bytes: option flags
constexpr uint8_t kRequestSizeAt = 3;         // 1 byte: total length, 9 + 2 * L
constexpr uint8_t kRequestImageOffsetAt = 4;  // 4 bytes: image position in DOSROM
constexpr uint8_t kRequestReservedAt = 8;     // 1 byte: 0
constexpr uint8_t kRequestHeaderSize = 9;
constexpr uint8_t kRequestType = 0x02;

// Flags, one bit per option.
constexpr uint16_t kFlagQtAging = 0x0001;      // "/C"
constexpr uint16_t kFlagNoCheck = 0x0002;      // "/X", "/ALL"
constexpr uint16_t kFlagUpdateMe = 0x0004;     // "/ME"
constexpr uint16_t kFlagAll = 0x0008;          // "/ALL"
constexpr uint16_t kFlagUpdateGbe = 0x0010;    // "/GBE"
constexpr uint16_t kFlagSpecialData = 0x0020;  // "/HOLE"
constexpr uint16_t kFlagOvn = 0x8000;          // "/OVN"

// Size holds 8 bits, so the path may have at most 123 characters.
constexpr int16_t kRequestMaxPath = (255 - kRequestHeaderSize) / 2;
constexpr int16_t kRequestMaxSize = kRequestHeaderSize + 2 * kRequestMaxPath;

// The variable that carries the request.
constexpr char kFlashVariableName[] = "OvnZRUtility";
// {BBD1FC96-035D-41E6-A79C-7C5F9DAC5108} in the standard GUID memory layout.
constexpr uint8_t kFlashVariableGuid[16] = {0x96, 0xFC, 0xD1, 0xBB, 0x5D, 0x03, 0xE6, 0x41,
                                            0xA7, 0x9C, 0x7C, 0x5F, 0x9D, 0xAC, 0x51, 0x08};
// Non-volatile, boot-service access, runtime access.
constexpr uint32_t kFlashVariableAttributes = 0x00000007;

struct FlashRequest {
    uint8_t bytes[kRequestMaxSize];
    int16_t size;  // 9 + 2 * L
};

// The request's flag word for the options.
[[nodiscard]] uint16_t RequestFlags(const StagingOptions& options);

// Characters of the path as the request carries it: the text after the
// first ':' (the drive goes), or the whole path when it has none.
[[nodiscard]] int16_t RequestPathLength(const TextString& dosRomPath);

// Builds the request into out: the path without its drive, a-z upper-cased,
// each byte widened to a 16-bit code unit. False (and out->size 0) when that
// path has more than kRequestMaxPath characters; the caller refuses such a
// path before it writes DOSROM. Takes nothing from the heap.
[[nodiscard]] bool BuildFlashRequest(const TextString& dosRomPath, const StagingOptions& options, uint32_t imageOffset,
                                     FlashRequest* out);

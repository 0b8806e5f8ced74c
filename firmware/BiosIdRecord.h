// The 64-byte firmware identification record, as the running firmware maps
// it into the BIOS area and as every firmware image carries it. Plain bytes,
// multi-byte fields little-endian; the same layout in the DOS program and in
// the host tools.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The signature, for host tools. The program itself never uses it: it
// builds the text at run time (BiosIdSignature), so that SETZRU.EXE holds no
// whole copy whose following bytes the package check, which scans the
// program's own file, would read as a record (the build checks this).
constexpr char kBiosIdSignature[] = "$CN1368$";  // no terminator in the record
constexpr int16_t kBiosIdSignatureLength = 8;
constexpr int16_t kBiosIdRecordSize = 64;
constexpr int16_t kBiosIdModelNameSize = 32;

struct BiosIdRecord {
    char Signature[8];   // "$CN1368$"
    uint8_t Version;     // format version, not examined
    uint8_t Size;        // 64, not examined
    char ModelName[32];  // NUL-terminated unless all 32 are used
    char PhaseCode;      // leads the version text
    uint8_t MajorVersion;
    uint8_t MinorVersion;
    char Revison;  // '0' or NUL: no revision
    uint16_t Year;
    uint8_t Month;
    uint8_t Day;
    char Tag[5];
    uint8_t CurBIOSMinMajor;  // lowest image MajorVersion accepted
    uint8_t CurBIOSMinMinor;  // lowest MinorVersion with that MajorVersion
    uint8_t Reserved[6];
    uint8_t CheckSum;  // the 64 bytes sum to 0 modulo 256
};

static_assert(sizeof(BiosIdRecord) == kBiosIdRecordSize, "BiosIdRecord is 64 bytes");
static_assert(offsetof(BiosIdRecord, ModelName) == 10, "ModelName at 10");
static_assert(offsetof(BiosIdRecord, PhaseCode) == 42, "PhaseCode at 42");
static_assert(offsetof(BiosIdRecord, Year) == 46, "Year at 46");
static_assert(offsetof(BiosIdRecord, Tag) == 50, "Tag at 50");
static_assert(offsetof(BiosIdRecord, CurBIOSMinMajor) == 55, "CurBIOSMinMajor at 55");
static_assert(offsetof(BiosIdRecord, CheckSum) == 63, "CheckSum at 63");

// The eight bytes of "$CN1368$", put together at run time.
struct BiosIdSignatureBytes {
    uint8_t bytes[kBiosIdSignatureLength];
};
[[nodiscard]] BiosIdSignatureBytes BiosIdSignature();

// True when the count bytes add up to 0 modulo 256.
[[nodiscard]] bool RecordChecksumOk(const uint8_t* bytes, int16_t count);

// The byte that, added to the count bytes, makes their sum 0 modulo 256:
// the CheckSum of a record whose first 63 bytes are given.
[[nodiscard]] uint8_t RecordChecksumByte(const uint8_t* bytes, int16_t count);

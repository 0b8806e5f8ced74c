// The byte fixtures every suite builds from: the identification record, the
// pieces of an update package (Place_Offset record, marker, image, trailer)
// and the ACPI tables that lead to the SMI command port. Each builder sets
// the structure field by field, each field named where it is written, from
// the record formats themselves and not from the program's structs, so that
// a fixture can catch a layout the program gets wrong. Plain bytes only: the
// DOSBox and FreeDOS harnesses and the benchmarks use them without the core.
//
// Where a suite puts these bytes (the simulated PC's memory, the E segment
// of an emulated PC, a file on drive C:) is the suite's own business; the
// layouts of a whole board live beside each harness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// ---- primitives ------------------------------------------------------------
// The stores grow bytes when they reach past its end.

void PutLe16(Bytes& bytes, size_t at, uint16_t value);
void PutLe32(Bytes& bytes, size_t at, uint32_t value);
void PutText(Bytes& bytes, size_t at, std::string_view text);
void Append(Bytes& to, const Bytes& what);
// The 8-bit sum of bytes[from, from + count).
uint8_t Sum8(const Bytes& bytes, size_t from, size_t count);
// Sets bytes[checksumAt] (inside [0, count)) so that bytes[0, count) sum to
// zero.
void SealSum(Bytes& bytes, size_t count, size_t checksumAt);

// ---- the identification record (64 bytes) ----------------------------------

constexpr size_t kIdRecordSize = 64;

struct IdFields {
    std::string model = "DEMO-BOARD";  // at most 32 characters
    char phase = 'T';
    uint8_t major = 1, minor = 7;
    char revision = 'B';
    uint16_t year = 2021;
    uint8_t month = 6, day = 9;
    std::string tag = "XY123";  // 5 characters
    uint8_t minMajor = 1, minMinor = 5;
};

// Sealed (the 64 bytes sum to zero). The defaults give the worked example of
// the record format: DEMO-BOARD, T1.07B, 2021/06/09, tag XY123, accepting
// updates from 1.05, CheckSum 0x73.
Bytes IdRecord(const IdFields& fields = {});

// ---- update packages ---------------------------------------------------------

constexpr size_t kPlaceOffsetSize = 24;
constexpr size_t kMarkerSize = 25;
constexpr size_t kTrailerSize = 32;

// The 24-byte Place_Offset record: "$OFFSET$", Offset, RomName (NUL-padded,
// at most 12 characters).
Bytes PlaceOffset(uint32_t offset, std::string_view romName);
// The 25 bytes between the executable and the image: "$OFFSET$" and zeros.
Bytes Marker();
// The 32-byte trailer of a package or DOSROM whose image starts at offset.
Bytes Trailer(uint32_t offset);

// A DOS executable of exactly size bytes: an MZ header that states that
// length, a filler without "$" (so that the only "$" is what a case puts
// there), and, when it fits, an empty Place_Offset record (Offset 0, RomName
// zero) at recordAt.
Bytes Executable(size_t size, size_t recordAt);
// The end of the file image an MZ header states (bytes in the last page and
// pages), or 0 when bytes hold no MZ header.
size_t ExecutableLength(const Bytes& bytes);

// The bytes of a firmware image's filler.
enum class Filler {
    // A repeating pattern without "$": a scan of the image meets only the
    // records a case plants, so its reads are those of the records alone.
    kWithoutDollar,
    // Every byte value, "$" among them, as in a real image: a scan meets
    // many "$" that begin nothing.
    kEveryValue,
};
// A firmware image of size bytes with record at recordAt (none when record
// is empty); a record that reaches past size makes the image longer.
Bytes FirmwareImage(size_t size, const Bytes& record, size_t recordAt, Filler filler);

// An update package the way a package builder puts it together: exe (its
// Place_Offset record at recordAt gets Offset exe.size() + 25 and romName),
// the marker, the image and the trailer with the same Offset.
Bytes Package(Bytes exe, size_t recordAt, const Bytes& image, std::string_view romName);
// What DOSROM holds when made from a "/ROM:" file: header (the program's
// own Place_Offset record with Offset 24), the file, the trailer with
// Offset 24.
Bytes WrappedRom(const Bytes& header, const Bytes& romFile);

// ---- ACPI --------------------------------------------------------------------

constexpr size_t kAcpiHeaderSize = 36;
constexpr size_t kFacpSize = 116;  // the first ACPI revision's

// An RSDP of 36 bytes: Checksum over the first 20 bytes (made wrong when
// asked), Revision, RsdtAddress and, read from revision 2 on, Length and
// XsdtAddress.
Bytes Rsdp(uint32_t rsdt, uint8_t revision = 0, uint32_t length = 36, bool goodChecksum = true, uint32_t xsdt = 0);
// A table: the 36-byte header and body after it, sealed over all its bytes.
Bytes AcpiTable(std::string_view signature, const Bytes& body = {});
// Writes a Length that lies about the bytes there are, and seals again.
void SetTableLength(Bytes& table, uint32_t length);
// An RSDT that lists these addresses.
Bytes Rsdt(const std::vector<uint32_t>& entries);
// An FACP of 116 bytes with FIRMWARE_CTRL, DSDT and SMI_CMD; its Length
// field says length.
Bytes Facp(uint32_t firmwareCtrl, uint32_t dsdt, uint32_t smiCommand, uint32_t length = kFacpSize);
// The FACS: a signature and a Length, no standard header and no checksum.
Bytes Facs(uint32_t length = 64);

}  // namespace fixtures

/*
 * Builds the byte images that tests feed to the program, each as a fresh vector of plain bytes.
 * The little-endian and text stores at the top write fields at fixed offsets, and the builders
 * below start from a zeroed buffer, so whatever they leave unwritten stays zero. Checksums go in
 * last, since a later store would break them. Package and WrappedRom join finished pieces, and
 * Rsdt and Facp pass a body to AcpiTable, which adds the header and seals the whole.
 */
#include "tests/support/ByteFixtures.h"

#include <algorithm>
#include <stdexcept>

namespace fixtures {

// ---- primitives ------------------------------------------------------------

void PutLe16(Bytes& bytes, size_t at, uint16_t value) {
    // Growth fills the gap with zeros: a store at 4 into an empty vector leaves 6 bytes, the first
    // four zero. It never shrinks.
    if (bytes.size() < at + 2) bytes.resize(at + 2);
    bytes[at] = (uint8_t)value;
    bytes[at + 1] = (uint8_t)(value >> 8);
}

void PutLe32(Bytes& bytes, size_t at, uint32_t value) {
    if (bytes.size() < at + 4) bytes.resize(at + 4);
    // Lowest byte first: 0xE0040 is stored as 40 00 0E 00.
    for (int i = 0; i < 4; ++i) bytes[at + i] = (uint8_t)(value >> (8 * i));
}

// Writes no terminator and clears nothing after the text; NUL padding comes from the zeroed buffer
// the caller started with.
void PutText(Bytes& bytes, size_t at, std::string_view text) {
    if (bytes.size() < at + text.size()) bytes.resize(at + text.size());
    for (size_t i = 0; i < text.size(); ++i) bytes[at + i] = (uint8_t)text[i];
}

void Append(Bytes& to, const Bytes& what) { to.insert(to.end(), what.begin(), what.end()); }

uint8_t Sum8(const Bytes& bytes, size_t from, size_t count) {
    uint8_t sum = 0;
    // The sum wraps modulo 256, and at() throws when the range runs past the end.
    for (size_t i = from; i < from + count; ++i) sum = (uint8_t)(sum + bytes.at(i));
    return sum;
}

void SealSum(Bytes& bytes, size_t count, size_t checksumAt) {
    // The old checksum must be out of the sum before it is taken. For the default IdRecord the
    // other bytes sum to 0x8D, so 0x100 - 0x8D stores 0x73; a sum of 0 gives 0x100, which the cast
    // cuts to 0.
    bytes.at(checksumAt) = 0;
    bytes[checksumAt] = (uint8_t)(0x100 - Sum8(bytes, 0, count));
}

// ---- the identification record ---------------------------------------------

Bytes IdRecord(const IdFields& f) {
    Bytes b(kIdRecordSize, 0);
    PutText(b, 0, "$CN1368$");              // Signature
    b[8] = 2;                               // Version
    b[9] = kIdRecordSize;                   // Size
    // The cut at 32 characters keeps a long name within bytes 10-41, clear of the phase at 42.
    PutText(b, 10, f.model.substr(0, 32));  // ModelName, NUL-padded
    b[42] = (uint8_t)f.phase;               // PhaseCode
    b[43] = f.major;                        // MajorVersion
    b[44] = f.minor;                        // MinorVersion
    b[45] = (uint8_t)f.revision;            // Revison
    PutLe16(b, 46, f.year);                 // Year
    b[48] = f.month;                        // Month
    b[49] = f.day;                          // Day
    PutText(b, 50, f.tag.substr(0, 5));     // Tag
    b[55] = f.minMajor;                     // CurBIOSMinMajor
    b[56] = f.minMinor;                     // CurBIOSMinMinor
                                            // 57-62: Reserved, zero
    SealSum(b, kIdRecordSize, 63);          // CheckSum
    return b;
}

// ---- update packages ---------------------------------------------------------

Bytes PlaceOffset(uint32_t offset, std::string_view romName) {
    // Bytes 12-23 hold the name, so a longer one would make PutText grow the record past its 24
    // bytes. A name of exactly 12 has no NUL after it.
    if (romName.size() > 12) throw std::invalid_argument("a RomName has at most 12 characters");
    Bytes b(kPlaceOffsetSize, 0);
    PutText(b, 0, "$OFFSET$");  // Signature
    PutLe32(b, 8, offset);      // Offset: where the image starts in the file
    PutText(b, 12, romName);    // RomName, NUL-padded
    return b;
}

Bytes Marker() {
    Bytes b(kMarkerSize, 0);
    PutText(b, 0, "$OFFSET$");  // then 17 zero bytes
    return b;
}

// Byte 31 holds the sum itself and not its negative as SealSum would store, so the 32 bytes do not
// in general add up to zero.
Bytes Trailer(uint32_t offset) {
    Bytes b(kTrailerSize, 0);
    PutText(b, 0, "#OvnZR12");  // Signature
    b[8] = 0x01;                // Version
    b[9] = kTrailerSize;        // Size
    PutLe32(b, 10, offset);     // Offset of the image
                                // 14-30: Reserved, zero
    b[31] = Sum8(b, 0, 31);     // CheckSum: the plain sum of bytes 0-30
    return b;
}

// size must be at least 10, or the header stores below would lengthen the vector.
Bytes Executable(size_t size, size_t recordAt) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = (uint8_t)(0x40 + (i * 7) % 0x3F);  // 0x40-0x7E
    PutText(b, 0, "MZ");                                                        // e_magic
    PutLe16(b, 2, (uint16_t)(size % 512));                                      // e_cblp: bytes in the last page
    // Rounds up to whole pages: 1000 bytes give 2 pages with 488 in the last, and 1024 give 2
    // pages with a last-page count of 0, which stands for a full page.
    PutLe16(b, 4, (uint16_t)((size + 511) / 512));                              // e_cp: pages
    PutLe16(b, 6, 0);                                                           // e_crlc: no relocations
    PutLe16(b, 8, 2);                                                           // e_cparhdr: header paragraphs
    // A recordAt too near the end, such as size itself, gives an executable without a record.
    if (recordAt + kPlaceOffsetSize <= size) {
        const Bytes record = PlaceOffset(0, "");
        std::copy(record.begin(), record.end(), b.begin() + recordAt);
    }
    return b;
}

size_t ExecutableLength(const Bytes& bytes) {
    if (bytes.size() < 32 || bytes[0] != 'M' || bytes[1] != 'Z') return 0;
    const size_t lastPage = bytes[2] | bytes[3] << 8, pages = bytes[4] | bytes[5] << 8;
    // Undoes the page split: 2 pages and 488 give 512 + 488 = 1000. The result comes from the
    // header alone, so it can differ from bytes.size().
    return lastPage ? (pages - 1) * 512 + lastPage : pages * 512;
}

Bytes FirmwareImage(size_t size, const Bytes& record, size_t recordAt, Filler filler) {
    Bytes image(size);
    for (size_t i = 0; i < size; ++i) {
        if (filler == Filler::kEveryValue) {
            // 13 is odd, so any 256 bytes in a row take all 256 values; "$" first turns up at
            // index 219.
            image[i] = (uint8_t)(i * 13 + 5);
        } else {
            // The remainder would hit "$" (36) first at i = 5, where 5 * 7 + 1 = 36; such bytes
            // become 0x5A.
            const uint8_t v = (uint8_t)((i * 7 + 1) % 251);
            image[i] = v == '$' ? 0x5A : v;
        }
    }
    if (!record.empty()) {
        if (image.size() < recordAt + record.size()) image.resize(recordAt + record.size());
        std::copy(record.begin(), record.end(), image.begin() + recordAt);
    }
    return image;
}

Bytes Package(Bytes exe, size_t recordAt, const Bytes& image, std::string_view romName) {
    // std::copy below checks no bounds, so the record has to fit inside exe before it is written.
    if (recordAt + kPlaceOffsetSize > exe.size()) throw std::invalid_argument("Place_Offset past the executable");
    // Taken before the appends, while exe.size() is still the executable's own length: 1000 bytes
    // put the image at 1025. The record and the trailer must both carry this value.
    const uint32_t offset = (uint32_t)(exe.size() + kMarkerSize);
    const Bytes record = PlaceOffset(offset, romName);
    std::copy(record.begin(), record.end(), exe.begin() + recordAt);
    Append(exe, Marker());
    Append(exe, image);
    Append(exe, Trailer(offset));
    return exe;
}

// No marker here: the image follows header directly, so header must be exactly 24 bytes for the
// trailer's offset to hold.
Bytes WrappedRom(const Bytes& header, const Bytes& romFile) {
    Bytes b = header;
    Append(b, romFile);
    Append(b, Trailer(kPlaceOffsetSize));
    return b;
}

// ---- ACPI --------------------------------------------------------------------

Bytes Rsdp(uint32_t rsdt, uint8_t revision, uint32_t length, bool goodChecksum, uint32_t xsdt) {
    Bytes b(36, 0);
    PutText(b, 0, "RSD PTR ");  // Signature
    PutText(b, 9, "OEMID ");    // OEMID
    b[15] = revision;           // Revision
    PutLe32(b, 16, rsdt);       // RsdtAddress
    PutLe32(b, 20, length);     // Length (revision 2 on)
    PutLe32(b, 24, xsdt);       // XsdtAddress, low half (revision 2 on)
                                // 32: ExtendedChecksum, left zero; 33-35 Reserved
    SealSum(b, 20, 8);          // Checksum of the first 20 bytes
    // Done after sealing, so the first 20 bytes sum to 1 instead of 0.
    if (!goodChecksum) b[8] = (uint8_t)(b[8] + 1);
    return b;
}

Bytes AcpiTable(std::string_view signature, const Bytes& body) {
    Bytes b(kAcpiHeaderSize, 0);
    PutText(b, 0, signature.substr(0, 4));                     // Signature
    // Counts header and body together: an empty body gives 36, an RSDT with two entries 44.
    PutLe32(b, 4, (uint32_t)(kAcpiHeaderSize + body.size()));  // Length
    b[8] = 1;                                                  // Revision
    PutText(b, 10, "OEMID ");                                  // OEMID; the rest of the header zero
    Append(b, body);
    SealSum(b, b.size(), 9);  // Checksum
    return b;
}

// The checksum covers the bytes really in the vector, whatever length claims; resealing is needed
// because Length is itself part of the sum.
void SetTableLength(Bytes& table, uint32_t length) {
    PutLe32(table, 4, length);
    SealSum(table, table.size(), 9);
}

Bytes Rsdt(const std::vector<uint32_t>& entries) {
    Bytes body;
    for (size_t i = 0; i < entries.size(); ++i) PutLe32(body, 4 * i, entries[i]);  // Entry[i]
    return AcpiTable("RSDT", body);
}

Bytes Facp(uint32_t firmwareCtrl, uint32_t dsdt, uint32_t smiCommand, uint32_t length) {
    Bytes body(kFacpSize - kAcpiHeaderSize, 0);
    // Offsets are written as table offset minus the 36 header bytes, because body starts where the
    // header ends.
    PutLe32(body, 36 - 36, firmwareCtrl);  // FIRMWARE_CTRL: the FACS
    PutLe32(body, 40 - 36, dsdt);          // DSDT
    PutLe32(body, 48 - 36, smiCommand);    // SMI_CMD
    Bytes table = AcpiTable("FACP", body);
    // Only the field changes; the vector keeps its 116 bytes.
    if (length != kFacpSize) SetTableLength(table, length);
    return table;
}

// Here length sets the real size as well as the field, though the two stores bring anything
// shorter up to 8 bytes.
Bytes Facs(uint32_t length) {
    Bytes b(length, 0);
    PutText(b, 0, "FACS");  // Signature
    PutLe32(b, 4, length);  // Length
    return b;
}

}  // namespace fixtures

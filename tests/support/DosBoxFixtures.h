// Bytes the DOSBox cases plant in the emulated PC: the firmware's
// identification record and the ACPI tables (RSDP -> RSDT -> FACP -> FACS,
// DSDT), laid out in one image of the E segment (writable RAM in DOSBox,
// inside the 0xE0000-0xFFFFF range that the program searches), and the step
// that plants them before the program runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/DosBoxHarness.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;

inline void Le16(Bytes& b, size_t at, uint16_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
inline void Le32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}
inline void Text(Bytes& b, size_t at, const std::string& text) { std::memcpy(b.data() + at, text.data(), text.size()); }

// The byte that makes the 8-bit sum of b[0..count) zero when stored at
// checksumAt (which lies inside the range and holds 0 before).
inline void SealSum(Bytes& b, size_t count, size_t checksumAt) {
    uint8_t sum = 0;
    b[checksumAt] = 0;
    for (size_t i = 0; i < count; ++i) sum = (uint8_t)(sum + b[i]);
    b[checksumAt] = (uint8_t)(0x100 - sum);
}

// ---- the identification record (64 bytes) ------------------------------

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

// Field by field; the defaults give the worked example of the record format
// (DEMO-BOARD, T1.07B, 2021/06/09, minimum 1.05, CheckSum 0x73).
inline Bytes IdRecord(const IdFields& f = {}) {
    Bytes b(64, 0);
    Text(b, 0, "$CN1368$");            // Signature
    b[8] = 2;                          // Version
    b[9] = 64;                         // Size
    Text(b, 10, f.model.substr(0, 32));  // ModelName, NUL-padded
    b[42] = (uint8_t)f.phase;          // PhaseCode
    b[43] = f.major;                   // MajorVersion
    b[44] = f.minor;                   // MinorVersion
    b[45] = (uint8_t)f.revision;       // Revison
    Le16(b, 46, f.year);               // Year
    b[48] = f.month;                   // Month
    b[49] = f.day;                     // Day
    Text(b, 50, f.tag.substr(0, 5));   // Tag
    b[55] = f.minMajor;                // CurBIOSMinMajor
    b[56] = f.minMinor;                // CurBIOSMinMinor
    SealSum(b, 64, 63);                // CheckSum; Reserved stays zero
    return b;
}

// ---- ACPI ------------------------------------------------------------------

// RSDP of revision 0: 20 bytes whose sum is zero.
inline Bytes Rsdp(uint32_t rsdt) {
    Bytes b(20, 0);
    Text(b, 0, "RSD PTR ");
    Text(b, 9, "DEMO  ");  // OEMID
    Le32(b, 16, rsdt);     // RsdtAddress
    SealSum(b, 20, 8);
    return b;
}

// A table: the 36-byte header (Signature, Length, Revision 1, checksum over
// the whole table) followed by body.
inline Bytes AcpiTable(const char* signature, const Bytes& body) {
    Bytes b(36, 0);
    Text(b, 0, signature);
    Le32(b, 4, (uint32_t)(36 + body.size()));
    b[8] = 1;
    Text(b, 10, "DEMO  ");
    b.insert(b.end(), body.begin(), body.end());
    SealSum(b, b.size(), 9);
    return b;
}

inline Bytes Rsdt(const std::vector<uint32_t>& entries) {
    Bytes body(4 * entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i) Le32(body, 4 * i, entries[i]);
    return AcpiTable("RSDT", body);
}

// FACP of the first ACPI revision: 116 bytes; FIRMWARE_CTRL at 36, DSDT at
// 40, SMI_CMD at 48.
inline Bytes Facp(uint32_t facs, uint32_t dsdt, uint32_t smiCommand) {
    Bytes body(116 - 36, 0);
    Le32(body, 0, facs);
    Le32(body, 4, dsdt);
    Le32(body, 12, smiCommand);
    return AcpiTable("FACP", body);
}

// FACS: a signature and a Length, no standard header.
inline Bytes Facs() {
    Bytes b(64, 0);
    Text(b, 0, "FACS");
    Le32(b, 4, 64);
    return b;
}

// ---- the E segment image ------------------------------------------------

// An image of physical memory from kBase on, planted by PLANT.EXE.
struct ESegmentImage {
    static constexpr uint32_t kBase = 0xE0000;
    Bytes bytes;
    void Put(uint32_t physical, const Bytes& data) {
        const size_t at = physical - kBase;
        if (bytes.size() < at + data.size()) bytes.resize(at + data.size(), 0);
        std::memcpy(bytes.data() + at, data.data(), data.size());
    }
};

// Where BoardImage puts things.
constexpr uint32_t kRsdpAt = 0xE0000;
constexpr uint32_t kRsdtAt = 0xE0040;
constexpr uint32_t kFacpAt = 0xE0080;
constexpr uint32_t kFacsAt = 0xE0100;
constexpr uint32_t kDsdtAt = 0xE0140;
constexpr uint32_t kRecordAt = 0xE0400;
constexpr uint16_t kSmiCommandPort = 0xB2;

// A board as the program sees it: ACPI tables with the SMI command port
// and, unless record is empty, the identification record.
inline ESegmentImage BoardImage(const Bytes& record = IdRecord(), uint16_t smiCommandPort = kSmiCommandPort) {
    ESegmentImage image;
    image.Put(kRsdpAt, Rsdp(kRsdtAt));
    image.Put(kRsdtAt, Rsdt({kFacpAt}));
    image.Put(kFacpAt, Facp(kFacsAt, kDsdtAt, smiCommandPort));
    image.Put(kFacsAt, Facs());
    image.Put(kDsdtAt, AcpiTable("DSDT", {}));
    if (!record.empty()) image.Put(kRecordAt, record);
    return image;
}

// Adds the image as a file and the PLANT.EXE step that copies it to the E
// segment before the program runs. PLANT's report lands in PLANT.TXT:
// "PLANT: <n> bytes at e000:0" when every byte reads back as written.
inline void PlantBeforeRun(dosbox::RunOptions& options, const ESegmentImage& image) {
    options.files["ESEG.BIN"] = image.bytes;
    options.before.push_back("PLANT.EXE ESEG.BIN E000:0000 > PLANT.TXT");
}

// ---- update packages -----------------------------------------------------

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The trailer of a package whose image starts at offset.
inline Bytes Trailer(uint32_t offset) {
    Bytes t(32, 0);
    Text(t, 0, "#OvnZR12");  // Signature
    t[8] = 0x01;             // Version
    t[9] = 0x20;             // Size
    Le32(t, 10, offset);     // Offset; Reserved stays zero
    uint8_t sum = 0;
    for (int i = 0; i < 31; ++i) sum = (uint8_t)(sum + t[i]);
    t[31] = sum;             // CheckSum: the plain sum of bytes 0 to 30
    return t;
}

// A firmware image of size bytes with its identification record at 0x1000.
inline Bytes Image(const Bytes& record, size_t size = 128 * 1024) {
    Bytes image(size);
    for (size_t i = 0; i < size; ++i) image[i] = (uint8_t)(i * 13 + 5);
    std::memcpy(image.data() + 0x1000, record.data(), record.size());
    return image;
}

// The package the way a package builder puts it together: the built
// SETZRU.EXE's file image (E bytes, from its MZ header) with its
// Place_Offset record's Offset set to E + 25 and RomName set, the 25-byte
// marker, the image, the trailer.
inline Bytes Package(const Bytes& image, const char* romName = "DEMO.BIN") {
    Bytes exe = ReadFile(dosbox::BuildFile("SETZRU.EXE"));
    if (exe.size() < 32) throw std::runtime_error("SETZRU.EXE has no MZ header");
    const uint32_t lastPage = exe[2] | exe[3] << 8, pages = exe[4] | exe[5] << 8;
    const uint32_t e = lastPage ? (pages - 1) * 512 + lastPage : pages * 512;
    exe.resize(e);
    const char signature[] = "$OFFSET$";
    auto at = std::search(exe.begin(), exe.end(), signature, signature + 8);
    if (at == exe.end()) throw std::runtime_error("SETZRU.EXE carries no Place_Offset record");
    const size_t record = (size_t)(at - exe.begin());
    Le32(exe, record + 8, e + 25);
    std::memset(exe.data() + record + 12, 0, 12);
    std::memcpy(exe.data() + record + 12, romName, std::strlen(romName));

    Bytes p = exe;
    Bytes marker(25, 0);
    Text(marker, 0, signature);
    p.insert(p.end(), marker.begin(), marker.end());
    p.insert(p.end(), image.begin(), image.end());
    Bytes t = Trailer(e + 25);
    p.insert(p.end(), t.begin(), t.end());
    return p;
}

}  // namespace fixtures

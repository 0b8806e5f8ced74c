// The emulated board of the DOSBox and FreeDOS cases, built from
// ByteFixtures.h: the firmware's identification record and the ACPI tables
// (RSDP -> RSDT -> FACP -> FACS, DSDT) laid out in one image of the E segment
// (writable RAM in DOSBox, inside the 0xE0000-0xFFFFF range that the program
// searches) with the step that plants them before the program runs, and
// update packages made from the built SETZRU.EXE.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/ByteFixtures.h"
#include "tests/support/DosBoxHarness.h"
#include "tests/support/HarnessSupport.h"

namespace fixtures {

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
    image.Put(kDsdtAt, AcpiTable("DSDT"));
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

// A firmware image of size bytes, every byte value in its filler, with its
// identification record at 0x1000.
inline Bytes BoardFirmware(const Bytes& record, size_t size = 128 * 1024) {
    return FirmwareImage(size, record, 0x1000, Filler::kEveryValue);
}

// The package the way a package builder puts it together from the built
// SETZRU.EXE: its file image (E bytes, from its MZ header) with its
// Place_Offset record's Offset set to E + 25 and RomName set, the marker,
// the image, the trailer.
inline Bytes SetzruPackage(const Bytes& image, std::string_view romName = "DEMO.BIN") {
    Bytes exe = harness::ReadAll(dosbox::BuildFile("SETZRU.EXE"));
    const size_t e = ExecutableLength(exe);
    if (e == 0) throw std::runtime_error("SETZRU.EXE has no MZ header");
    exe.resize(e);
    const char signature[] = "$OFFSET$";
    const auto at = std::search(exe.begin(), exe.end(), signature, signature + 8);
    if (at == exe.end()) throw std::runtime_error("SETZRU.EXE carries no Place_Offset record");
    const size_t recordAt = (size_t)(at - exe.begin());
    return Package(std::move(exe), recordAt, image, romName);
}

}  // namespace fixtures

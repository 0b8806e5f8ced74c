// Shared pieces of the staging tests: update packages and "/ROM:" files put
// together the way a package builder does, and a simulated board that runs
// the example firmware (DEMO-BOARD, version 1.07, minimum 1.05) with ACPI
// tables and an SMI variable service.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/DosRom.h"
#include "app/PackageLayout.h"
#include "app/StagingOptions.h"
#include "lib/ArgList.h"
#include "firmware/BiosIdRecord.h"
#include "tests/support/FirmwareTestSupport.h"
#include "tests/support/UsageText.h"

namespace staging {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& to, size_t at, const void* what, size_t count) {
    if (to.size() < at + count) to.resize(at + count);
    std::memcpy(to.data() + at, what, count);
}

inline Bytes RecordBytes(const BiosIdRecord& record) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof record);
}

// The example record with another model and version (sealed).
inline BiosIdRecord ImageRecord(const std::string& model = "DEMO-BOARD", uint8_t major = 1, uint8_t minor = 7) {
    BiosIdRecord r = ExampleRecord();
    SetModelName(r, model);
    r.MajorVersion = major;
    r.MinorVersion = minor;
    Seal(r);
    return r;
}

// A firmware image of size bytes: a repeating pattern without "$", with the
// record at recordAt (none when recordAt is npos).
inline Bytes FirmwareImage(size_t size, size_t recordAt = 0x100, const BiosIdRecord& record = ImageRecord()) {
    Bytes image(size);
    for (size_t i = 0; i < size; ++i) {
        uint8_t v = (uint8_t)((i * 7 + 1) % 251);
        image[i] = v == '$' ? 0x5A : v;
    }
    if (recordAt != std::string::npos) Put(image, recordAt, &record, sizeof record);
    return image;
}

// The trailer of a package whose image starts at offset.
inline Bytes TrailerBytes(uint32_t offset) {
    PackageTrailer t{};
    std::memcpy(t.Signature, "#OvnZR12", 8);
    t.Version = 1;
    t.Size = 0x20;
    t.Offset = offset;
    t.CheckSum = PackageTrailerChecksum(t);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&t);
    return Bytes(p, p + 32);
}

inline Bytes PlaceOffsetBytes(uint32_t offset, const char* romName) {
    Place_Offset r{};
    std::memcpy(r.Signature, "$OFFSET$", 8);
    r.Offset = offset;
    std::strncpy(reinterpret_cast<char*>(r.RomName), romName, sizeof r.RomName);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
    return Bytes(p, p + 24);
}

// An update package: an "executable" of exeSize bytes (MZ and filler) with
// its Place_Offset record at recordAt, the 25-byte marker, the image and the
// trailer; both Offset fields hold exeSize + 25.
inline Bytes Package(const Bytes& image, size_t exeSize = 4096, size_t recordAt = 0x200,
                     const char* romName = "DEMO.BIN") {
    Bytes p(exeSize, 0x90);
    p[0] = 'M';
    p[1] = 'Z';
    uint32_t offset = (uint32_t)(exeSize + kPackageMarkerSize);
    Put(p, recordAt, PlaceOffsetBytes(offset, romName).data(), 24);
    Bytes marker(kPackageMarkerSize, 0);
    std::memcpy(marker.data(), "$OFFSET$", 8);
    p.insert(p.end(), marker.begin(), marker.end());
    p.insert(p.end(), image.begin(), image.end());
    Bytes t = TrailerBytes(offset);
    p.insert(p.end(), t.begin(), t.end());
    return p;
}

// What DOSROM holds when made from a "/ROM:" file: the program's own
// record with Offset 24, the file, the trailer with Offset 24.
inline Bytes WrappedRom(const Bytes& romFile) {
    Place_Offset header = OwnPlaceOffset();
    header.Offset = 24;
    const uint8_t* h = reinterpret_cast<const uint8_t*>(&header);
    Bytes out(h, h + 24);
    out.insert(out.end(), romFile.begin(), romFile.end());
    Bytes t = TrailerBytes(24);
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

// The running firmware of the example board, ACPI tables with SMI_CMD 0xB2.
inline void PlantBoard(const BiosIdRecord& running = ExampleRecord()) {
    PlantRecord(0xF5000, running);
    PlantTypicalAcpi(0xB2);
}


// The options main reads from these arguments (the program path before them).
inline StagingOptions OptionsFor(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"C:\\SETZRU.EXE"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    ArgList list((int16_t)argv.size(), argv.data());
    return ReadStagingOptions(list);
}

inline std::string Hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", b[i]);
        s += buf;
    }
    return s;
}

}  // namespace staging

// Shared pieces of the staging tests: update packages and "/ROM:" files put
// together the way a package builder does (from ByteFixtures.h, with the
// program's own structs where a case holds one), and a simulated board that runs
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
#include "tests/support/ByteFixtures.h"
#include "tests/support/FirmwareTestSupport.h"
#include "tests/support/UsageText.h"

namespace staging {

using fixtures::Bytes;

inline Bytes RecordBytes(const BiosIdRecord& record) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof record);
}

// The example record with another model and version (sealed).
inline BiosIdRecord ImageRecord(const std::string& model = "DEMO-BOARD", uint8_t major = 1, uint8_t minor = 7) {
    fixtures::IdFields fields;
    fields.model = model;
    fields.major = major;
    fields.minor = minor;
    const Bytes bytes = fixtures::IdRecord(fields);
    BiosIdRecord r;
    std::memcpy(&r, bytes.data(), sizeof r);
    return r;
}

// A firmware image of size bytes without "$" but in the record, which sits
// at recordAt (none when recordAt is npos).
inline Bytes FirmwareImage(size_t size, size_t recordAt = 0x100, const BiosIdRecord& record = ImageRecord()) {
    return fixtures::FirmwareImage(size, recordAt == std::string::npos ? Bytes() : RecordBytes(record), recordAt,
                                   fixtures::Filler::kWithoutDollar);
}

// An update package: an executable of exeSize bytes (fixtures::Executable)
// with its Place_Offset record at recordAt, the 25-byte marker, the image
// and the trailer; both Offset fields hold exeSize + 25.
inline Bytes Package(const Bytes& image, size_t exeSize = 4096, size_t recordAt = 0x200,
                     const char* romName = "DEMO.BIN") {
    return fixtures::Package(fixtures::Executable(exeSize, recordAt), recordAt, image, romName);
}

// What DOSROM holds when made from a "/ROM:" file by this program: its own
// record with Offset 24, the file, the trailer with Offset 24.
inline Bytes WrappedRom(const Bytes& romFile) {
    Place_Offset header = OwnPlaceOffset();
    header.Offset = 24;
    const uint8_t* h = reinterpret_cast<const uint8_t*>(&header);
    return fixtures::WrappedRom(Bytes(h, h + sizeof header), romFile);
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

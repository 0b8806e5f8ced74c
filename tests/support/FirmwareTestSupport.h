// Shared pieces of the platform and firmware tests: a fixture that resets
// the simulated PC and owns the program-wide PlatformIo, and builders of
// identification records and ACPI structures to plant in simulated memory.
#pragma once

#include "firmware/BiosIdRecord.h"
#include "platform/PlatformIo.h"
#include "platform/sim/SimMachine.h"
#include "tests/support/SimFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

class PlatformTest : public SimFixture {
protected:
    void TearDown() override {
        FreshMachine();
        SimFixture::TearDown();
    }
    static SimMachine& sim() { return SimMachine::Get(); }
    // A fresh machine within one test, for each row of a table of cases.
    static void FreshMachine() {
        delete gPlatformIo;
        gPlatformIo = nullptr;
        SimMachine::Get().Reset();
    }
    // Builds the program-wide PlatformIo on the machine as it is set up now.
    PlatformIo& Io() {
        if (!gPlatformIo) gPlatformIo = new PlatformIo;
        return *gPlatformIo;
    }
};

// ---- identification records ---------------------------------------------

// The made-up board of the record format's worked example: DEMO-BOARD,
// T1.07B, 2021/06/09, minimum 1.05, CheckSum 0x73.
inline std::vector<uint8_t> ExampleRecordBytes() {
    return {0x24, 0x43, 0x4E, 0x31, 0x33, 0x36, 0x38, 0x24, 0x02, 0x40, 0x44, 0x45, 0x4D, 0x4F, 0x2D, 0x42,
            0x4F, 0x41, 0x52, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x54, 0x01, 0x07, 0x42, 0xE5, 0x07,
            0x06, 0x09, 0x58, 0x59, 0x31, 0x32, 0x33, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x73};
}

inline BiosIdRecord ExampleRecord() {
    BiosIdRecord record;
    std::vector<uint8_t> bytes = ExampleRecordBytes();
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

inline void SetModelName(BiosIdRecord& record, const std::string& name) {
    std::memset(record.ModelName, 0, sizeof record.ModelName);
    std::memcpy(record.ModelName, name.data(), std::min(name.size(), sizeof record.ModelName));
}

// Recomputes CheckSum so that the 64 bytes sum to zero.
inline void Seal(BiosIdRecord& record) {
    record.CheckSum = RecordChecksumByte(reinterpret_cast<const uint8_t*>(&record), kBiosIdRecordSize - 1);
}

inline void PlantRecord(uint32_t address, const BiosIdRecord& record) {
    SimMachine::Get().PokeBytes(address, &record, sizeof record);
}

// ---- ACPI structures -------------------------------------------------------

inline void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    if (bytes.size() < at + 4) bytes.resize(at + 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = (uint8_t)(value >> (8 * i));
}

// An RSDP: signature, checksum over the first 20 bytes (broken when asked),
// revision, RSDT address and, from revision 2, Length and an XSDT address.
inline std::vector<uint8_t> Rsdp(uint32_t rsdt, uint8_t revision = 0, uint32_t length = 36, bool goodChecksum = true,
                                 uint32_t xsdt = 0) {
    std::vector<uint8_t> bytes(36, 0);
    std::memcpy(bytes.data(), "RSD PTR ", 8);
    std::memcpy(bytes.data() + 9, "OEMID ", 6);
    bytes[15] = revision;
    PutLe32(bytes, 16, rsdt);
    PutLe32(bytes, 20, length);
    PutLe32(bytes, 24, xsdt);
    uint8_t sum = 0;
    for (int i = 0; i < 20; ++i) sum = (uint8_t)(sum + bytes[i]);
    bytes[8] = (uint8_t)(0x100 - sum + (goodChecksum ? 0 : 1));
    return bytes;
}

// A table: the 36-byte header with the given Length field (which may lie
// about the bytes that follow) and the body after it.
inline std::vector<uint8_t> Table(const char* signature, uint32_t length, std::vector<uint8_t> body = {}) {
    std::vector<uint8_t> bytes(36, 0);
    std::memcpy(bytes.data(), signature, 4);
    PutLe32(bytes, 4, length);
    bytes[8] = 1;
    std::memcpy(bytes.data() + 10, "OEMID ", 6);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

inline std::vector<uint8_t> Rsdt(const std::vector<uint32_t>& entries) {
    std::vector<uint8_t> body;
    for (size_t i = 0; i < entries.size(); ++i) PutLe32(body, 4 * i, entries[i]);
    return Table("RSDT", (uint32_t)(36 + body.size()), body);
}

// An FACP of the first ACPI revision (116 bytes).
inline std::vector<uint8_t> Facp(uint32_t firmwareCtrl, uint32_t dsdt, uint32_t smiCommand, uint32_t length = 116) {
    std::vector<uint8_t> body(116 - 36, 0);
    PutLe32(body, 0, firmwareCtrl);
    PutLe32(body, 4, dsdt);
    PutLe32(body, 12, smiCommand);
    return Table("FACP", length, body);
}

// The FACS has no standard header, only a signature and a Length.
inline std::vector<uint8_t> Facs(uint32_t length = 64) {
    std::vector<uint8_t> bytes(length, 0);
    std::memcpy(bytes.data(), "FACS", 4);
    PutLe32(bytes, 4, length);
    return bytes;
}

// Addresses of a typical layout: RSDP in the F segment, tables at the top
// of 128 MiB of RAM.
constexpr uint32_t kRsdpAt = 0xF6A00;
constexpr uint32_t kRsdtAt = 0x07FE0000;
constexpr uint32_t kFacpAt = 0x07FE0100;
constexpr uint32_t kMadtAt = 0x07FE0200;
constexpr uint32_t kFacsAt = 0x07FE0300;
constexpr uint32_t kDsdtAt = 0x07FE0400;
constexpr uint32_t kMadtLength = 0x5A;
constexpr uint32_t kDsdtLength = 0x1234;

// RSDP -> RSDT [FACP, MADT]; FACP -> FACS, DSDT; SMI_CMD as given.
inline void PlantTypicalAcpi(uint32_t smiCommand = 0xB2) {
    SimMachine& m = SimMachine::Get();
    m.LoadBlob(kRsdpAt, Rsdp(kRsdtAt));
    m.LoadBlob(kRsdtAt, Rsdt({kFacpAt, kMadtAt}));
    m.LoadBlob(kFacpAt, Facp(kFacsAt, kDsdtAt, smiCommand));
    m.LoadBlob(kMadtAt, Table("APIC", kMadtLength, std::vector<uint8_t>(kMadtLength - 36, 0x11)));
    m.LoadBlob(kFacsAt, Facs());
    m.LoadBlob(kDsdtAt, Table("DSDT", kDsdtLength, std::vector<uint8_t>(kDsdtLength - 36, 0x5B)));
}

// Shared pieces of the platform and firmware tests: a fixture that resets
// the simulated PC and owns the PlatformIo the code under test is given, the example record
// as the program's struct, and a typical ACPI layout planted in simulated
// memory (the bytes come from ByteFixtures.h).
#pragma once

#include "firmware/BiosIdRecord.h"
#include "platform/PlatformIo.h"
#include "platform/sim/SimMachine.h"
#include "tests/support/ByteFixtures.h"
#include "tests/support/SimFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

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
    void FreshMachine() {
        io_.reset();
        SimMachine::Get().Reset();
    }
    // The PlatformIo on the machine as it is set up now, built on first use.
    PlatformIo& Io() {
        if (!io_) io_ = std::make_unique<PlatformIo>();
        return *io_;
    }

private:
    std::unique_ptr<PlatformIo> io_;
};

// ---- identification records ---------------------------------------------

// The example record (fixtures::IdRecord's defaults) as the program's struct.
inline BiosIdRecord ExampleRecord() {
    BiosIdRecord record;
    const fixtures::Bytes bytes = fixtures::IdRecord();
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

inline void SetModelName(BiosIdRecord& record, const std::string& name) {
    std::memset(record.ModelName, 0, sizeof record.ModelName);
    std::memcpy(record.ModelName, name.data(), std::min(name.size(), sizeof record.ModelName));
}

// Recomputes CheckSum so that the 64 bytes sum to zero (by the fixtures'
// sum, not the program's).
inline void Seal(BiosIdRecord& record) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    fixtures::Bytes bytes(p, p + sizeof record);
    fixtures::SealSum(bytes, fixtures::kIdRecordSize, fixtures::kIdRecordSize - 1);
    record.CheckSum = bytes.back();
}

inline void PlantRecord(uint32_t address, const BiosIdRecord& record) {
    SimMachine::Get().PokeBytes(address, &record, sizeof record);
}

// ---- ACPI structures -------------------------------------------------------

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
    m.LoadBlob(kRsdpAt, fixtures::Rsdp(kRsdtAt));
    m.LoadBlob(kRsdtAt, fixtures::Rsdt({kFacpAt, kMadtAt}));
    m.LoadBlob(kFacpAt, fixtures::Facp(kFacsAt, kDsdtAt, smiCommand));
    m.LoadBlob(kMadtAt, fixtures::AcpiTable("APIC", fixtures::Bytes(kMadtLength - 36, 0x11)));
    m.LoadBlob(kFacsAt, fixtures::Facs());
    m.LoadBlob(kDsdtAt, fixtures::AcpiTable("DSDT", fixtures::Bytes(kDsdtLength - 36, 0x5B)));
}

// The simulated processor: its mode, the flat addressing the core opens,
// and the MSRs.
//
// Flat reads (FlatReadByte/FlatReadDword, the core's reads of physical
// memory) are recorded (FlatReads()) and refused until the core has opened
// flat addressing: CpuLoadFlatFs must have been handed a pseudo-descriptor
// whose base (a physical address, normally from PhysAddrOf) holds a table
// whose entry 0x10 is a present, writable data segment with base 0 and a
// 4 GB limit, and A20 (port 0x92 bit 1) must be on. A refused read returns
// all ones and records SimErrorKind::FlatReadRefused. CpuLoadFlatFs while
// the machine is set to protected mode (SetProtectedMode) records
// ModeSwitchInV86 and opens nothing.
//
// The CRC-32C instruction (CpuHasCrc32c): there when the host processor has
// it, unless a case takes it away (SetCrc32c(false)), so that the core's
// step runs by its tables.
//
// MSRs: a map of 64-bit values. CpuReadMsr/CpuWriteMsr record every access
// with the ESI/EDI values they were given (MsrAccesses()); reading an MSR
// that was never set records UnknownMsr and returns 0.
#pragma once

#include <stdint.h>

#include <array>
#include <map>
#include <vector>

#include "platform/sim/SimBus.h"
#include "platform/sim/SimErrors.h"

struct SimMsrAccess {
    uint32_t msr;
    bool isWrite;
    uint32_t esi, edi;  // the access values loaded before RDMSR/WRMSR
    uint32_t eax, edx;  // written, or read
};

struct SimFlatRead {
    uint32_t address;
    uint8_t size;  // 1 or 4
};

class SimCpu {
public:
    void Reset() { *this = {}; }

    void SetProtectedMode(bool on) { protectedMode_ = on; }
    bool InProtectedMode() const { return protectedMode_; }

    // Reads the descriptor table through bus and opens flat addressing when
    // entry 0x10 is right. The caller drops the mappings afterwards.
    void LoadFlatFs(const uint8_t* pseudoDescriptor, const SimBus& bus, SimErrorLog& errors);
    bool FlatFsLoaded() const { return flatFs_; }
    const std::vector<uint8_t>& LoadedGdt() const { return gdt_; }
    const std::array<uint8_t, 6>& LoadedPseudoDescriptor() const { return pseudoDescriptor_; }
    uint32_t FlatFsLoadCount() const { return flatFsLoads_; }
    // Records the read; false (and FlatReadRefused) when it is refused:
    // before flat addressing is open, with A20 off, or a doubleword past
    // the 4 GB limit.
    bool FlatReadAllowed(uint32_t address, uint8_t size, bool a20, SimErrorLog& errors) {
        if (recordFlatReads_) RecordFlatRead(address, size);
        if (FlatByteReadAllowed(a20) && (size != 4 || address <= 0xFFFFFFFC)) return true;
        RefuseFlatRead(a20, errors);
        return false;
    }
    // What FlatReadAllowed answers for a byte, without recording or refusing.
    bool FlatByteReadAllowed(bool a20) const { return flatFs_ && a20; }
    bool FlatReadsRecorded() const { return recordFlatReads_; }
    const std::vector<SimFlatRead>& FlatReads() const { return flatReads_; }
    void RecordFlatReads(bool on) { recordFlatReads_ = on; }
    void ClearFlatReads() { flatReads_.clear(); }

    void SetCrc32c(bool on) { crc32c_ = on && HostHasCrc32c(); }
    bool HasCrc32c() const { return crc32c_; }
    static bool HostHasCrc32c();

    void SetMsr(uint32_t msr, uint64_t value) { msrs_[msr] = value; }
    bool HasMsr(uint32_t msr) const { return msrs_.count(msr) != 0; }
    uint64_t Msr(uint32_t msr) const;  // 0 when never set
    void ReadMsr(uint32_t msr, uint32_t esi, uint32_t edi, uint32_t* eax, uint32_t* edx, SimErrorLog& errors);
    void WriteMsr(uint32_t msr, uint32_t esi, uint32_t edi, uint32_t eax, uint32_t edx);
    const std::vector<SimMsrAccess>& MsrAccesses() const { return msrAccesses_; }

private:
    void RecordFlatRead(uint32_t address, uint8_t size);
    // Records why a flat read is refused.
    void RefuseFlatRead(bool a20, SimErrorLog& errors) const;

    bool protectedMode_ = false;
    bool flatFs_ = false;
    std::vector<uint8_t> gdt_;
    std::array<uint8_t, 6> pseudoDescriptor_{};
    uint32_t flatFsLoads_ = 0;
    std::vector<SimFlatRead> flatReads_;
    bool recordFlatReads_ = true;
    bool crc32c_ = HostHasCrc32c();

    std::map<uint32_t, uint64_t> msrs_;
    std::vector<SimMsrAccess> msrAccesses_;
};

#include "platform/PlatformIo.h"

#include "seam/Bytes.h"
#include "seam/Cpu.h"

namespace {

constexpr uint16_t kConfigAddressPort = 0xCF8;
constexpr uint16_t kConfigDataPort = 0xCFC;
constexpr uint32_t kConfigEnable = 0x80000000;
constexpr uint32_t kAbsent = 0xFFFFFFFF;  // what a configuration read of nothing returns

constexpr uint16_t kRegVendorDevice = 0x00;
constexpr uint16_t kRegClassRevision = 0x08;

// Candidate window bases, from the top down, while above the floor.
constexpr uint32_t kEcamFirstCandidate = 0xFE000000;
constexpr uint32_t kEcamCandidateStep = 0x02000000;
constexpr uint32_t kEcamFloor = 0xB0000000;

constexpr uint16_t kMaxBus = 255;
constexpr uint8_t kDevicesPerBus = 32;

// The northbridge that needs extended configuration access.
constexpr uint8_t kAmdNbDevice = 0x18;
constexpr uint16_t kAmdVendorId = 0x1022;
constexpr uint16_t kAmdNbDeviceId = 0x1200;
constexpr uint32_t kEnableCf8ExtCfgEdx = 1UL << 14;  // MSR bit 46

// The halves stay in memory so that the access values are joined at run time.
const volatile uint16_t kMsrAccessHalves[4] = {kMsrAccessEsiHigh, kMsrAccessEsiLow, kMsrAccessEdiHigh,
                                               kMsrAccessEdiLow};

uint32_t JoinHalves(uint16_t high, uint16_t low) { return ((uint32_t)high << 16) | low; }
uint32_t MsrAccessEsi() { return JoinHalves(kMsrAccessHalves[0], kMsrAccessHalves[1]); }
uint32_t MsrAccessEdi() { return JoinHalves(kMsrAccessHalves[2], kMsrAccessHalves[3]); }

}  // namespace

PlatformIo::PlatformIo() : ecamBase(kNoPhysAddress), cf8Address(0), cfcPort(kConfigDataPort), ecamAddress(0) {
    DiscoverEcamBase();
    uint32_t id = PciReadDword(0, kAmdNbDevice, 0, kRegVendorDevice);
    if ((uint16_t)id == kAmdVendorId && (uint16_t)(id >> 16) == kAmdNbDeviceId) EnableExtendedCf8();
}

uint8_t PlatformIo::InByte(uint16_t port) { return PortInByte(port); }

uint32_t PlatformIo::InDword(uint16_t port) { return PortInDword(port); }

void PlatformIo::OutDword(uint16_t port, uint32_t value) { PortOutDword(port, value); }

uint32_t PlatformIo::PciReadDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) {
    // The parts are added, not masked: callers keep device to 0-31 and
    // function to 0-7; register bits above 11 fall away.
    cf8Address = kConfigEnable + ((uint32_t)((reg >> 8) & 0xF) << 24) + ((uint32_t)bus << 16) +
                 ((uint32_t)device << 11) + ((uint32_t)function << 8) + (uint32_t)(reg & 0xFC);
    cfcPort = (uint16_t)(kConfigDataPort + (reg & 3));
    OutDword(kConfigAddressPort, cf8Address);
    return InDword(cfcPort);
}

uint32_t PlatformIo::EcamReadDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) {
    if (ecamBase == kNoPhysAddress) return kAbsent;
    ecamAddress = ecamBase + ((uint32_t)bus << 20) + ((uint32_t)device << 15) + ((uint32_t)function << 12) +
                  (uint32_t)(reg & 0xFFC);
    return ReadPhysDword(ecamAddress);
}

void PlatformIo::DiscoverEcamBase() {
    ecamBase = kNoPhysAddress;
    // Only the first function 0 that answers is compared through the window.
    for (uint16_t bus = 0; bus <= kMaxBus; ++bus) {
        for (uint8_t device = 0; device < kDevicesPerBus; ++device) {
            uint32_t id = PciReadDword((uint8_t)bus, device, 0, kRegVendorDevice);
            if (id == kAbsent) continue;
            uint32_t classRevision = PciReadDword((uint8_t)bus, device, 0, kRegClassRevision);
            for (uint32_t candidate = kEcamFirstCandidate; candidate > kEcamFloor; candidate -= kEcamCandidateStep) {
                ecamBase = candidate;
                if (EcamReadDword((uint8_t)bus, device, 0, kRegVendorDevice) != id) continue;
                if (EcamReadDword((uint8_t)bus, device, 0, kRegClassRevision) == classRevision) return;
            }
            ecamBase = kNoPhysAddress;
            return;
        }
    }
}

void PlatformIo::EnableExtendedCf8() {
    CpuRegisters regs = {0, 0, kAmdNbConfigMsr, 0};
    ReadMsr(regs);
    regs.edx |= kEnableCf8ExtCfgEdx;
    WriteMsr(regs);
}

bool PlatformIo::ReadMsr(CpuRegisters& regs) {
    CpuReadMsr(regs.ecx, MsrAccessEsi(), MsrAccessEdi(), &regs.eax, &regs.edx);
    return true;
}

bool PlatformIo::WriteMsr(CpuRegisters& regs) {
    CpuWriteMsr(regs.ecx, MsrAccessEsi(), MsrAccessEdi(), regs.eax, regs.edx);
    return true;
}

bool PlatformIo::CopyPhys(uint32_t address, void* buffer, uint32_t count) const {
    // In pieces that a 16-bit count holds; a near buffer is smaller anyway.
    uint8_t* to = static_cast<uint8_t*>(buffer);
    for (uint32_t done = 0; done < count;) {
        const uint16_t piece = count - done < 0x8000u ? (uint16_t)(count - done) : (uint16_t)0x8000u;
        ReadPhysBytes(address + done, to + done, piece);
        done += piece;
    }
    return true;
}

bool PlatformIo::ReadPhysBlock(uint32_t address, void* buffer) const {
    return CopyPhys(address, buffer, kPhysBlockSize);
}

uint32_t PlatformIo::SearchPhys(uint32_t start, uint32_t length, uint32_t step, uint16_t occurrence,
                                const uint8_t* pattern, int16_t patternLength) const {
    if (patternLength < 0 || patternLength > kPhysBlockSize) return kNoPhysAddress;
    if (step == 0) step = 1;
    const uint16_t need = (uint16_t)patternLength;
    uint8_t window[kPhysBlockSize];
    // Offsets are relative to start, so that start + length may be 2^32.
    uint32_t first = 0;  // the first candidate not yet examined
    for (;;) {
        uint32_t rest = length - first;
        uint16_t windowLength = rest < (uint32_t)kPhysBlockSize ? (uint16_t)rest : (uint16_t)kPhysBlockSize;
        if (windowLength < need) return kNoPhysAddress;
        CopyPhys(start + first, window, windowLength);
        const uint16_t lastFit = (uint16_t)(windowLength - need);
        uint32_t at = 0;  // candidate offset inside the window
        for (;;) {
            // At every position, only where the first byte matches.
            if (step == 1 && need > 0) {
                const uint8_t* hit = FindByte(window + at, pattern[0], lastFit - at + 1);
                if (!hit) {
                    at = lastFit;
                    break;
                }
                at = (uint32_t)(hit - window);
            }
            if (CompareBytes(window + at, pattern, need) == 0) {
                if (occurrence == 0) return start + first + at;
                --occurrence;
            }
            if (step > (uint32_t)(lastFit - at)) break;
            at += step;
        }
        // The next window starts at the candidate after the last one here.
        if (step > length - (first + at)) return kNoPhysAddress;
        first += at + step;
    }
}

uint32_t PlatformIo::FindSignature(uint32_t start, uint32_t length, uint16_t occurrence, const uint8_t* pattern,
                                   int16_t patternLength) const {
    return SearchPhys(start, length, 1, occurrence, pattern, patternLength);
}

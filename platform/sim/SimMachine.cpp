// The simulated PC: its components put together, the bus between them, the
// port routing and a program's start and end. The DOS calls are in SimDos.cpp.
#include "platform/sim/SimMachine.h"

#include <fstream>
#include <iterator>

#include "seam/Bytes.h"
#include "seam/DosServices.h"
#include "platform/sim/SimHeap.h"

namespace {
constexpr uint32_t kAmdNbConfigMsr = 0xC001001F;
constexpr uint64_t kAmdExtendedCf8Bit = 1ull << 46;
}  // namespace

SimMachine& SimMachine::Get() {
    static SimMachine machine;
    return machine;
}

SimMachine::SimMachine() { Reset(); }
SimMachine::~SimMachine() = default;

void SimMachine::Reset() {
    simheap::InternalScope scope;
    memory_.Reset();
    cpu_.Reset();
    ports_.Reset();
    pci_.Reset();
    smm_.Reset();
    console_.Reset();
    files_.Reset();
    dosMemory_.Reset();
    process_.Reset();
    bios_.Reset();
    faults_.Reset();
    errors_.Reset();
    simheap::Arm(false);
    simheap::ResetCounters();
    // The BIOS data area is RAM and starts out zero.
    for (uint32_t a = SimBios::kDataArea; a < SimBios::kDataArea + SimBios::kDataAreaSize; ++a) WriteByte(a, 0);
}

// ---- physical memory ----

uint8_t SimMachine::ReadByte(uint32_t address) const {
    if (const uint8_t* host = memory_.Mapped(address)) return *host;
    if (pci_.InEcamWindow(address)) return pci_.EcamRead(address);
    return memory_.PageRead(address);
}

void SimMachine::ReadBytes(uint32_t address, uint8_t* out, size_t count) const {
    // Without a mapping or the PCI window in the range, whole pages at once.
    if (memory_.MappingCount() == 0 && !pci_.EcamOverlaps(address, count) && count <= 0x100000000ull - address) {
        memory_.PageCopy(address, out, count);
        return;
    }
    SimBus::ReadBytes(address, out, count);
}

void SimMachine::WriteByte(uint32_t address, uint8_t value) {
    if (uint8_t* host = memory_.Mapped(address)) {
        *host = value;
        return;
    }
    if (pci_.InEcamWindow(address)) {
        pci_.EcamWrite(address, value);
        return;
    }
    memory_.PageWrite(address, value);
}

bool SimMachine::LoadFile(uint32_t address, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LoadBlob(address, bytes);
    return true;
}

// ---- flat addressing ----

void SimMachine::LoadFlatFs(const uint8_t* pseudoDescriptor) {
    cpu_.LoadFlatFs(pseudoDescriptor, *this, errors_);
    memory_.DropMappings();
}

uint8_t SimMachine::FlatRead8(uint32_t address) {
    return cpu_.FlatReadAllowed(address, 1, ports_.A20Enabled(), errors_) ? ReadByte(address) : 0xFF;
}

void SimMachine::FlatReadBlock(uint32_t address, uint8_t* out, uint16_t count) {
    // A byte's flat read is allowed or refused by the flat addressing and
    // A20 alone, whatever its address: an allowed block that is not
    // recorded is read whole; otherwise each byte is checked, recorded and
    // refused in turn.
    if (!cpu_.FlatReadsRecorded() && cpu_.FlatByteReadAllowed(ports_.A20Enabled())) {
        ReadBytes(address, out, count);
        return;
    }
    for (uint16_t k = 0; k < count; ++k) out[k] = FlatRead8(address + k);
}

uint32_t SimMachine::FlatRead32(uint32_t address) {
    return cpu_.FlatReadAllowed(address, 4, ports_.A20Enabled(), errors_) ? Peek32(address) : 0xFFFFFFFF;
}

// ---- ports ----

bool SimMachine::ExtendedCf8() const { return (cpu_.Msr(kAmdNbConfigMsr) & kAmdExtendedCf8Bit) != 0; }

uint32_t SimMachine::PortIn(uint16_t port, uint8_t size) {
    uint32_t value;
    if (!ports_.In(port, size, &value) && !pci_.In(port, size, ExtendedCf8(), &value)) value = SimAllOnes(size);
    if (size == 1) value &= 0xFF;
    ports_.Record({port, size, false, value});
    return value;
}

void SimMachine::PortOut(uint16_t port, uint8_t size, uint32_t value) {
    if (size == 1) value &= 0xFF;
    ports_.Record({port, size, true, value});
    if (!ports_.Out(port, size, value)) (void)pci_.Out(port, size, value, ExtendedCf8());
}

// ---- the SMI ----

void SimMachine::SmiWrite(uint32_t ebx, uint32_t esi, uint16_t dx, uint16_t ax, const void* status) {
    ports_.Record({dx, 1, true, (uint32_t)(ax & 0xFF)});
    const uint32_t lateness = smm_.Lateness();
    bool taken = lateness == 0;
    if (taken) smm_.SmiWrite(ebx, esi, dx, ax, *this);
    // The primitive's wait: the registers stay loaded while the status field
    // holds the command word.
    for (uint32_t poll = 1; poll <= SimSmm::kSimSmiWaitPolls && LoadLe32(static_cast<const uint8_t*>(status)) == ax;
         ++poll)
        if (!taken && poll == lateness) {
            smm_.SmiWrite(ebx, esi, dx, ax, *this);
            taken = true;
        }
    // Later still: the registers are the caller's again.
    if (!taken) smm_.SmiWrite(0, 0, dx, ax, *this);
    memory_.DropMappings();
}

// ---- a program's start and end ----

void SimMachine::StartProgram(const std::vector<std::string>& args) {
    size_t tail = 0;
    for (size_t i = 1; i < args.size(); ++i) tail += 1 + args[i].size();
    process_.SetCommandTailFull(tail >= kCommandTailLimit);
    DosInstallCriticalErrorHandler();
}

void SimMachine::EndAbortedProgram() {
    files_.CloseAll();
    process_.End();
}

// ---- fault injection: the heap ----

void SimMachine::ArmHeap(bool armed) { simheap::Arm(armed); }
bool SimMachine::HeapArmed() const { return simheap::Armed(); }
uint32_t SimMachine::AllocCount() const { return simheap::Count(); }
void SimMachine::InjectAllocFault(uint32_t nth) { simheap::FailAt(nth); }
void SimMachine::SetHeapLargest(size_t bytes) { simheap::FailLargerThan(bytes); }
uint64_t SimMachine::HeapPeakBytes() const { return simheap::PeakBytes(); }

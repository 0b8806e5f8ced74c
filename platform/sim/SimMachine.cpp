// The simulated PC: memory, mappings, ports, PCI, MSRs, flat addressing, the
// SMM variable service, the screen and the runner. DOS lives in SimDos.cpp.
#include "platform/sim/SimMachine.h"

#include <fstream>
#include <iterator>

#include "app/Staging.h"
#include "lib/Bytes.h"
#include "lib/Print.h"
#include "platform/dos_services.h"
#include "platform/sim/SimHeap.h"
#include "platform/screen.h"

namespace {

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kMappingBase = 0x10000;
constexpr uint32_t kConventionalTop = 0xA0000;
constexpr uint32_t kAmdNbConfigMsr = 0xC001001F;
constexpr uint64_t kAmdExtendedCf8Bit = 1ull << 46;
constexpr size_t kErrorLimit = 1000;
constexpr size_t kNameLimit = 1024;       // UCS-2 code units the service reads
constexpr uint32_t kDataLimit = 0x10000;  // bytes the service stores
constexpr uint32_t kStatusInvalidParameter = 0x0200;

uint32_t PciKey(uint8_t bus, uint8_t device, uint8_t function) {
    return ((uint32_t)bus << 8) | ((uint32_t)(device & 0x1F) << 3) | (function & 7);
}

uint32_t AllOnes(uint8_t size) { return size == 1 ? 0xFFu : 0xFFFFFFFFu; }

}  // namespace

SimMachine& SimMachine::Get() {
    static SimMachine machine;
    return machine;
}

SimMachine::SimMachine() { Reset(); }
SimMachine::~SimMachine() = default;

void SimMachine::Reset() {
    simheap::InternalScope scope;
    CloseAllFiles();
    pages_.clear();
    mappings_.clear();
    nextMapping_ = kMappingBase;
    protectedMode_ = false;
    a20_ = false;
    flatFs_ = false;
    gdt_.clear();
    pseudoDescriptor_ = {};
    flatFsLoads_ = 0;
    flatReads_.clear();
    recordFlatReads_ = true;
    portHandlers_.clear();
    portAccesses_.clear();
    colourAdapter_ = true;
    retrace_ = 0;
    port92_ = 0;
    cf8_ = 0;
    pci_.clear();
    ecamBase_ = 0xFFFFFFFF;
    ecamSize_ = 0;
    msrs_.clear();
    msrAccesses_.clear();
    smiPort_ = 0xB2;
    smmPresent_ = true;
    smiAnswers_.clear();
    smiAnswersUsed_ = 0;
    smiCalls_.clear();
    variables_.clear();
    drives_.clear();
    currentDrive_ = 0;
    for (uint32_t& count : fileOps_) count = 0;
    fileOpLog_.clear();
    fileFaults_.clear();
    attributes_.clear();
    redirected_ = false;
    stdout_.clear();
    keys_.clear();
    commandProcessor_ = true;
    commands_.clear();
    pauseRuns_ = 0;
    criticalHandler_ = false;
    breakHandler_ = false;
    breakNote_ = false;
    breakHandlerInstalls_ = 0;
    breakAt_ = 0;
    bdaWrites_.clear();
    dosBlocks_.clear();
    dosMemoryParagraphs_ = kDefaultDosMemory;
    dosMemoryPeak_ = 0;
    tickStep_ = 0;
    ignoredErrors_ = 0;
    fileOpObserver_ = nullptr;
    FillScreen(0x07);
    cursorShape_ = 0x0607;
    errors_.clear();
    simheap::Arm(false);
    simheap::ResetCounters();
    // The BIOS data area is RAM and starts out zero.
    for (uint32_t a = 0x400; a < 0x500; ++a) WriteByte(a, 0);
}

void SimMachine::RecordError(SimErrorKind kind, std::string text) {
    if (errors_.size() < kErrorLimit) errors_.push_back({kind, std::move(text)});
}

bool SimMachine::HasError(SimErrorKind kind) const {
    for (const SimError& e : errors_)
        if (e.kind == kind) return true;
    return false;
}

// ---- physical memory ----

uint8_t SimMachine::ReadByte(uint32_t address) const {
    for (const Mapping& m : mappings_)
        if (address - m.address < m.size) return m.host[address - m.address];
    if (ecamBase_ != 0xFFFFFFFF && address - ecamBase_ < ecamSize_) {
        uint32_t offset = address - ecamBase_;
        auto it = pci_.find(offset >> 12);
        return it == pci_.end() ? 0xFF : (*it->second)[offset & 0xFFF];
    }
    auto it = pages_.find(address / kPageSize);
    return it == pages_.end() ? 0xFF : it->second->bytes[address % kPageSize];
}

void SimMachine::WriteByte(uint32_t address, uint8_t value) {
    for (const Mapping& m : mappings_)
        if (address - m.address < m.size) {
            m.host[address - m.address] = value;
            return;
        }
    if (ecamBase_ != 0xFFFFFFFF && address - ecamBase_ < ecamSize_) {
        uint32_t offset = address - ecamBase_;
        auto it = pci_.find(offset >> 12);
        if (it != pci_.end()) (*it->second)[offset & 0xFFF] = value;
        return;
    }
    std::unique_ptr<Page>& page = pages_[address / kPageSize];
    if (!page) {
        page = std::make_unique<Page>();
        for (uint8_t& b : page->bytes) b = 0xFF;
    }
    page->bytes[address % kPageSize] = value;
}

void SimMachine::Poke8(uint32_t address, uint8_t value) { WriteByte(address, value); }
void SimMachine::Poke16(uint32_t address, uint16_t value) {
    for (uint32_t i = 0; i < 2; ++i) WriteByte(address + i, (uint8_t)(value >> (8 * i)));
}
void SimMachine::Poke32(uint32_t address, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) WriteByte(address + i, (uint8_t)(value >> (8 * i)));
}
void SimMachine::PokeBytes(uint32_t address, const void* bytes, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) WriteByte(address + (uint32_t)i, p[i]);
}

bool SimMachine::LoadFile(uint32_t address, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LoadBlob(address, bytes);
    return true;
}

uint8_t SimMachine::Peek8(uint32_t address) const { return ReadByte(address); }
uint16_t SimMachine::Peek16(uint32_t address) const {
    return (uint16_t)(ReadByte(address) | (ReadByte(address + 1) << 8));
}
uint32_t SimMachine::Peek32(uint32_t address) const {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= (uint32_t)ReadByte(address + i) << (8 * i);
    return v;
}
std::vector<uint8_t> SimMachine::PeekBytes(uint32_t address, size_t count) const {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = ReadByte(address + (uint32_t)i);
    return out;
}

uint32_t SimMachine::MapObject(const void* object, uint32_t size) {
    if (object == nullptr) return 0;
    uint8_t* host = static_cast<uint8_t*>(const_cast<void*>(object));
    for (const Mapping& m : mappings_)
        if (host >= m.host && host + size <= m.host + m.size) return m.address + (uint32_t)(host - m.host);
    uint32_t address = nextMapping_;
    uint32_t span = (size + 15) & ~15u;
    if (span == 0) span = 16;
    nextMapping_ += span;
    if (nextMapping_ > kConventionalTop)
        RecordError(SimErrorKind::kConventionalMemoryFull, "PhysAddrOf ran past 0xA0000");
    mappings_.push_back({address, host, size});
    return address;
}

void SimMachine::DropMappings() {
    mappings_.clear();
    nextMapping_ = kMappingBase;
}

// ---- flat addressing ----

void SimMachine::LoadFlatFs(const uint8_t* pseudoDescriptor) {
    ++flatFsLoads_;
    for (size_t i = 0; i < 6; ++i) pseudoDescriptor_[i] = pseudoDescriptor[i];
    if (protectedMode_) {
        RecordError(SimErrorKind::kModeSwitchInV86, "CpuLoadFlatFs while in protected mode");
        DropMappings();
        return;
    }
    uint16_t limit = LoadLe16(pseudoDescriptor);
    uint32_t base = LoadLe32(pseudoDescriptor + 2);
    gdt_ = PeekBytes(base, (size_t)limit + 1);
    DropMappings();
    if (limit < 0x17) {
        RecordError(SimErrorKind::kBadDescriptorTable, "table limit below 0x17: no entry 0x10");
        return;
    }
    const uint8_t* d = gdt_.data() + 0x10;
    uint32_t segLimit = d[0] | (d[1] << 8) | ((uint32_t)(d[6] & 0x0F) << 16);
    if (d[6] & 0x80) segLimit = (segLimit << 12) | 0xFFF;
    uint32_t segBase = d[2] | (d[3] << 8) | ((uint32_t)d[4] << 16) | ((uint32_t)d[7] << 24);
    uint8_t access = d[5];
    bool present = access & 0x80;
    bool dataWritable = (access & 0x18) == 0x10 && (access & 0x02);
    if (!present || !dataWritable || segBase != 0 || segLimit != 0xFFFFFFFF) {
        RecordError(SimErrorKind::kBadDescriptorTable, "entry 0x10 is not a present writable data segment, base 0, 4 GB");
        return;
    }
    flatFs_ = true;
}

bool SimMachine::FlatReadAllowed(uint32_t address, uint8_t size) {
    if (recordFlatReads_) flatReads_.push_back({address, size});
    if (!flatFs_ || !a20_) {
        RecordError(SimErrorKind::kFlatReadRefused,
                    !flatFs_ ? "flat read before CpuLoadFlatFs opened a 4 GB FS" : "flat read with A20 off");
        return false;
    }
    if (size == 4 && address > 0xFFFFFFFC) {
        RecordError(SimErrorKind::kFlatReadRefused, "flat doubleword read past the 4 GB limit");
        return false;
    }
    return true;
}

uint8_t SimMachine::FlatRead8(uint32_t address) {
    return FlatReadAllowed(address, 1) ? ReadByte(address) : 0xFF;
}

uint32_t SimMachine::FlatRead32(uint32_t address) {
    return FlatReadAllowed(address, 4) ? Peek32(address) : 0xFFFFFFFF;
}

// ---- ports and PCI ----

void SimMachine::SetPortHandler(uint16_t port, SimPortHandler handler) { portHandlers_[port] = std::move(handler); }

bool SimMachine::ExtendedCf8() const {
    auto it = msrs_.find(kAmdNbConfigMsr);
    return it != msrs_.end() && (it->second & kAmdExtendedCf8Bit);
}

uint32_t SimMachine::PciDataRead(uint16_t port, uint8_t size) const {
    if (!(cf8_ & 0x80000000)) return AllOnes(size);
    auto it = pci_.find((cf8_ >> 8) & 0xFFFF);
    if (it == pci_.end()) return AllOnes(size);
    uint32_t reg = (cf8_ & 0xFC) + (port - 0xCFC);
    if (ExtendedCf8()) reg += ((cf8_ >> 24) & 0xF) << 8;
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t offset = reg + i;
        uint8_t b = offset < 4096 ? (*it->second)[offset] : 0xFF;
        v |= (uint32_t)b << (8 * i);
    }
    return v;
}

void SimMachine::PciDataWrite(uint16_t port, uint8_t size, uint32_t value) {
    if (!(cf8_ & 0x80000000)) return;
    auto it = pci_.find((cf8_ >> 8) & 0xFFFF);
    if (it == pci_.end()) return;
    uint32_t reg = (cf8_ & 0xFC) + (port - 0xCFC);
    if (ExtendedCf8()) reg += ((cf8_ >> 24) & 0xF) << 8;
    for (uint32_t i = 0; i < size; ++i)
        if (reg + i < 4096) (*it->second)[reg + i] = (uint8_t)(value >> (8 * i));
}

uint32_t SimMachine::PortIn(uint16_t port, uint8_t size) {
    uint32_t value;
    auto handler = portHandlers_.find(port);
    if (handler != portHandlers_.end()) {
        value = handler->second.in ? handler->second.in(port, size) : AllOnes(size);
    } else if (port == 0x92) {
        value = port92_;
    } else if (port == 0x3DA) {
        if (colourAdapter_) {
            retrace_ ^= 0x09;
            value = retrace_;
        } else {
            value = 0xFF;
        }
    } else if (port == 0xCF8 && size == 4) {
        value = cf8_;
    } else if (port >= 0xCFC && port <= 0xCFF) {
        value = PciDataRead(port, size);
    } else {
        value = AllOnes(size);
    }
    if (size == 1) value &= 0xFF;
    portAccesses_.push_back({port, size, false, value});
    return value;
}

void SimMachine::PortOut(uint16_t port, uint8_t size, uint32_t value) {
    if (size == 1) value &= 0xFF;
    portAccesses_.push_back({port, size, true, value});
    auto handler = portHandlers_.find(port);
    if (handler != portHandlers_.end()) {
        if (handler->second.out) handler->second.out(port, size, value);
    } else if (port == 0x92) {
        port92_ = (uint8_t)(value & 0xFE);
        a20_ = (value & 0x02) != 0;
        if (value & 0x01) throw SimReboot{true};
    } else if (port == 0xCF8 && size == 4) {
        cf8_ = value;
    } else if (port >= 0xCFC && port <= 0xCFF) {
        PciDataWrite(port, size, value);
    }
}

std::array<uint8_t, 4096>& SimMachine::AddPciFunction(uint8_t bus, uint8_t device, uint8_t function) {
    std::unique_ptr<std::array<uint8_t, 4096>>& space = pci_[PciKey(bus, device, function)];
    if (!space) {
        space = std::make_unique<std::array<uint8_t, 4096>>();
        space->fill(0xFF);
    }
    return *space;
}

void SimMachine::AddPciDevice(uint8_t bus, uint8_t device, uint8_t function, uint32_t idDword, uint32_t classDword) {
    AddPciFunction(bus, device, function);
    SetPciConfigDword(bus, device, function, 0, idDword);
    SetPciConfigDword(bus, device, function, 8, classDword);
}

void SimMachine::SetPciConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint32_t value) {
    std::array<uint8_t, 4096>& space = AddPciFunction(bus, device, function);
    for (uint32_t i = 0; i < 4; ++i)
        if ((reg & 0xFFC) + i < 4096) space[(reg & 0xFFC) + i] = (uint8_t)(value >> (8 * i));
}

uint32_t SimMachine::PciConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) const {
    auto it = pci_.find(PciKey(bus, device, function));
    if (it == pci_.end()) return 0xFFFFFFFF;
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= (uint32_t)(*it->second)[(reg & 0xFFC) + i] << (8 * i);
    return v;
}

void SimMachine::RemovePciFunction(uint8_t bus, uint8_t device, uint8_t function) {
    pci_.erase(PciKey(bus, device, function));
}

void SimMachine::SetEcamWindow(uint32_t base, uint16_t busCount) {
    ecamBase_ = base;
    if (base == 0xFFFFFFFF || busCount == 0) {
        ecamBase_ = 0xFFFFFFFF;
        ecamSize_ = 0;
        return;
    }
    uint64_t size = (uint64_t)(busCount > 256 ? 256 : busCount) << 20;
    uint64_t room = 0x100000000ull - base;
    ecamSize_ = (uint32_t)(size < room ? size : room);
}

// ---- MSRs ----

uint64_t SimMachine::Msr(uint32_t msr) const {
    auto it = msrs_.find(msr);
    return it == msrs_.end() ? 0 : it->second;
}

void SimMachine::ReadMsr(uint32_t msr, uint32_t esi, uint32_t edi, uint32_t* eax, uint32_t* edx) {
    auto it = msrs_.find(msr);
    uint64_t value = 0;
    if (it == msrs_.end())
        RecordError(SimErrorKind::kUnknownMsr, "RDMSR of an MSR the machine does not have");
    else
        value = it->second;
    *eax = (uint32_t)value;
    *edx = (uint32_t)(value >> 32);
    msrAccesses_.push_back({msr, false, esi, edi, *eax, *edx});
}

void SimMachine::WriteMsr(uint32_t msr, uint32_t esi, uint32_t edi, uint32_t eax, uint32_t edx) {
    msrs_[msr] = ((uint64_t)edx << 32) | eax;
    msrAccesses_.push_back({msr, true, esi, edi, eax, edx});
}

// ---- the SMI and the SMM variable service ----

void SimMachine::SmiWrite(uint32_t ebx, uint32_t esi, uint16_t dx, uint16_t ax) {
    portAccesses_.push_back({dx, 1, true, (uint32_t)(ax & 0xFF)});
    SimSmiCall call{};
    call.ebx = ebx;
    call.esi = esi;
    call.dx = dx;
    call.ax = ax;
    call.onSmiPort = dx == smiPort_;
    for (uint32_t i = 0; i < 80; ++i) call.block[i] = ReadByte(ebx + i);
    call.commandWord = Peek32(ebx + 32);
    if (call.onSmiPort && smmPresent_ && (ax & 0xFF) == 0xEF && (ax >> 8) == 0x03) SmmVariableService(call);
    call.status = Peek32(ebx + 32);
    smiCalls_.push_back(call);
    DropMappings();
}

void SimMachine::SmmVariableService(SimSmiCall& call) {
    const uint8_t* b = call.block.data();
    uint32_t status = smiAnswersUsed_ < smiAnswers_.size() ? smiAnswers_[smiAnswersUsed_++] : 0;
    if ((status & 0xFF00) == 0) {
        SimVariable var;
        for (size_t i = 0; i < 16; ++i) var.guid[i] = b[i];
        uint32_t nameAddress = LoadLe32(b + 16);
        var.attributes = LoadLe32(b + 20);
        uint32_t size = LoadLe32(b + 24);
        uint32_t dataAddress = LoadLe32(b + 28);
        bool terminated = false;
        for (size_t i = 0; i < kNameLimit; ++i) {
            char16_t unit = Peek16(nameAddress + 2 * (uint32_t)i);
            if (unit == 0) {
                terminated = true;
                break;
            }
            var.name.push_back(unit);
            var.nameAscii.push_back((char)(unit & 0xFF));
        }
        if (!terminated || size > kDataLimit) {
            status = kStatusInvalidParameter;
        } else {
            var.data = PeekBytes(dataAddress, size);
            variables_.push_back(std::move(var));
        }
    }
    Poke32(call.ebx + 32, status);
    call.answered = true;
}

const SimVariable* SimMachine::FindVariable(const std::string& nameAscii, const std::array<uint8_t, 16>* guid) const {
    for (auto it = variables_.rbegin(); it != variables_.rend(); ++it)
        if (it->nameAscii == nameAscii && (guid == nullptr || it->guid == *guid)) return &*it;
    return nullptr;
}

// ---- screen ----

void SimMachine::FillScreen(uint8_t attribute, char ch) {
    for (auto& row : screen_) row.fill((uint16_t)((attribute << 8) | (uint8_t)ch));
    cursorRow_ = 0;
    cursorColumn_ = 0;
}

std::string SimMachine::ScreenRowText(uint8_t row) const {
    std::string text;
    for (uint16_t cell : screen_[row % kScreenRows]) text.push_back((char)(cell & 0xFF));
    return text;
}

uint16_t SimMachine::ReadCell(uint8_t row, uint8_t column) {
    if (row >= kScreenRows || column >= kScreenColumns) {
        RecordError(SimErrorKind::kScreenOutOfRange, "ScreenReadCell outside 80x25");
        return 0;
    }
    return screen_[row][column];
}

void SimMachine::WriteCell(uint8_t row, uint8_t column, uint16_t cell) {
    if (row >= kScreenRows || column >= kScreenColumns) {
        RecordError(SimErrorKind::kScreenOutOfRange, "ScreenWriteCell outside 80x25");
        return;
    }
    screen_[row][column] = cell;
}

void SimMachine::GetCursor(uint8_t* row, uint8_t* column) const {
    *row = cursorRow_;
    *column = cursorColumn_;
}

void SimMachine::SetCursor(uint8_t row, uint8_t column) {
    if (row >= kScreenRows || column >= kScreenColumns) {
        RecordError(SimErrorKind::kScreenOutOfRange, "ScreenSetCursor outside 80x25");
        return;
    }
    cursorRow_ = row;
    cursorColumn_ = column;
}

void SimMachine::Teletype(uint8_t ch) {
    switch (ch) {
    case '\r': cursorColumn_ = 0; return;
    case '\n': break;
    case '\b':
        if (cursorColumn_ > 0) --cursorColumn_;
        return;
    case '\a': return;
    default:
        screen_[cursorRow_][cursorColumn_] = (uint16_t)((screen_[cursorRow_][cursorColumn_] & 0xFF00) | ch);
        if (++cursorColumn_ < kScreenColumns) return;
        cursorColumn_ = 0;
        break;
    }
    if (++cursorRow_ < kScreenRows) return;
    cursorRow_ = kScreenRows - 1;
    for (size_t r = 1; r < kScreenRows; ++r) screen_[r - 1] = screen_[r];
    screen_[kScreenRows - 1].fill(0x0720);
}

// ---- the runner ----

SimRunResult SimMachine::Run(const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    size_t stdoutStart = stdout_.size();
    uint32_t pausesBefore = pauseRuns_;
    size_t tail = 0;
    for (size_t i = 1; i < args.size(); ++i) tail += 1 + args[i].size();
    commandTailFull_ = tail >= kCommandTailLimit;

    SimRunResult result;
    result.machine = this;
    struct Disarm {
        ~Disarm() { simheap::Arm(false); }
    } disarm;
    simheap::Arm(true);
    try {
        int16_t code = SetzruMain((int16_t)args.size(), argv.data());
        simheap::Arm(false);
        FlushStandardOutput();
        result.exitCode = code;
    } catch (const SimReboot& reboot) {
        simheap::Arm(false);
        FlushStandardOutput();
        result.rebooted = true;
        result.fastReset = reboot.fastReset;
    } catch (const SimAbort&) {
        // DOS ends the program: its files are closed where they stand, the
        // vectors in its PSP put back, its buffered output lost. The
        // program's own objects are released so that the next run starts
        // afresh.
        simheap::Arm(false);
        result.aborted = true;
        CloseAllFiles();
        breakHandler_ = false;
        criticalHandler_ = false;
        const size_t shown = stdout_.size();
        const bool redirected = redirected_;
        redirected_ = true;  // nothing reaches the screen either
        FlushStandardOutput();
        redirected_ = redirected;
        stdout_.resize(shown);
        ExitCleanup();
    }
    result.stdoutText = stdout_.substr(stdoutStart);
    result.pauseRan = pauseRuns_ > pausesBefore;
    result.warmBootFlag = Peek16(0x472);
    return result;
}

// ---- fault injection: the heap ----

void SimMachine::ArmHeap(bool armed) { simheap::Arm(armed); }
bool SimMachine::HeapArmed() const { return simheap::Armed(); }
uint32_t SimMachine::AllocCount() const { return simheap::Count(); }
void SimMachine::InjectAllocFault(uint32_t nth) { simheap::FailAt(nth); }
void SimMachine::SetHeapLargest(size_t bytes) { simheap::FailLargerThan(bytes); }
uint64_t SimMachine::HeapPeakBytes() const { return simheap::PeakBytes(); }

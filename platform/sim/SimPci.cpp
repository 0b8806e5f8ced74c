/*
 * Holds the configuration bytes of each added function in one map and serves them by three routes:
 * direct dword calls, the memory window, and the latch and data ports. All three arrive at the
 * same key, so a write by one route is seen by the others. A data port access depends on the last
 * doubleword written to 0xCF8, so the latch has to be set first.
 */
#include "platform/sim/SimPci.h"

#include "platform/sim/SimPorts.h"

namespace {

// Bus 1, device 2, function 3 gives 0x113. This must stay equal to latch bits 23-8 and to the
// window offset shifted right by 12, because Selected and the Ecam methods look up spaces_ with
// those values directly.
uint32_t PciKey(uint8_t bus, uint8_t device, uint8_t function) {
    return ((uint32_t)bus << 8) | ((uint32_t)(device & 0x1F) << 3) | (function & 7);
}

bool IsDataPort(uint16_t port) { return port >= 0xCFC && port <= 0xCFF; }

}  // namespace

SimPci::Space& SimPci::AddFunction(uint8_t bus, uint8_t device, uint8_t function) {
    std::unique_ptr<Space>& space = spaces_[PciKey(bus, device, function)];
    if (!space) {
        space = std::make_unique<Space>();
        space->fill(0xFF);
    }
    return *space;
}

void SimPci::AddDevice(uint8_t bus, uint8_t device, uint8_t function, uint32_t idDword, uint32_t classDword) {
    AddFunction(bus, device, function);
    SetConfigDword(bus, device, function, 0, idDword);
    SetConfigDword(bus, device, function, 8, classDword);
}

void SimPci::SetConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint32_t value) {
    Space& space = AddFunction(bus, device, function);
    // The register is rounded down to a doubleword, and the lowest byte goes first: reg 0x0A
    // writes bytes 0x08 to 0x0B.
    for (uint32_t i = 0; i < 4; ++i)
        if ((reg & 0xFFC) + i < 4096) space[(reg & 0xFFC) + i] = (uint8_t)(value >> (8 * i));
}

uint32_t SimPci::ConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) const {
    auto it = spaces_.find(PciKey(bus, device, function));
    if (it == spaces_.end()) return 0xFFFFFFFF;
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= (uint32_t)(*it->second)[(reg & 0xFFC) + i] << (8 * i);
    return v;
}

void SimPci::RemoveFunction(uint8_t bus, uint8_t device, uint8_t function) {
    spaces_.erase(PciKey(bus, device, function));
}

void SimPci::SetEcamWindow(uint32_t base, uint16_t busCount) {
    ecamBase_ = base;
    if (base == 0xFFFFFFFF || busCount == 0) {
        ecamBase_ = 0xFFFFFFFF;
        ecamSize_ = 0;
        return;
    }
    uint64_t size = (uint64_t)(busCount > 256 ? 256 : busCount) << 20;
    // Cuts the window at 4 GiB, so that base + size cannot wrap: 256 buses at 0xF8000000 ask for
    // 0x10000000 bytes and get 0x08000000.
    uint64_t room = 0x100000000ull - base;
    ecamSize_ = (uint32_t)(size < room ? size : room);
}

uint8_t SimPci::EcamRead(uint32_t address) const {
    uint32_t offset = address - ecamBase_;
    auto it = spaces_.find(offset >> 12);
    return it == spaces_.end() ? 0xFF : (*it->second)[offset & 0xFFF];
}

void SimPci::EcamWrite(uint32_t address, uint8_t value) {
    uint32_t offset = address - ecamBase_;
    auto it = spaces_.find(offset >> 12);
    if (it != spaces_.end()) (*it->second)[offset & 0xFFF] = value;
}

SimPci::Space* SimPci::Selected(uint16_t port, bool extendedCf8, uint32_t* reg) const {
    if (!(cf8_ & 0x80000000)) return nullptr;
    auto it = spaces_.find((cf8_ >> 8) & 0xFFFF);
    if (it == spaces_.end()) return nullptr;
    *reg = (cf8_ & 0xFC) + (port - 0xCFC);
    // Latch 0x81000010 on port 0xCFC selects register 0x110 with extendedCf8, and 0x10 without it.
    if (extendedCf8) *reg += ((cf8_ >> 24) & 0xF) << 8;
    return it->second.get();
}

bool SimPci::In(uint16_t port, uint8_t size, bool extendedCf8, uint32_t* value) const {
    if (port == 0xCF8 && size == 4) {
        *value = cf8_;
        return true;
    }
    if (!IsDataPort(port)) return false;
    uint32_t reg = 0;
    const Space* space = Selected(port, extendedCf8, &reg);
    // An absent function still counts as a handled port: the caller gets true and all ones, not
    // false.
    if (space == nullptr) {
        *value = SimAllOnes(size);
        return true;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t offset = reg + i;
        // A doubleword that starts near the end of the space can run past it; those bytes read
        // 0xFF, and Out drops them.
        uint8_t b = offset < 4096 ? (*space)[offset] : 0xFF;
        v |= (uint32_t)b << (8 * i);
    }
    *value = v;
    return true;
}

bool SimPci::Out(uint16_t port, uint8_t size, uint32_t value, bool extendedCf8) {
    if (port == 0xCF8 && size == 4) {
        cf8_ = value;
        return true;
    }
    if (!IsDataPort(port)) return false;
    uint32_t reg = 0;
    Space* space = Selected(port, extendedCf8, &reg);
    if (space == nullptr) return true;
    for (uint32_t i = 0; i < size; ++i)
        if (reg + i < 4096) (*space)[reg + i] = (uint8_t)(value >> (8 * i));
    return true;
}

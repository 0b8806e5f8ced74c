#include "platform/sim/SimMemory.h"

namespace {
constexpr uint32_t kConventionalTop = 0xA0000;
}  // namespace

uint8_t* SimMemory::Mapped(uint32_t address) const {
    for (const Mapping& m : mappings_)
        if (address - m.address < m.size) return m.host + (address - m.address);
    return nullptr;
}

uint8_t SimMemory::PageRead(uint32_t address) const {
    auto it = pages_.find(address / kPageSize);
    return it == pages_.end() ? 0xFF : it->second->bytes[address % kPageSize];
}

void SimMemory::PageWrite(uint32_t address, uint8_t value) {
    std::unique_ptr<Page>& page = pages_[address / kPageSize];
    if (!page) {
        page = std::make_unique<Page>();
        for (uint8_t& b : page->bytes) b = 0xFF;
    }
    page->bytes[address % kPageSize] = value;
}

uint32_t SimMemory::Map(const void* object, uint32_t size, SimErrorLog& errors) {
    if (object == nullptr) return 0;
    uint8_t* host = static_cast<uint8_t*>(const_cast<void*>(object));
    for (const Mapping& m : mappings_)
        if (host >= m.host && host + size <= m.host + m.size) return m.address + (uint32_t)(host - m.host);
    uint32_t address = nextMapping_;
    uint32_t span = (size + 15) & ~15u;
    if (span == 0) span = 16;
    nextMapping_ += span;
    if (nextMapping_ > kConventionalTop)
        errors.Record(SimErrorKind::kConventionalMemoryFull, "PhysAddrOf ran past 0xA0000");
    mappings_.push_back({address, host, size});
    return address;
}

void SimMemory::DropMappings() {
    mappings_.clear();
    nextMapping_ = kMappingBase;
}

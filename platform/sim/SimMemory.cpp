/*
 * Keeps two independent stores: sparse pages filled with 0xFF and created on first write, and a
 * list of host buffers given addresses from a rising counter. Neither consults the other, so which
 * one answers for an address is left to the caller. Page lookups, hits and misses alike, pass
 * through a one-entry cache.
 */
#include "platform/sim/SimMemory.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kConventionalTop = 0xA0000;
}  // namespace

uint8_t* SimMemory::MappedSlow(uint32_t address) const {
    // The subtraction is unsigned, so one comparison tests both ends: for a mapping at 0x10010,
    // address 0x1000F gives 0xFFFFFFFF and fails.
    for (const Mapping& m : mappings_)
        if (address - m.address < m.size) return m.host + (address - m.address);
    return nullptr;
}

const SimMemory::Page* SimMemory::LookUpPage(uint32_t index) const {
    auto it = pages_.find(index);
    lastKnown_ = true;
    lastIndex_ = index;
    last_ = it == pages_.end() ? nullptr : it->second.get();
    return last_;
}

void SimMemory::PageWrite(uint32_t address, uint8_t value) {
    const uint32_t index = address / kPageSize;
    if (FindPage(index) == nullptr) {
        std::unique_ptr<Page>& page = pages_[index];
        page = std::make_unique<Page>();
        for (uint8_t& b : page->bytes) b = 0xFF;
        // FindPage has just cached a null for this index. Without this update the write below
        // would go through that null, and later reads would still see no page.
        lastKnown_ = true;
        lastIndex_ = index;
        last_ = page.get();
    }
    last_->bytes[address % kPageSize] = value;
}

void SimMemory::PageCopy(uint32_t address, uint8_t* out, size_t count) const {
    uint64_t at = address;
    while (count > 0) {
        const uint32_t offset = (uint32_t)(at % kPageSize);
        const size_t part = std::min(count, (size_t)(kPageSize - offset));
        if (const Page* page = FindPage((uint32_t)(at / kPageSize)))
            std::memcpy(out, page->bytes + offset, part);
        else
            std::memset(out, 0xFF, part);
        out += part;
        at += part;
        count -= part;
    }
}

uint32_t SimMemory::Map(const void* object, uint32_t size, SimErrorLog& errors) {
    if (object == nullptr) return 0;
    uint8_t* host = static_cast<uint8_t*>(const_cast<void*>(object));
    for (const Mapping& m : mappings_)
        if (host >= m.host && host + size <= m.host + m.size) return m.address + (uint32_t)(host - m.host);
    uint32_t address = nextMapping_;
    uint32_t span = (size + 15) & ~15u;
    // An empty object still takes a paragraph, so the next mapping gets a different address. A
    // size of 20 takes 32.
    if (span == 0) span = 16;
    nextMapping_ += span;
    if (nextMapping_ > kConventionalTop)
        errors.Record(SimErrorKind::ConventionalMemoryFull, "PhysAddrOf ran past 0xA0000");
    mappings_.push_back({address, host, size});
    return address;
}

void SimMemory::DropMappings() {
    mappings_.clear();
    nextMapping_ = kMappingBase;
}

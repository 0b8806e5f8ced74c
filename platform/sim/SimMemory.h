// The simulated PC's RAM and the program's buffers mapped into it.
//
// RAM: a sparse 4 GiB space of 4 KiB pages, allocated on first write. A
// read of a page that was never written returns 0xFF (all ones, as an empty
// bus delivers).
//
// Map(object, size), behind PhysAddrOf: maps [object, object + size) at a
// fresh, paragraph-aligned address in conventional memory (from 0x10000 up);
// reads and writes there reach the host bytes themselves. A range that lies
// inside an existing mapping gets the address within that mapping, so the
// same object always has the same address while mapped. Lifetime: every
// mapping is dropped on Reset(), after CpuLoadFlatFs has read its table and
// when an SMI completes; the core must therefore ask again for each call it
// hands addresses to (which it does: one attempt builds its block afresh).
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <vector>

#include "platform/sim/SimErrors.h"

class SimMemory {
public:
    void Reset() { *this = {}; }

    // The host byte a mapping puts at address; null when none does.
    uint8_t* Mapped(uint32_t address) const { return mappings_.empty() ? nullptr : MappedSlow(address); }
    uint8_t PageRead(uint32_t address) const {
        const Page* page = FindPage(address / kPageSize);
        return page == nullptr ? 0xFF : page->bytes[address % kPageSize];
    }
    void PageWrite(uint32_t address, uint8_t value);
    // count bytes of the pages from address (which does not wrap past 4 GiB):
    // what PageRead reads of each.
    void PageCopy(uint32_t address, uint8_t* out, size_t count) const;

    uint32_t Map(const void* object, uint32_t size, SimErrorLog& errors);
    void DropMappings();
    size_t MappingCount() const { return mappings_.size(); }

private:
    static constexpr uint32_t kPageSize = 4096;
    static constexpr uint32_t kMappingBase = 0x10000;

    struct Page {
        uint8_t bytes[kPageSize];
    };
    struct Mapping {
        uint32_t address;
        uint8_t* host;
        uint32_t size;
    };

    uint8_t* MappedSlow(uint32_t address) const;
    // The page of an index, or null when it was never written. The answer
    // for the last index asked is kept: the core reads memory front to back,
    // byte by byte, and most of an area it searches was never written.
    const Page* FindPage(uint32_t index) const { return lastKnown_ && index == lastIndex_ ? last_ : LookUpPage(index); }
    const Page* LookUpPage(uint32_t index) const;

    std::map<uint32_t, std::unique_ptr<Page>> pages_;
    std::vector<Mapping> mappings_;
    uint32_t nextMapping_ = kMappingBase;
    // Pages live until Reset(), which clears these too; PageWrite keeps
    // them true when it makes a page.
    mutable bool lastKnown_ = false;
    mutable uint32_t lastIndex_ = 0;
    mutable Page* last_ = nullptr;
};

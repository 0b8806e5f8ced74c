/*
 * Hands out DOS memory as separate host allocations, kept in a map ordered by address. Free wants
 * a block's exact start, while FarBytes also accepts an address inside one and passes addresses
 * outside any block through unchanged. Usage is summed from the live blocks on demand.
 */
#include "platform/sim/SimDosMemory.h"

#include <cstring>

namespace {
constexpr uint8_t kFreshMemory = 0xF6;
}  // namespace

uint32_t SimDosMemory::InUse() const {
    uint32_t n = 0;
    for (const auto& [address, block] : blocks_) n += block.paragraphs;
    return n;
}

bool SimDosMemory::Allocate(uint16_t paragraphs, uintptr_t* block, uint16_t* largest) {
    const uint32_t inUse = InUse();
    // The pool may be set below what is already in use; the unsigned subtraction would then wrap.
    const uint32_t left = paragraphs_ > inUse ? paragraphs_ - inUse : 0;
    if (paragraphs > left || paragraphs == 0) {
        *largest = (uint16_t)(left > 0xFFFF ? 0xFFFF : left);
        return false;
    }
    Block b;
    b.paragraphs = paragraphs;
    b.bytes = std::make_unique<uint8_t[]>((size_t)paragraphs * 16);
    std::memset(b.bytes.get(), kFreshMemory, (size_t)paragraphs * 16);
    *block = reinterpret_cast<uintptr_t>(b.bytes.get());
    blocks_[*block] = std::move(b);
    if (inUse + paragraphs > peak_) peak_ = inUse + paragraphs;
    return true;
}

bool SimDosMemory::Free(uintptr_t block, SimErrorLog& errors) {
    if (blocks_.erase(block) == 0) {
        errors.Record(SimErrorKind::BadMemoryBlock, "DosFreeMemory of an address that is no live block");
        return false;
    }
    return true;
}

uintptr_t SimDosMemory::EndOfBlockHolding(uintptr_t at) const {
    // Only the block before the first one above at can hold it: 2 paragraphs at 0x1000 hold 0x101F
    // but not 0x1020.
    auto it = blocks_.upper_bound(at);
    if (it == blocks_.begin()) return 0;
    --it;
    const uintptr_t end = it->first + (uintptr_t)it->second.paragraphs * 16;
    return at < end ? end : 0;
}

uint8_t* SimDosMemory::FarBytes(uintptr_t at, uint32_t count, SimErrorLog& errors) const {
    const uintptr_t end = EndOfBlockHolding(at);
    // Comparing with end - at avoids an overflow in at + count.
    if (end != 0 && count > end - at) {
        errors.Record(SimErrorKind::FarOutOfBlock, "a far access runs past the end of its DOS memory block");
        return nullptr;
    }
    return reinterpret_cast<uint8_t*>(at);
}

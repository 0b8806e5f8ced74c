// DOS memory in the simulated PC: the pool behind DosAllocateMemory and
// DosFreeMemory, and the checks of far accesses into its blocks.
#include <cstring>

#include "platform/sim/SimMachine.h"

namespace {
constexpr uint8_t kFreshMemory = 0xF6;
}  // namespace

uint32_t SimMachine::DosMemoryInUse() const {
    uint32_t n = 0;
    for (const auto& [address, block] : dosBlocks_) n += block.paragraphs;
    return n;
}

bool SimMachine::DosAllocate(uint16_t paragraphs, uintptr_t* block, uint16_t* largest) {
    const uint32_t inUse = DosMemoryInUse();
    const uint32_t left = dosMemoryParagraphs_ > inUse ? dosMemoryParagraphs_ - inUse : 0;
    if (paragraphs > left || paragraphs == 0) {
        *largest = (uint16_t)(left > 0xFFFF ? 0xFFFF : left);
        return false;
    }
    DosBlock b;
    b.paragraphs = paragraphs;
    b.bytes = std::make_unique<uint8_t[]>((size_t)paragraphs * 16);
    std::memset(b.bytes.get(), kFreshMemory, (size_t)paragraphs * 16);
    *block = reinterpret_cast<uintptr_t>(b.bytes.get());
    dosBlocks_[*block] = std::move(b);
    if (inUse + paragraphs > dosMemoryPeak_) dosMemoryPeak_ = inUse + paragraphs;
    return true;
}

bool SimMachine::DosFree(uintptr_t block) {
    if (dosBlocks_.erase(block) == 0) {
        RecordError(SimErrorKind::kBadMemoryBlock, "DosFreeMemory of an address that is no live block");
        return false;
    }
    return true;
}

uint8_t* SimMachine::FarBytes(uintptr_t at, uint32_t count) {
    auto it = dosBlocks_.upper_bound(at);
    if (it != dosBlocks_.begin()) {
        --it;
        const uintptr_t end = it->first + (uintptr_t)it->second.paragraphs * 16;
        if (at < end && count > end - at) {
            RecordError(SimErrorKind::kFarOutOfBlock, "a far access runs past the end of its DOS memory block");
            return nullptr;
        }
    }
    return reinterpret_cast<uint8_t*>(at);
}

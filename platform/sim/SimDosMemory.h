// DOS memory in the simulated PC (int 21h AH=48h/49h): a pool of
// SetParagraphs paragraphs, counted without fragments; a request larger
// than what is left fails with the rest as the largest block. A block's
// bytes are host memory filled with 0xF6 (DOS does not clear what it
// gives); far accesses that start inside a block and run past its end, and
// a free of anything but a live block, are recorded errors and transfer
// nothing. DOS takes back what a program left allocated at its exit; so
// does Reset().
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>

#include "platform/sim/SimErrors.h"

class SimDosMemory {
public:
    static constexpr uint32_t kDefaultParagraphs = 0x8000;  // 512 KiB

    void Reset() { *this = {}; }

    // The paragraphs Allocate can give in all; 0 gives none.
    void SetParagraphs(uint32_t paragraphs) { paragraphs_ = paragraphs; }
    bool Allocate(uint16_t paragraphs, uintptr_t* block, uint16_t* largest);
    bool Free(uintptr_t block, SimErrorLog& errors);
    // The host bytes of a far range: null (and FarOutOfBlock recorded) when
    // it starts inside a block and runs past the block's end.
    uint8_t* FarBytes(uintptr_t at, uint32_t count, SimErrorLog& errors) const;

    uint32_t InUse() const;  // paragraphs in live blocks
    uint32_t Peak() const { return peak_; }
    size_t BlockCount() const { return blocks_.size(); }
    bool Holds(uintptr_t at) const { return EndOfBlockHolding(at) != 0; }  // the byte at at lies in a live block

private:
    // The end of the live block that holds the byte at at; 0 when none does.
    uintptr_t EndOfBlockHolding(uintptr_t at) const;
    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        uint32_t paragraphs;
    };
    // By host address.
    std::map<uintptr_t, Block> blocks_;
    uint32_t paragraphs_ = kDefaultParagraphs;
    uint32_t peak_ = 0;
};

// The BIOS data area services of the simulated PC: every BiosWriteDataWord
// is recorded as (offset, value) and stored at 0x400 + offset; the tick
// count (0040:006C, physical 0x46C) moves on by SetTickStep's step at every
// BiosTickCount after it is read (default 0, a clock that stands). The data
// area itself is RAM that Reset() zeroes.
#pragma once

#include <stdint.h>

#include <utility>
#include <vector>

#include "platform/sim/SimBus.h"

class SimBios {
public:
    static constexpr uint32_t kDataArea = 0x400;
    static constexpr uint32_t kDataAreaSize = 0x100;

    void Reset() { *this = {}; }

    void WriteDataWord(uint16_t offset, uint16_t value, SimBus& bus) {
        dataWrites_.push_back({offset, value});
        bus.Poke16(kDataArea + offset, value);
    }
    uint32_t TickCount(SimBus& bus) const {
        const uint32_t ticks = bus.Peek32(kTickCount);
        bus.Poke32(kTickCount, ticks + tickStep_);
        return ticks;
    }
    void SetTickStep(uint32_t step) { tickStep_ = step; }
    const std::vector<std::pair<uint16_t, uint16_t>>& DataWrites() const { return dataWrites_; }

private:
    static constexpr uint32_t kTickCount = 0x46C;

    std::vector<std::pair<uint16_t, uint16_t>> dataWrites_;
    uint32_t tickStep_ = 0;
};

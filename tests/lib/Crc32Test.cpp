// CRC-32C, by the processor's instruction and by the tables alike: the
// standard check value and a bitwise reference, the same value however the
// bytes are split and whether they lie in near or DOS memory, and the damage
// a read-back must catch: a single flipped byte anywhere, an odd number of
// flipped bits, a burst, a lost chunk, a stale chunk, two swapped sectors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/Crc32.h"
#include "lib/FarBuffer.h"
#include "seam/Cpu.h"
#include "tests/support/SimFixture.h"

namespace {

uint32_t CrcOf(const std::vector<uint8_t>& bytes) {
    Crc32 crc;
    for (size_t at = 0; at < bytes.size(); at += 0xFE00) {
        const size_t n = std::min<size_t>(0xFE00, bytes.size() - at);
        crc.Add(bytes.data() + at, (uint16_t)n);
    }
    return crc.Value();
}

// 128 KiB in which every 512-byte sector differs from every other.
std::vector<uint8_t> Sample() {
    std::vector<uint8_t> bytes(0x20000);
    uint32_t x = 0x12345678;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 23);
    }
    return bytes;
}

// The CRC bit by bit, as the polynomial defines it.
uint32_t BitwiseCrc32c(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0x82F63B78u : 0);
    }
    return ~crc;
}

// Each case runs by the instruction (true; skipped where the host has none)
// and by the tables (false).
class Crc32Test : public SimFixture, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        if (GetParam() && !SimCpu::HostHasCrc32c()) GTEST_SKIP() << "the host processor has no CRC32 instruction";
        machine().SetCrc32c(GetParam());
        ASSERT_EQ(CpuHasCrc32c(), GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Steps, Crc32Test, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "Instruction" : "Tables");
});

TEST_P(Crc32Test, CheckValueAndNothing) {
    const char* text = "123456789";
    Crc32 crc;
    crc.Add(text, 9);
    EXPECT_EQ(crc.Value(), 0xE3069283u);
    EXPECT_EQ(Crc32().Value(), 0u);
}

TEST_P(Crc32Test, MatchesTheBitwiseCrcAtEveryLength) {
    const std::vector<uint8_t> bytes = Sample();
    for (size_t n : {1, 3, 4, 5, 15, 16, 17, 63, 64, 65, 0x1000, 0xFE00, 0xFFFF}) {
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + n);
        Crc32 crc;
        crc.Add(part.data(), (uint16_t)n);
        EXPECT_EQ(crc.Value(), BitwiseCrc32c(part)) << n << " bytes";
    }
}

TEST_P(Crc32Test, SplitDoesNotMatter) {
    const std::vector<uint8_t> bytes = Sample();
    Crc32 whole, pieces;
    whole.Add(bytes.data(), 0xFFFF);
    for (uint32_t at = 0, step = 1; at < 0xFFFF; step = step * 3 % 1000 + 1) {
        const uint32_t n = std::min<uint32_t>(step, 0xFFFF - at);
        pieces.Add(bytes.data() + at, (uint16_t)n);
        at += n;
    }
    EXPECT_EQ(pieces.Value(), whole.Value());
}

TEST_P(Crc32Test, SingleFlippedBytesAreCaught) {
    std::vector<uint8_t> bytes = Sample();
    bytes.resize(0x8000);
    const uint32_t good = CrcOf(bytes);
    for (size_t at = 0; at < bytes.size(); at += 97) {
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            bytes[at] ^= flip;
            EXPECT_NE(CrcOf(bytes), good) << "byte " << at << " ^ " << (int)flip;
            bytes[at] ^= flip;
        }
    }
}

TEST_P(Crc32Test, OddFlippedBitsAndBurstsAreCaught) {
    std::vector<uint8_t> bytes = Sample();
    bytes.resize(0x4000);
    const uint32_t good = CrcOf(bytes);
    // Bit positions: three bits far apart; five in a row; a burst of 32
    // bits with both ends set across a doubleword boundary; 31 bits spread.
    std::vector<std::vector<size_t>> cases = {
        {5, 0x1000 * 8 + 3, 0x3FFF * 8 + 7},
        {0x200 * 8 + 6, 0x200 * 8 + 7, 0x201 * 8, 0x201 * 8 + 1, 0x201 * 8 + 2},
        {0x7FE * 8 + 1, 0x7FF * 8 + 4, 0x800 * 8 + 2, 0x802 * 8 + 0},
        {},
    };
    for (size_t i = 0; i < 31; ++i) cases.back().push_back(i * 4099);
    for (const std::vector<size_t>& bits : cases) {
        std::vector<uint8_t> damaged = bytes;
        for (size_t bit : bits) damaged[bit / 8] ^= (uint8_t)(1u << (bit % 8));
        EXPECT_NE(CrcOf(damaged), good) << bits.size() << " bits from " << bits.front();
    }
}

TEST_P(Crc32Test, LostChunkIsCaught) {
    const std::vector<uint8_t> bytes = Sample();
    const uint32_t good = CrcOf(bytes);
    for (size_t chunk : {0x0, 0x8000, 0x18000}) {
        std::vector<uint8_t> lost = bytes;
        lost.erase(lost.begin() + chunk, lost.begin() + chunk + 0x8000);
        EXPECT_NE(CrcOf(lost), good) << "chunk at " << chunk << " missing";
        std::vector<uint8_t> zeroed = bytes;  // a chunk that never arrived, the length kept
        std::fill(zeroed.begin() + chunk, zeroed.begin() + chunk + 0x8000, 0);
        EXPECT_NE(CrcOf(zeroed), good) << "chunk at " << chunk << " zero";
    }
}

// A chunk that holds stale bytes: the chunk before it once more (a buffer
// not filled again), or what an earlier file had there.
TEST_P(Crc32Test, StaleChunkIsCaught) {
    const std::vector<uint8_t> bytes = Sample();
    const uint32_t good = CrcOf(bytes);
    std::vector<uint8_t> earlier = bytes;
    for (uint8_t& b : earlier) b = (uint8_t)(b * 7 + 1);
    for (size_t chunk : {0x8000, 0x18000}) {
        std::vector<uint8_t> repeated = bytes;
        std::copy(bytes.begin() + chunk - 0x8000, bytes.begin() + chunk, repeated.begin() + chunk);
        EXPECT_NE(CrcOf(repeated), good) << "chunk at " << chunk << " repeats the one before";
        std::vector<uint8_t> old = bytes;
        std::copy(earlier.begin() + chunk, earlier.begin() + chunk + 0x8000, old.begin() + chunk);
        EXPECT_NE(CrcOf(old), good) << "chunk at " << chunk << " from an earlier file";
    }
}

TEST_P(Crc32Test, TwoSwappedSectorsAreCaught) {
    const std::vector<uint8_t> bytes = Sample();
    const uint32_t good = CrcOf(bytes);
    for (auto [a, b] : {std::pair<size_t, size_t>{0, 1}, {3, 200}, {127, 128}, {0, 255}}) {
        std::vector<uint8_t> swapped = bytes;
        std::swap_ranges(swapped.begin() + a * 512, swapped.begin() + a * 512 + 512, swapped.begin() + b * 512);
        EXPECT_NE(CrcOf(swapped), good) << "sectors " << a << " and " << b;
    }
}

TEST_P(Crc32Test, DosMemoryGivesTheSameValueAsNearMemory) {
    const std::vector<uint8_t> bytes = Sample();
    FarBuffer b = FarBuffer::Take(0xFE00, 0xFE00);
    ASSERT_TRUE(machine().InDosBlock(b.Address()));
    std::memcpy(reinterpret_cast<uint8_t*>(b.Address()), bytes.data(), 0xFE00);  // host address in the sim
    Crc32 far, nearCrc;
    far.AddFar(b.Address(), 0xFE00);
    nearCrc.Add(bytes.data(), 0xFE00);
    EXPECT_EQ(far.Value(), nearCrc.Value());
    EXPECT_TRUE(machine().Errors().empty());
}

}  // namespace

// CRC-32: the standard check value, the same value however the bytes are
// split and whether they lie in near or DOS memory, and the damage a
// read-back must catch: a single flipped byte anywhere, a lost chunk, two
// swapped sectors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/Crc32.h"
#include "lib/FarBuffer.h"
#include "tests/support/SimFixture.h"

namespace {

// Compares Crc32 values of sample data across different splits, after damage, and between near and
// DOS memory. CrcOf does the feeding for the damage tests: Add takes a 16-bit count, so the bytes
// go in as pieces of at most 0xFE00, and the 0x20000 bytes of Sample become 0xFE00, 0xFE00 and
// 0x400. Only the DOS memory test needs the simulated machine, so the others are plain tests
// without a fixture.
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
        // Bits 23 to 30 are taken because the low bits of such a generator repeat quickly: its
        // lowest byte has a period of 256, which would make all the sectors equal and a swap of
        // two of them invisible.
        b = (uint8_t)(x >> 23);
    }
    return bytes;
}

TEST(Crc32Test, CheckValueAndNothing) {
    const char* text = "123456789";
    Crc32 crc;
    crc.Add(text, 9);
    EXPECT_EQ(crc.Value(), 0xCBF43926u);
    EXPECT_EQ(Crc32().Value(), 0u);
}

TEST(Crc32Test, SplitDoesNotMatter) {
    const std::vector<uint8_t> bytes = Sample();
    Crc32 whole, pieces;
    whole.Add(bytes.data(), 0xFFFF);
    // The steps run 1, 4, 13, 40, 121, 364, 93 and so on, between 1 and 1000, so pieces start and
    // end at odd places inside a dword.
    for (uint32_t at = 0, step = 1; at < 0xFFFF; step = step * 3 % 1000 + 1) {
        const uint32_t n = std::min<uint32_t>(step, 0xFFFF - at);
        pieces.Add(bytes.data() + at, (uint16_t)n);
        at += n;
    }
    EXPECT_EQ(pieces.Value(), whole.Value());
}

TEST(Crc32Test, SingleFlippedBytesAreCaught) {
    std::vector<uint8_t> bytes = Sample();
    bytes.resize(0x8000);
    const uint32_t good = CrcOf(bytes);
    // The odd stride of 97 reaches every position within a dword and within a sector.
    for (size_t at = 0; at < bytes.size(); at += 97) {
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            bytes[at] ^= flip;
            EXPECT_NE(CrcOf(bytes), good) << "byte " << at << " ^ " << (int)flip;
            bytes[at] ^= flip;
        }
    }
}

TEST(Crc32Test, LostChunkIsCaught) {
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

TEST(Crc32Test, TwoSwappedSectorsAreCaught) {
    const std::vector<uint8_t> bytes = Sample();
    const uint32_t good = CrcOf(bytes);
    // Neighbours, a distant pair, the two sectors either side of CrcOf's first piece edge (127 *
    // 512 = 0xFE00), and the first with the last.
    for (auto [a, b] : {std::pair<size_t, size_t>{0, 1}, {3, 200}, {127, 128}, {0, 255}}) {
        std::vector<uint8_t> swapped = bytes;
        std::swap_ranges(swapped.begin() + a * 512, swapped.begin() + a * 512 + 512, swapped.begin() + b * 512);
        EXPECT_NE(CrcOf(swapped), good) << "sectors " << a << " and " << b;
    }
}

class Crc32FarTest : public SimFixture {};

TEST_F(Crc32FarTest, DosMemoryGivesTheSameValueAsNearMemory) {
    const std::vector<uint8_t> bytes = Sample();
    FarBuffer b = FarBuffer::Take(0xFE00, 0xFE00);
    // Without this a buffer from the near heap would pass the test and prove nothing about DOS
    // memory.
    ASSERT_TRUE(b.InDosMemory());
    std::memcpy(reinterpret_cast<uint8_t*>(b.Address()), bytes.data(), 0xFE00);  // host address in the sim
    Crc32 far, nearCrc;
    far.AddFar(b.Address(), 0xFE00);
    nearCrc.Add(bytes.data(), 0xFE00);
    EXPECT_EQ(far.Value(), nearCrc.Value());
    EXPECT_TRUE(machine().Errors().empty());
}

}  // namespace

// HeapBuffer: a block the heap could not give is empty, and a block moves
// with its bytes, never copied and never given back twice (the sanitizer
// run sees a double release or a leak).
#include "lib/HeapBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/sim/SimHeap.h"

namespace {

TEST(HeapBuffer, AFullHeapGivesAnEmptyBuffer) {
    simheap::ResetCounters();
    simheap::Arm(true);
    simheap::FailAt(1);
    HeapBuffer failed(100);
    simheap::FailAt(0);
    simheap::Arm(false);
    EXPECT_TRUE(failed.IsEmpty());
    EXPECT_EQ(failed.Size(), 0u);
    EXPECT_EQ(failed.Bytes(), nullptr);
}

TEST(HeapBuffer, MovingHandsTheBlockOver) {
    HeapBuffer a(8);
    ASSERT_EQ(a.Size(), 8u);
    std::memcpy(a.Bytes(), "ABCDEFGH", 8);
    const uint8_t* block = a.Bytes();
    HeapBuffer b(static_cast<HeapBuffer&&>(a));
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(b.Bytes(), block);

    HeapBuffer c(3);
    const uint8_t* earlier = c.Bytes();
    c = static_cast<HeapBuffer&&>(b);
    EXPECT_EQ(c.Bytes(), block);
    EXPECT_EQ(c.Size(), 8u);
    EXPECT_EQ(std::memcmp(c.Bytes(), "ABCDEFGH", 8), 0);
    EXPECT_EQ(b.Bytes(), earlier) << "the earlier block goes with the source";
}

}  // namespace

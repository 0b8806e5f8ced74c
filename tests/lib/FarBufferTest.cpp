// FarBuffer and the far-memory seam against the simulated PC's DOS memory
// pool: where a buffer comes from and how large it is when DOS has plenty,
// a little or none and the heap is short, moves, and file transfers, scans
// and copies on far memory.
#include <gtest/gtest.h>

#include <cstring>

#include "lib/FarBuffer.h"
#include "seam/DosServices.h"
#include "tests/support/SimFixture.h"

namespace {

class FarBufferTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        machine().ArmHeap(true);
    }
    void TearDown() override {
        machine().ArmHeap(false);
        SimFixture::TearDown();
    }
};

struct TakeCase {
    const char* name;
    uint32_t dosParagraphs;  // the DOS memory pool
    size_t heapLargest;      // the near heap's largest piece; 0: no limit
    uint16_t maxBytes, minBytes;
    uint16_t size;        // expected; 0: empty
    uint16_t dosInUse;    // paragraphs of DOS memory it takes; 0: none
    bool sectorAligned;   // starts at a multiple of 512
};

// A DOS buffer of the size asked for takes 32 paragraphs more, the room to
// start on a multiple of 512; a smaller one is DOS's largest block as it
// lies.
const TakeCase kTakeCases[] = {
    {"DosHasPlenty", SimMachine::kDefaultDosMemory, 0, 0xFE00, 0x200, 0xFE00, 0x1000, true},
    {"DosHasLessThanMaxGivesItsLargestInWholeSectors", 0x0A1F, 0, 0xFE00, 0x200, 0xA000, 0x0A00, false},
    {"DosHasTheBufferAndTheRoom", 0x40, 0, 0x200, 0x200, 0x200, 0x40, true},
    {"DosHasTheBufferButNotTheRoomGivesItUnaligned", 0x3F, 0, 0x200, 0x200, 0x200, 0x20, false},
    {"DosHasExactlyTheMinimum", 0x20, 0, 0xFE00, 0x200, 0x200, 0x20, false},
    {"DosHasLessThanTheMinimumFallsBackToTheHeap", 0x1F, 0, 0xFE00, 0x200, 0xFE00, 0, false},
    {"NoDosMemoryFallsBackToTheHeap", 0, 0, 0xFE00, 0x200, 0xFE00, 0, false},
    {"ShortHeapHalvesInWholeSectors", 0, 0x4000, 0xFE00, 0x200, 0x3E00, 0, false},
    {"HeapHalvingEndsAtTheMinimum", 0, 0x3000, 0xFE00, 0x3000, 0x3000, 0, false},
    {"NeitherHasTheMinimum", 0, 0x1FF, 0xFE00, 0x200, 0, 0, false},
    {"MaxIsRoundedDownToWholeSectors", SimMachine::kDefaultDosMemory, 0, 0x81FF, 0x200, 0x8000, 0x820, true},
    {"MinimumAboveMaxIsRefused", SimMachine::kDefaultDosMemory, 0, 0x200, 0x400, 0, 0, false},
};

class FarBufferTake : public FarBufferTest, public ::testing::WithParamInterface<TakeCase> {};

TEST_P(FarBufferTake, SizeAndSource) {
    const TakeCase& c = GetParam();
    machine().SetDosMemory(c.dosParagraphs);
    machine().SetHeapLargest(c.heapLargest);
    {
        FarBuffer b = FarBuffer::Take(c.maxBytes, c.minBytes);
        EXPECT_EQ(b.Size(), c.size);
        const bool inDos = c.dosInUse != 0;
        EXPECT_EQ(machine().InDosBlock(b.Address()), inDos);
        EXPECT_EQ(machine().DosBlockCount(), inDos ? 1u : 0u);
        EXPECT_EQ(machine().DosMemoryInUse(), c.dosInUse);
        if (c.sectorAligned) {
            EXPECT_EQ(b.Address() % 512, 0u);
        }
        if (inDos) {
            // Every byte of it inside the block, written and read back.
            std::vector<uint8_t> bytes(b.Size(), 0x5A), back(b.Size());
            FarCopyFromNear(b.Address(), bytes.data(), b.Size());
            FarCopyToNear(back.data(), b.Address(), b.Size());
            EXPECT_EQ(back, bytes);
        }
    }
    EXPECT_EQ(machine().DosBlockCount(), 0u) << "the block goes back to DOS with its owner";
    EXPECT_TRUE(machine().Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FarBufferTake, ::testing::ValuesIn(kTakeCases),
                         [](const ::testing::TestParamInfo<TakeCase>& i) { return std::string(i.param.name); });

TEST_F(FarBufferTest, MovesHandTheBlockOnAndFreeItOnce) {
    FarBuffer a = FarBuffer::Take(0x1000, 0x200);
    FarBuffer b = FarBuffer::Take(0x2000, 0x200);
    ASSERT_TRUE(machine().InDosBlock(a.Address()) && machine().InDosBlock(b.Address()));
    const FarAddress blockA = a.Address();
    FarBuffer c(std::move(a));
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(c.Address(), blockA);
    c = std::move(b);  // c's first block goes back to DOS now
    EXPECT_EQ(machine().DosBlockCount(), 1u);
    EXPECT_EQ(machine().DosMemoryInUse(), 0x200u + 0x20u);
    c = FarBuffer();
    EXPECT_EQ(machine().DosBlockCount(), 0u);
    EXPECT_TRUE(machine().Errors().empty()) << "no block freed twice";
}

TEST_F(FarBufferTest, DosMemoryIsNotClearedAndIsGivenBackAtReset) {
    FarAddress block;
    uint16_t largest = 0;
    ASSERT_TRUE(DosAllocateMemory(2, &block, &largest));
    uint8_t bytes[32];
    FarCopyToNear(bytes, block, sizeof bytes);
    for (uint8_t v : bytes) EXPECT_EQ(v, 0xF6);
    EXPECT_FALSE(DosAllocateMemory(0xFFFF, &block, &largest));
    EXPECT_EQ(largest, SimMachine::kDefaultDosMemory - 2);
    machine().Reset();
    EXPECT_EQ(machine().DosBlockCount(), 0u);
}

// Both kinds of buffer take the same path: a DOS block and a near array
// read and write a file, and are scanned and copied alike.
TEST_F(FarBufferTest, FilesScansAndCopiesReachDosMemoryAndNearMemoryAlike) {
    std::vector<uint8_t> content(0x3000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = (uint8_t)(i * 7 + 1) == '$' ? '#' : (uint8_t)(i * 7 + 1);
    content[0x2345] = '$';  // the only one
    WriteHostFile("IN.BIN", content);
    for (uint32_t pool : {SimMachine::kDefaultDosMemory, 0u}) {
        SCOPED_TRACE(pool ? "DOS memory" : "near heap");
        machine().SetDosMemory(pool);
        FarBuffer b = FarBuffer::Take(0x3000, 0x3000);
        ASSERT_EQ(b.Size(), 0x3000);
        ASSERT_EQ(machine().InDosBlock(b.Address()), pool != 0);
        DosHandle in = DosOpenRead("C:\\IN.BIN");
        ASSERT_EQ(DosReadFar(in, b.Address(), 0x3000), 0x3000);
        EXPECT_TRUE(DosClose(in));
        EXPECT_EQ(FarFindByte(b.Address(), '$', 0x3000), 0x2345);
        EXPECT_EQ(FarFindByte(b.Address() + 0x2346, '$', 0x3000 - 0x2346), 0x3000 - 0x2346) << "none after it";
        EXPECT_EQ(FarFindByte(b.Address(), '$', 0), 0);
        uint8_t piece[5];
        FarCopyToNear(piece, b.Address() + 0x2343, sizeof piece);
        EXPECT_EQ(0, std::memcmp(piece, &content[0x2343], sizeof piece));
        DosHandle out = DosCreate("C:\\OUT.BIN");
        ASSERT_EQ(DosWriteFar(out, b.Address(), 0x3000), 0x3000);
        EXPECT_TRUE(DosClose(out));
        EXPECT_EQ(ReadHostFile("OUT.BIN"), content);
    }
    EXPECT_TRUE(machine().Errors().empty());
}

TEST_F(FarBufferTest, AccessPastTheEndOfADosBlockIsRecordedAndTransfersNothing) {
    FarAddress block;
    uint16_t largest = 0;
    ASSERT_TRUE(DosAllocateMemory(0x40, &block, &largest));
    WriteHostFile("IN.BIN", std::vector<uint8_t>(0x800, '$'));
    DosHandle in = DosOpenRead("C:\\IN.BIN");
    EXPECT_EQ(DosReadFar(in, block + 0x200, 0x201), -1);
    EXPECT_TRUE(machine().HasError(SimErrorKind::FarOutOfBlock));
    EXPECT_EQ(DosSeek(in, 0, SeekCur), 0u) << "nothing was read";
    EXPECT_TRUE(DosClose(in));
    EXPECT_EQ(DosReadFar(in, block, 0x400), -1) << "closed handle";
    EXPECT_TRUE(DosFreeMemory(block));
}

TEST_F(FarBufferTest, FreeingWhatIsNoBlockIsRecorded) {
    uint8_t nearBytes[16] = {};
    EXPECT_FALSE(DosFreeMemory(FarAddressOf(nearBytes)));
    EXPECT_TRUE(machine().HasError(SimErrorKind::BadMemoryBlock));
}

}  // namespace

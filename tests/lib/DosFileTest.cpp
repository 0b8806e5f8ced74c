// DosFile: one close for every handle opened, however the owner is moved
// and whether or not it was closed first.
#include "lib/DosFile.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/support/SimFixture.h"

namespace {

// Compares the simulated machine's count of close operations before and after a scope that owns
// handles, so a handle leaked or closed twice shows as a wrong difference. The two files made for
// each test start with different bytes, 1 and 4, so reading one byte tells which file a handle
// belongs to.
class DosFileTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        WriteHostFile("A.BIN", std::vector<uint8_t>{1, 2, 3});
        WriteHostFile("B.BIN", std::vector<uint8_t>{4, 5});
    }
    uint32_t Closes() { return machine().FileOpCount(SimFileOp::Close); }
};

TEST_F(DosFileTest, EachHandleIsClosedOnceWhereverItsOwnerGoes) {
    const uint32_t before = Closes();
    {
        DosFile a(DosOpenRead("C:\\A.BIN"));
        ASSERT_TRUE(a.IsOpen());
        DosFile moved(std::move(a));
        EXPECT_FALSE(a.IsOpen());
        EXPECT_EQ(machine().OpenFileCount(), 1u);
        DosFile b(DosOpenRead("C:\\B.BIN"));
        b = std::move(moved);  // B.BIN is closed here, A.BIN now b's
        EXPECT_EQ(Closes(), before + 1);
        EXPECT_EQ(machine().OpenFileCount(), 1u);
        uint8_t byte = 0;
        EXPECT_EQ(DosRead(b.Handle(), &byte, 1), 1);
        EXPECT_EQ(byte, 1) << "the handle moved with its file";
    }
    // Leaving the scope adds one close, for b; a and moved gave their handles away, so two opens
    // make two closes.
    EXPECT_EQ(Closes(), before + 2);
    EXPECT_EQ(machine().OpenFileCount(), 0u);
    EXPECT_FALSE(machine().HasError(SimErrorKind::BadHandle));
}

TEST_F(DosFileTest, CloseTellsAndTheEndClosesNoMore) {
    const uint32_t before = Closes();
    {
        DosFile a(DosOpenRead("C:\\A.BIN"));
        EXPECT_TRUE(a.Close());
        EXPECT_FALSE(a.IsOpen());
        EXPECT_FALSE(a.Close()) << "not open any more";
        DosFile missing(DosOpenRead("C:\\NONE.BIN"));
        EXPECT_FALSE(missing.IsOpen());
        EXPECT_FALSE(missing.Close());
    }
    // Only the first Close counts: the repeated one, the failed open and both destructors add
    // nothing.
    EXPECT_EQ(Closes(), before + 1);
    EXPECT_FALSE(machine().HasError(SimErrorKind::BadHandle));
}

TEST_F(DosFileTest, AFailedCloseIsReported) {
    DosFile a(DosCreate("C:\\NEW.BIN"));
    ASSERT_TRUE(a.IsOpen());
    // Faults are chosen by ordinal, so the count so far plus one hits the very next close.
    machine().InjectFileFault(SimFileOp::Close, machine().FileOpCount(SimFileOp::Close) + 1);
    EXPECT_FALSE(a.Close());
    // A failed close still leaves the owner without a handle.
    EXPECT_FALSE(a.IsOpen());
}

}  // namespace

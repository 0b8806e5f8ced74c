// TableList: order, index lookups, Clear and a node allocation that fails.
#include "firmware/TableList.h"

#include "tests/support/SimFixture.h"

#include <gtest/gtest.h>

namespace {

using TableListTest = SimFixture;

TEST_F(TableListTest, NewListIsEmpty) {
    TableList list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.ItemAt(0), nullptr);
    EXPECT_EQ(list.ItemAt(-1), nullptr);
}

TEST_F(TableListTest, ItemsComeBackInAppendOrder) {
    int x = 1, y = 2, z = 3;
    TableList list;
    ASSERT_TRUE(list.Append(&x));
    ASSERT_TRUE(list.Append(&y));
    ASSERT_TRUE(list.Append(&z));
    EXPECT_EQ(list.Count(), 3);
    const struct {
        int16_t index;
        void* item;
    } cases[] = {{0, &x}, {1, &y}, {2, &z}, {3, nullptr}, {-1, nullptr}, {-32768, nullptr}, {32767, nullptr}};
    for (const auto& c : cases) EXPECT_EQ(list.ItemAt(c.index), c.item) << c.index;
}

TEST_F(TableListTest, ClearKeepsTheItemsAndStartsAgainAtIndexZero) {
    // The items on the heap beside the nodes: once Clear has released the
    // nodes and left the items alone, a block taken then raises the peak to
    // exactly the items and the block (more if a node stayed, less if an
    // item went).
    machine().ArmHeap(true);
    int* items[3] = {new int(10), new int(20), new int(30)};
    TableList list;
    for (int* i : items) ASSERT_TRUE(list.Append(i));
    list.Clear();
    constexpr size_t kBlock = 4096;
    char* volatile block = new char[kBlock];  // volatile: the compiler may not drop the pair
    EXPECT_EQ(machine().HeapPeakBytes(), sizeof items / sizeof items[0] * sizeof(int) + kBlock);
    delete[] block;
    machine().ArmHeap(false);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.ItemAt(0), nullptr);
    for (int* i : items) delete i;
    int w = 40;
    ASSERT_TRUE(list.Append(&w));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.ItemAt(0), &w);
    EXPECT_EQ(list.ItemAt(1), nullptr);
    list.Clear();
    list.Clear();  // on an empty list
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(TableListTest, NullItemIsAccepted) {
    int x = 0;
    TableList list;
    ASSERT_TRUE(list.Append(nullptr));
    ASSERT_TRUE(list.Append(&x));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ItemAt(0), nullptr);
    EXPECT_EQ(list.ItemAt(1), &x);
}

TEST_F(TableListTest, FailedNodeAllocationChangesNothing) {
    int x = 1, y = 2, z = 3;
    TableList list;
    ASSERT_TRUE(list.Append(&x));
    machine().ArmHeap(true);
    machine().InjectAllocFault(machine().AllocCount() + 1);
    EXPECT_FALSE(list.Append(&y));
    machine().ArmHeap(false);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.ItemAt(0), &x);
    EXPECT_EQ(list.ItemAt(1), nullptr);
    // The list still links correctly afterwards.
    ASSERT_TRUE(list.Append(&z));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ItemAt(1), &z);
}

TEST_F(TableListTest, ClearReleasesTheNodes) {
    // 50 nodes, Clear, 5 more: the heap never holds more than the first 50.
    machine().ArmHeap(true);
    TableList* list = new TableList;
    int x = 0;
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(list->Append(&x));
    list->Clear();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(list->Append(&x));
    delete list;
    machine().ArmHeap(false);
    EXPECT_EQ(machine().AllocCount(), 56u);
    EXPECT_EQ(machine().HeapPeakBytes(), sizeof(TableList) + 50 * sizeof(ListNode));
}

}  // namespace

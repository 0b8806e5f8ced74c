// Doubly linked list of untyped item pointers between two sentinel nodes
// held in the list object. The list owns its nodes, never its items.
#pragma once
#include <stdint.h>

struct ListNode {
    ListNode* next;      // the tail sentinel's next is itself
    ListNode* previous;  // the head sentinel's previous is itself
    void* item;          // null in both sentinels
};

class TableList {
public:
    TableList();
    ~TableList();  // Clear; the items are left to their owner
    TableList(const TableList&) = delete;
    TableList& operator=(const TableList&) = delete;

    // Links the item in before the tail sentinel. False, with nothing
    // changed, when no node can be had (heap full, or kMaxCount items).
    [[nodiscard]] bool Append(void* item);
    [[nodiscard]] int16_t Count() const { return count; }
    // The item at a 0-based index; null for an index out of range.
    [[nodiscard]] void* ItemAt(int16_t index) const;
    // Releases every node; the items are left alone.
    void Clear();

    static constexpr int16_t kMaxCount = 32767;

private:
    ListNode* head;
    ListNode* tail;
    ListNode headSentinel;
    ListNode tailSentinel;
    int16_t count;
};

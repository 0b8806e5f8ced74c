#include "firmware/TableList.h"

TableList::TableList() : head(&headSentinel), tail(&tailSentinel), count(0) {
    headSentinel.item = nullptr;
    headSentinel.previous = &headSentinel;
    headSentinel.next = &tailSentinel;
    tailSentinel.item = nullptr;
    tailSentinel.previous = &headSentinel;
    tailSentinel.next = &tailSentinel;
}

TableList::~TableList() { Clear(); }

bool TableList::Append(void* item) {
    if (count == kMaxCount) return false;
    ListNode* node = new ListNode;
    if (!node) return false;
    ListNode* last = tail->previous;
    node->item = item;
    node->previous = last;
    node->next = tail;
    last->next = node;
    tail->previous = node;
    ++count;
    return true;
}

void* TableList::ItemAt(int16_t index) const {
    if (index < 0 || index >= count) return nullptr;
    ListNode* node = head->next;
    for (int16_t i = 0; i < index; ++i) node = node->next;
    return node->item;
}

void TableList::Clear() {
    while (head->next != tail) {
        ListNode* node = head->next;
        head->next = node->next;
        node->next->previous = head;
        delete node;
    }
    count = 0;
}

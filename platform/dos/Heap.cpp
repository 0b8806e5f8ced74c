// The heap between the bss and the stack, and operator new and delete on it.
//
// First fit over an address-ordered list of free blocks; freeing merges a
// block with its free neighbours. Every block starts with its size (header
// included); sizes are multiples of 4. A request that does not fit gets null
// (the build uses -fcheck-new).
#include <stddef.h>
#include <stdint.h>

#include "platform/dos/DosRuntime.h"

extern "C" {
extern char __heap_start[];
extern char __heap_end[];
}

namespace {

struct FreeBlock {
    uint16_t size;
    FreeBlock* next;
};
constexpr uint16_t kHeader = 4;
constexpr uint16_t kMinBlock = sizeof(FreeBlock) < 8 ? 8 : sizeof(FreeBlock);

FreeBlock* gFreeList;
uint16_t gHeapInUse;
uint16_t gHeapPeak;

void* HeapAlloc(size_t request) {
    if (request > 0xFFF0) return nullptr;
    uint16_t need = (uint16_t)((request + kHeader + 3) & ~3u);
    if (need < kMinBlock) need = kMinBlock;
    FreeBlock** link = &gFreeList;
    for (FreeBlock* block = gFreeList; block; link = &block->next, block = block->next) {
        if (block->size < need) continue;
        if (block->size - need >= kMinBlock) {
            FreeBlock* rest = reinterpret_cast<FreeBlock*>(reinterpret_cast<char*>(block) + need);
            rest->size = (uint16_t)(block->size - need);
            rest->next = block->next;
            *link = rest;
            block->size = need;
        } else {
            *link = block->next;
        }
        gHeapInUse = (uint16_t)(gHeapInUse + block->size);
        if (gHeapInUse > gHeapPeak) gHeapPeak = gHeapInUse;
        return reinterpret_cast<char*>(block) + kHeader;
    }
    return nullptr;
}

void HeapFree(void* pointer) {
    if (!pointer) return;
    FreeBlock* block = reinterpret_cast<FreeBlock*>(static_cast<char*>(pointer) - kHeader);
    gHeapInUse = (uint16_t)(gHeapInUse - block->size);
    FreeBlock* before = nullptr;
    FreeBlock* after = gFreeList;
    while (after && after < block) {
        before = after;
        after = after->next;
    }
    block->next = after;
    if (after && reinterpret_cast<char*>(block) + block->size == reinterpret_cast<char*>(after)) {
        block->size = (uint16_t)(block->size + after->size);
        block->next = after->next;
    }
    if (before) {
        before->next = block;
        if (reinterpret_cast<char*>(before) + before->size == reinterpret_cast<char*>(block)) {
            before->size = (uint16_t)(before->size + block->size);
            before->next = block->next;
        }
    } else {
        gFreeList = block;
    }
}

}  // namespace

void DosHeapInit() {
    gFreeList = reinterpret_cast<FreeBlock*>(__heap_start);
    gFreeList->size = (uint16_t)(__heap_end - __heap_start);
    gFreeList->next = nullptr;
    gHeapInUse = 0;
    gHeapPeak = 0;
}

uint16_t DosHeapPeak() { return gHeapPeak; }
uint16_t DosHeapInUse() { return gHeapInUse; }

uint16_t DosHeapLargestRequest() {
    uint16_t largest = 0;
    for (FreeBlock* block = gFreeList; block; block = block->next)
        if (block->size > largest) largest = block->size;
    return largest >= kHeader ? (uint16_t)(largest - kHeader) : 0;
}

void* operator new(size_t size) { return HeapAlloc(size); }
void* operator new[](size_t size) { return HeapAlloc(size); }
void operator delete(void* p) noexcept { HeapFree(p); }
void operator delete[](void* p) noexcept { HeapFree(p); }
void operator delete(void* p, size_t) noexcept { HeapFree(p); }
void operator delete[](void* p, size_t) noexcept { HeapFree(p); }

// Replacement global operator new/delete. Every block carries a small header
// with its size and whether it was counted, so that the live and peak figures
// of the core's heap stay right whichever delete releases it. Aligned new
// keeps the library's own pair and is not replaced.
#include "platform/sim/SimHeap.h"

#include <cstdlib>
#include <new>

namespace simheap {

int gInternalDepth = 0;

namespace {

bool gArmed = false;
uint32_t gCount = 0;
uint32_t gFailAt = 0;
size_t gLargest = 0;  // 0: no limit
uint64_t gLive = 0;
uint64_t gPeak = 0;

struct alignas(16) Header {
    size_t size;
    bool counted;
};
static_assert(sizeof(Header) == 16, "header keeps max_align_t alignment");

// Null only for a counted allocation that the injector fails, or when the
// host itself is out of memory.
void* Allocate(size_t size) {
    bool counted = gArmed && gInternalDepth == 0;
    if (counted) {
        ++gCount;
        if (gFailAt != 0 && gCount == gFailAt) return nullptr;
        if (gLargest != 0 && size > gLargest) return nullptr;
    }
    void* raw = std::malloc(sizeof(Header) + size);
    if (raw == nullptr) return nullptr;
    Header* header = static_cast<Header*>(raw);
    header->size = size;
    header->counted = counted;
    if (counted) {
        gLive += size;
        if (gLive > gPeak) gPeak = gLive;
    }
    return header + 1;
}

void Release(void* p) {
    if (p == nullptr) return;
    Header* header = static_cast<Header*>(p) - 1;
    // A block counted before a Reset may outlive the counters it was added to.
    if (header->counted) gLive -= header->size < gLive ? header->size : gLive;
    std::free(header);
}

void* AllocateOrThrow(size_t size) {
    void* p = Allocate(size);
    // A failure the injector chose is the core's null; the host's own
    // exhaustion is the library's bad_alloc.
    if (p == nullptr && !(gArmed && gInternalDepth == 0)) throw std::bad_alloc();
    return p;
}

}  // namespace

void Arm(bool armed) { gArmed = armed; }
bool Armed() { return gArmed; }
void ResetCounters() {
    gCount = 0;
    gFailAt = 0;
    gLargest = 0;
    gLive = 0;
    gPeak = 0;
}
uint32_t Count() { return gCount; }
void FailAt(uint32_t nth) { gFailAt = nth; }
void FailLargerThan(size_t bytes) { gLargest = bytes; }
uint64_t PeakBytes() { return gPeak; }

}  // namespace simheap

void* operator new(size_t size) { return simheap::AllocateOrThrow(size); }
void* operator new[](size_t size) { return simheap::AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return simheap::Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return simheap::Allocate(size); }
void operator delete(void* p) noexcept { simheap::Release(p); }
void operator delete[](void* p) noexcept { simheap::Release(p); }
void operator delete(void* p, size_t) noexcept { simheap::Release(p); }
void operator delete[](void* p, size_t) noexcept { simheap::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { simheap::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { simheap::Release(p); }

#include "lib/FarBuffer.h"

#include "seam/DosServices.h"

namespace {

constexpr uint16_t kSector = 512;
constexpr uint16_t kParagraph = 16;

uint16_t WholeSectors(uint32_t bytes) {
    if (bytes > 0xFFFF) bytes = 0xFFFF;
    return (uint16_t)(bytes >= kSector ? bytes & ~(uint32_t)(kSector - 1) : bytes);
}

}  // namespace

FarBuffer::FarBuffer(FarBuffer&& other)
    : address(other.address), size(other.size), inDosMemory(other.inDosMemory), heap(other.heap) {
    other.size = 0;
    other.heap = nullptr;
}

FarBuffer& FarBuffer::operator=(FarBuffer&& other) {
    if (this != &other) {
        Release();
        address = other.address;
        size = other.size;
        inDosMemory = other.inDosMemory;
        heap = other.heap;
        other.size = 0;
        other.heap = nullptr;
    }
    return *this;
}

void FarBuffer::Release() {
    if (size != 0 && inDosMemory) (void)DosFreeMemory(address);
    delete[] heap;
    heap = nullptr;
    size = 0;
}

FarBuffer FarBuffer::Take(uint16_t maxBytes, uint16_t minBytes) {
    FarBuffer b;
    if (minBytes == 0 || minBytes > maxBytes) return b;
    const uint16_t wanted = WholeSectors(maxBytes) >= minBytes ? WholeSectors(maxBytes) : minBytes;
    uint16_t largest = 0;
    FarAddress block;
    const uint16_t paragraphs = (uint16_t)((wanted + kParagraph - 1) / kParagraph);
    uint16_t got = 0;
    if (DosAllocateMemory(paragraphs, &block, &largest)) {
        got = wanted;
    } else {
        got = WholeSectors((uint32_t)largest * kParagraph);
        if (got < minBytes || !DosAllocateMemory((uint16_t)((got + kParagraph - 1) / kParagraph), &block, &largest))
            got = 0;
    }
    if (got != 0) {
        b.address = block;
        b.size = got;
        b.inDosMemory = true;
        return b;
    }
    for (uint16_t n = wanted;; n = WholeSectors(n / 2) > minBytes ? WholeSectors(n / 2) : minBytes) {
        b.heap = new uint8_t[n];
        if (b.heap) {
            b.address = FarAddressOf(b.heap);
            b.size = n;
            return b;
        }
        if (n == minBytes) return b;
    }
}

#include "lib/FarBuffer.h"

#include "seam/DosServices.h"

namespace {

constexpr uint16_t kSector = 512;
constexpr uint16_t kParagraph = 16;
// What a DOS block has beyond the buffer, for the buffer to start on a
// multiple of 512 wherever DOS puts the block.
constexpr uint16_t kAlignmentRoom = kSector / kParagraph;

uint16_t WholeSectors(uint32_t bytes) {
    if (bytes > 0xFFFF) bytes = 0xFFFF;
    return (uint16_t)(bytes >= kSector ? bytes & ~(uint32_t)(kSector - 1) : bytes);
}

uint16_t Paragraphs(uint16_t bytes) { return (uint16_t)((bytes + kParagraph - 1) / kParagraph); }

}  // namespace

FarBuffer::FarBuffer(FarBuffer&& other)
    : address(other.address), dosBlock(other.dosBlock), size(other.size), heap(other.heap) {
    other.size = 0;
    other.heap = nullptr;
}

FarBuffer& FarBuffer::operator=(FarBuffer&& other) {
    if (this != &other) {
        Release();
        address = other.address;
        dosBlock = other.dosBlock;
        size = other.size;
        heap = other.heap;
        other.size = 0;
        other.heap = nullptr;
    }
    return *this;
}

void FarBuffer::Release() {
    if (size != 0 && dosBlock != 0) (void)DosFreeMemory(dosBlock);
    delete[] heap;
    heap = nullptr;
    size = 0;
}

FarBuffer FarBuffer::Take(uint16_t maxBytes, uint16_t minBytes) {
    FarBuffer b;
    if (minBytes == 0 || minBytes > maxBytes) return b;
    const uint16_t wanted = WholeSectors(maxBytes) >= minBytes ? WholeSectors(maxBytes) : minBytes;
    // DOS memory: wanted and the room to start on a multiple of 512, else
    // the largest block DOS has, in whole sectors, where DOS puts it.
    uint16_t largest = 0;
    FarAddress block;
    uint16_t got = wanted;
    uint16_t room = kAlignmentRoom;
    if (!DosAllocateMemory((uint16_t)(Paragraphs(got) + room), &block, &largest)) {
        room = 0;
        got = WholeSectors((uint32_t)largest * kParagraph);
        if (got < minBytes || !DosAllocateMemory(Paragraphs(got), &block, &largest)) got = 0;
    }
    if (got != 0) {
        b.address = room ? FarSectorAligned(block) : block;
        b.dosBlock = block;
        b.size = got;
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

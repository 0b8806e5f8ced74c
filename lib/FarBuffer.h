// A buffer the program owns for bulk transfers: a block of DOS memory
// outside the data segment when DOS has one, otherwise near heap. Either
// way it is reached by its far address (seam/FarMemory.h) and read and
// written by DosReadFar and DosWriteFar. Move-only; given back when it goes.
#pragma once
#include <stdint.h>

#include "seam/FarMemory.h"

class FarBuffer {
public:
    FarBuffer() : address(0), dosBlock(0), size(0), heap(nullptr) {}
    ~FarBuffer() { Release(); }
    FarBuffer(FarBuffer&& other);
    FarBuffer& operator=(FarBuffer&& other);
    FarBuffer(const FarBuffer&) = delete;
    FarBuffer& operator=(const FarBuffer&) = delete;

    // The largest buffer of at most maxBytes and at least minBytes: from DOS
    // memory when DOS has a block of minBytes or more, else from the near
    // heap, trying maxBytes and halving down to minBytes. Sizes of 512 and
    // more are whole 512-byte sectors. A DOS buffer of maxBytes lies in a
    // block 512 bytes larger and starts at a linear address that is a
    // multiple of 512 (FarSectorAligned); one of DOS's largest block, when
    // DOS has less, starts where DOS puts it. Empty (Size() 0) when neither
    // has minBytes.
    [[nodiscard]] static FarBuffer Take(uint16_t maxBytes, uint16_t minBytes);

    [[nodiscard]] FarAddress Address() const { return address; }
    [[nodiscard]] uint16_t Size() const { return size; }
    [[nodiscard]] bool IsEmpty() const { return size == 0; }

private:
    void Release();

    FarAddress address;
    FarAddress dosBlock;  // the DOS block it lies in; 0 in the near heap
    uint16_t size;
    uint8_t* heap;  // the near block when not in DOS memory
};

// A block of the near heap the program owns: move-only, given back when it
// goes. The heap returns nothing when it is full, and then the buffer is
// empty.
#pragma once
#include <stddef.h>
#include <stdint.h>

class HeapBuffer {
public:
    HeapBuffer() : bytes(nullptr), size(0) {}
    // size bytes from the heap; empty (Size() 0) when the heap has not that
    // many.
    explicit HeapBuffer(size_t size);
    ~HeapBuffer() { delete[] bytes; }
    HeapBuffer(HeapBuffer&& other) : bytes(other.bytes), size(other.size) {
        other.bytes = nullptr;
        other.size = 0;
    }
    // Takes other's block; other takes this one's, which goes with it.
    HeapBuffer& operator=(HeapBuffer&& other);
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;

    [[nodiscard]] uint8_t* Bytes() const { return bytes; }
    [[nodiscard]] size_t Size() const { return size; }
    [[nodiscard]] bool IsEmpty() const { return size == 0; }

private:
    uint8_t* bytes;
    size_t size;
};

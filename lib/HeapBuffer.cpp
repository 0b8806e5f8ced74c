#include "lib/HeapBuffer.h"

HeapBuffer::HeapBuffer(size_t size) : bytes(new uint8_t[size]), size(bytes ? size : 0) {}

// A swap: what this held goes with other, and is given back when other goes.
HeapBuffer& HeapBuffer::operator=(HeapBuffer&& other) {
    uint8_t* const heldBytes = bytes;
    const size_t heldSize = size;
    bytes = other.bytes;
    size = other.size;
    other.bytes = heldBytes;
    other.size = heldSize;
    return *this;
}

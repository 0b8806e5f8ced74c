#include "app/PackageReader.h"

#include "lib/Bytes.h"

namespace {

// The first byte equal to value in [from, to), or to. Two machine words per
// step (32-bit on DOS, 64-bit on the host): a word holds the value where
// (x - 0x0101..) & ~x & 0x8080.. is not zero for x = word XOR the value
// repeated.
const uint8_t* ScanFor(const uint8_t* from, const uint8_t* to, uint8_t value) {
    typedef size_t Word;
    const Word ones = (Word)-1 / 0xFF;
    const Word highs = ones << 7;
    const Word repeated = ones * value;
    while ((size_t)(to - from) >= 2 * sizeof(Word)) {
        Word a, b;
        CopyBytes(&a, from, sizeof a);
        CopyBytes(&b, from + sizeof a, sizeof b);
        a ^= repeated;
        b ^= repeated;
        if (((a - ones) & ~a & highs) | ((b - ones) & ~b & highs)) break;
        from += 2 * sizeof(Word);
    }
    while (from < to && *from != value) ++from;
    return from;
}

}  // namespace

PackageReader::PackageReader(DosHandle file)
    : file(file), buffer(nullptr), capacity(0), ownsBuffer(true), start(0), length(0), index(0),
      filePointer(0xFFFFFFFF) {
    for (uint16_t size = kBufferSize; size >= 1024 && !buffer; size = (uint16_t)(size / 2)) {
        buffer = new uint8_t[size];
        if (buffer) capacity = size;
    }
    if (!buffer) {
        buffer = spare;
        capacity = sizeof(spare);
        ownsBuffer = false;
    }
}

PackageReader::~PackageReader() {
    if (ownsBuffer) delete[] buffer;
}

void PackageReader::Seek(uint32_t position) {
    if (position >= start && position - start <= length) {
        index = (uint16_t)(position - start);
        return;
    }
    start = position;
    length = 0;
    index = 0;
}

bool PackageReader::Fill() {
    uint16_t kept = (uint16_t)(length - index);
    if (index != 0) {
        MoveBytes(buffer, buffer + index, kept);
        start += index;
        index = 0;
        length = kept;
    }
    uint32_t readFrom = start + length;
    if (filePointer != readFrom) {
        filePointer = DosSeek(file, (int32_t)readFrom, kSeekSet);
        if (filePointer != readFrom) return false;
    }
    int32_t got = DosRead(file, buffer + length, (uint16_t)(capacity - length));
    if (got <= 0) return false;
    length = (uint16_t)(length + got);
    filePointer += (uint32_t)got;
    return true;
}

int16_t PackageReader::ReadByte() {
    if (index >= length && !Fill()) return -1;
    return buffer[index++];
}

bool PackageReader::SkipTo(uint8_t value) {
    for (;;) {
        const uint8_t* end = buffer + length;
        const uint8_t* at = ScanFor(buffer + index, end, value);
        index = (uint16_t)(at - buffer);
        if (at != end) return true;
        if (!Fill()) return false;
    }
}

const uint8_t* PackageReader::Peek(int16_t count) {
    if (count > kMaxPeek) return nullptr;
    while (length - index < count)
        if (!Fill()) return nullptr;
    return buffer + index;
}

#include "app/PackageReader.h"

#include "lib/Bytes.h"

PackageReader::PackageReader(DosHandle file)
    : file(file), buffer(nullptr), capacity(0), ownsBuffer(true), start(0), length(0), index(0),
      filePointer(kUnknown), end(kUnknown) {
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
    if (end == kUnknown) {
        end = DosSeek(file, 0, kSeekEnd);
        filePointer = end;
        if (end == kUnknown) return false;
    }
    uint32_t readFrom = start + length;
    if (readFrom >= end) return false;
    uint16_t room = (uint16_t)(capacity - length);
    if (end - readFrom < room) room = (uint16_t)(end - readFrom);
    if (filePointer != readFrom) {
        filePointer = DosSeek(file, (int32_t)readFrom, kSeekSet);
        if (filePointer != readFrom) return false;
    }
    int32_t got = DosRead(file, buffer + length, room);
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
        const uint8_t* at = FindByte(buffer + index, value, (size_t)(length - index));
        if (at) {
            index = (uint16_t)(at - buffer);
            return true;
        }
        index = length;
        if (!Fill()) return false;
    }
}

const uint8_t* PackageReader::Peek(int16_t count) {
    if (count > kMaxPeek) return nullptr;
    while (length - index < count)
        if (!Fill()) return nullptr;
    return buffer + index;
}

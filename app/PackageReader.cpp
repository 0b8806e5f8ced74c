/*
 * Serves a file's bytes from one buffer that maps a stretch of the file, from start for length
 * bytes, with index as the next unread one. Seek only moves these numbers; Fill does the DOS work
 * when a reading method runs out of bytes. Reading methods work on the buffer from index on, so
 * index never passes length.
 */
#include "app/PackageReader.h"

#include "seam/Bytes.h"

PackageReader::PackageReader(DosHandle file)
    : file(file), owned(FarBuffer::Take(kBufferSize, 1024)), buffer(0), capacity(0), start(0), length(0), index(0),
      filePointer(kUnknown), end(kUnknown) {
    buffer = owned.IsEmpty() ? FarAddressOf(spare) : owned.Address();
    capacity = owned.IsEmpty() ? (uint16_t)sizeof(spare) : owned.Size();
}

void PackageReader::Seek(uint32_t position) {
    // Position equal to the end of the buffer still counts as inside: with start 1000 and length
    // 100, 1100 gives index 100 and the next Fill continues there, while 1101 empties the buffer.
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
        // Only a look-ahead keeps bytes (fewer than kMaxPeek): through peeked.
        FarCopyToNear(peeked, buffer + index, kept);
        FarCopyFromNear(buffer, peeked, kept);
        start += index;
        index = 0;
        length = kept;
    }
    if (end == kUnknown) {
        end = DosSeek(file, 0, SeekEnd);
        filePointer = end;
        if (end == kUnknown) return false;
    }
    uint32_t readFrom = start + length;
    if (readFrom >= end) return false;
    uint16_t room = (uint16_t)(capacity - length);
    // The file's end caps the read: 10 bytes left means room 10.
    if (end - readFrom < room) room = (uint16_t)(end - readFrom);
    // Sequential fills skip the seek, since the pointer already stands there.
    if (filePointer != readFrom) {
        filePointer = DosSeek(file, (int32_t)readFrom, SeekSet);
        if (filePointer != readFrom) return false;
    }
    int32_t got = DosReadFar(file, buffer + length, room);
    if (got <= 0) return false;
    length = (uint16_t)(length + got);
    filePointer += (uint32_t)got;
    return true;
}

int16_t PackageReader::ReadByte() {
    if (index >= length && !Fill()) return -1;
    uint8_t byte;
    FarCopyToNear(&byte, buffer + index++, 1);
    return byte;
}

bool PackageReader::SkipTo(uint8_t value) {
    for (;;) {
        const uint16_t at = FarFindByte(buffer + index, value, (uint16_t)(length - index));
        if (at < length - index) {
            index = (uint16_t)(index + at);
            return true;
        }
        // Marks the searched bytes as used, so Fill keeps none.
        index = length;
        if (!Fill()) return false;
    }
}

const uint8_t* PackageReader::Peek(int16_t count) {
    if (count > kMaxPeek) return nullptr;
    // One Fill may deliver fewer bytes than needed, so it repeats.
    while (length - index < count)
        if (!Fill()) return nullptr;
    FarCopyToNear(peeked, buffer + index, (uint16_t)count);
    return peeked;
}

bool PackageReader::Take(FarAddress* bytes, uint16_t* count) {
    if (index >= length && !Fill()) return false;
    *bytes = buffer + index;
    *count = (uint16_t)(length - index);
    index = length;
    return true;
}

// Buffered reading of a package file for the scans over it (the trailer,
// the package check and the Place_Offset search): one DOS read per buffer, a
// string scan (memchr) for the next byte of a value, and short look-aheads
// kept inside the buffer so that stepping back to a candidate costs no DOS
// call. Nothing is read past the size the file has when the first read is
// due, whatever DOS would deliver: every scan ends.
#pragma once
#include <stdint.h>

#include "platform/dos_services.h"

class PackageReader {
public:
    // The buffer is taken from the heap (kBufferSize, or less when the heap
    // is short); a reader always works, down to its small built-in buffer.
    explicit PackageReader(DosHandle file);
    ~PackageReader();
    PackageReader(const PackageReader&) = delete;
    PackageReader& operator=(const PackageReader&) = delete;

    static constexpr uint16_t kBufferSize = 0x8000;
    // The longest look-ahead Peek serves.
    static constexpr int16_t kMaxPeek = 64;

    // File position of the next byte.
    [[nodiscard]] uint32_t Position() const { return start + index; }
    // Moves to position; inside the buffer without a DOS call.
    void Seek(uint32_t position);
    // The next byte, or -1 at the end of the file or on a read error.
    [[nodiscard]] int16_t ReadByte();
    // Moves to the next byte equal to value, at or after the position, without
    // consuming it. False at the end of the file or on a read error.
    [[nodiscard]] bool SkipTo(uint8_t value);
    // The count (at most kMaxPeek) bytes from the position, contiguous; null
    // when fewer remain in the file. The position does not move.
    [[nodiscard]] const uint8_t* Peek(int16_t count);
    // Moves the position forward by count bytes.
    void Advance(int16_t count) { Seek(Position() + (uint16_t)count); }

private:
    // Keeps the unread bytes, moved to the front, and reads more behind them.
    // False when nothing more could be read.
    bool Fill();

    DosHandle file;
    uint8_t* buffer;
    uint16_t capacity;
    bool ownsBuffer;
    uint32_t start;       // file position of buffer[0]
    uint16_t length;      // valid bytes in the buffer
    uint16_t index;       // next byte within the buffer
    uint32_t filePointer; // where DOS's file pointer stands; kUnknown before the first read
    uint32_t end;         // the file's size; kUnknown before the first read
    static constexpr uint32_t kUnknown = 0xFFFFFFFF;
    uint8_t spare[2 * kMaxPeek];
};

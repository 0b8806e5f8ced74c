// Buffered reading of a package file for the scans over it (the trailer,
// the package check and the Place_Offset search): one DOS read per buffer
// (up to 0xFE00 bytes of DOS memory, FarBuffer), a string scan for the next
// byte of a value, and short look-aheads kept inside the buffer, copied out
// for the caller, so that stepping back to a candidate costs no DOS call. Nothing is read past the size the file has when the first read is
// due, whatever DOS would deliver: every scan ends.
#pragma once
#include <stdint.h>

#include "lib/FarBuffer.h"
#include "seam/DosServices.h"

class PackageReader {
public:
    // The buffer comes from DOS memory, or from the heap when DOS has none
    // (kBufferSize, or less when short); a reader always works, down to its
    // small built-in buffer.
    explicit PackageReader(DosHandle file);
    PackageReader(const PackageReader&) = delete;
    PackageReader& operator=(const PackageReader&) = delete;

    static constexpr uint16_t kBufferSize = 0xFE00;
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
    // The count (at most kMaxPeek) bytes from the position, contiguous and
    // valid until the next Peek; null when fewer remain in the file. The
    // position does not move.
    [[nodiscard]] const uint8_t* Peek(int16_t count);
    // Moves the position forward by count bytes.
    void Advance(int16_t count) { Seek(Position() + (uint16_t)count); }
    // The buffered bytes from the position on (reading more when there are
    // none), at least one, valid until the next call; the position moves past
    // them. False at the end of the file or on a read error.
    [[nodiscard]] bool Take(FarAddress* bytes, uint16_t* count);

private:
    // Keeps the unread bytes, moved to the front, and reads more behind them.
    // False when nothing more could be read.
    bool Fill();

    DosHandle file;
    FarBuffer owned;
    FarAddress buffer;  // owned's, or spare's when it is empty
    uint16_t capacity;
    uint32_t start;        // file position of buffer[0]
    uint16_t length;       // valid bytes in the buffer
    uint16_t index;        // next byte within the buffer
    uint32_t filePointer;  // where DOS's file pointer stands; kUnknown before the first read
    uint32_t end;          // the file's size; kUnknown before the first read
    static constexpr uint32_t kUnknown = 0xFFFFFFFF;
    uint8_t spare[2 * kMaxPeek];
    uint8_t peeked[kMaxPeek];  // what Peek hands out
};

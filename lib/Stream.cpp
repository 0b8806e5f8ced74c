#include "lib/Stream.h"

#include <stdarg.h>

#include "lib/Format.h"
#include "lib/TextString.h"
#include "seam/DosServices.h"

// ---- StreamBuf ----------------------------------------------------------------

int16_t StreamBuf::PutText(const char* text, int16_t count) {
    int16_t taken = 0;
    for (; taken < count; ++taken)
        if (PutChar(text[taken]) == kEof) break;
    return taken;
}

int16_t StreamBuf::Overflow(int16_t) { return kEof; }

int16_t StreamBuf::Sync() { return 0; }

// ---- HandleBuf ----------------------------------------------------------------

namespace {

// Text form is written through a block on the stack that holds a full put
// area of the standard output with its carriage returns, in one DOS write.
constexpr int16_t kTextBlock = 160;

}  // namespace

bool HandleBuf::Write(const char* text, int16_t count) {
    if (form == FormBinary) return DosWrite(handle, text, (uint16_t)count) == count;
    char block[kTextBlock];
    int16_t used = 0;
    bool written = true;
    for (int16_t i = 0; i < count; ++i) {
        if (text[i] == '\n') block[used++] = '\r';
        block[used++] = text[i];
        // Room for the next character and its carriage return stays.
        if (used >= kTextBlock - 1 || i + 1 == count) {
            written = DosWrite(handle, block, (uint16_t)used) == used && written;
            used = 0;
        }
    }
    return written;
}

bool HandleBuf::WriteOut() {
    int16_t count = PutCount();
    if (count == 0) return true;
    bool written = Write(PutBegin(), count);
    // What DOS did not take is dropped: a full disk would refuse it again.
    EmptyPutArea();
    return written;
}

int16_t HandleBuf::Overflow(int16_t ch) {
    bool written = WriteOut();
    if (ch == kEof) return written ? 0 : kEof;
    if (PutRoom()) {
        PutChar((char)ch);
        return written ? ch : kEof;
    }
    // A buffer without storage writes each character on its own.
    char one = (char)ch;
    return Write(&one, 1) && written ? ch : kEof;
}

int16_t HandleBuf::Sync() { return WriteOut() ? 0 : kEof; }

// ---- OStream ------------------------------------------------------------------

namespace {

void PutFormatted(char character, void* context) { static_cast<StreamBuf*>(context)->PutChar(character); }

}  // namespace

void OStream::Formatted(const char* format, ...) {
    if (!buf) return;
    va_list args;
    va_start(args, format);
    FormatToSink(PutFormatted, buf, format, args);
    va_end(args);
}

OStream& OStream::Done() {
    if (flushRule == FlushEachOutput || (flushRule == FlushEachOnDevice && StandardOutputIsDevice())) Flush();
    return *this;
}

OStream& OStream::Flush() {
    if (buf) buf->Sync();
    return *this;
}

OStream& OStream::Put(char ch) {
    if (buf) buf->PutChar(ch);
    return Done();
}

OStream& OStream::Write(const char* text, int16_t count) {
    if (buf && text) buf->PutText(text, count);
    return Done();
}

OStream& OStream::operator<<(const char* text) {
    if (!text) return Done();
    int16_t count = 0;
    while (text[count] && count < 0x7FFF) ++count;
    return Write(text, count);
}

OStream& OStream::operator<<(char ch) { return Put(ch); }

OStream& OStream::operator<<(const TextString& text) { return Write(text.Text(), text.Length()); }

OStream& OStream::operator<<(int16_t value) {
    Format("%d", (int)value);
    return Done();
}

OStream& OStream::operator<<(uint16_t value) {
    Format("%u", (unsigned int)value);
    return Done();
}

OStream& OStream::operator<<(int32_t value) {
    Format("%ld", value);
    return Done();
}

OStream& OStream::operator<<(uint32_t value) {
    Format("%lu", value);
    return Done();
}

OStream& Endl(OStream& stream) { return stream.Put('\n').Flush(); }

OStream& Flush(OStream& stream) { return stream.Flush(); }

// ---- standard output ----------------------------------------------------------

namespace {

// Printed and streamed text wait here together until a line end, a flush or
// the end of the program.
constexpr int16_t kStandardOutputBufferSize = 128;
char gStandardOutputStorage[kStandardOutputBufferSize];
HandleBuf gStandardOutputBuf(kStdoutHandle, gStandardOutputStorage, kStandardOutputBufferSize, HandleBuf::FormText);
OStream gStdOut(&gStandardOutputBuf, OStream::FlushEachOnDevice);

}  // namespace

OStream& StdOut() { return gStdOut; }

StreamBuf& StandardOutputBuf() { return gStandardOutputBuf; }

bool StandardOutputIsDevice() {
    uint16_t info = kDeviceInfoCharDevice;
    if (!DosDeviceInfo(kStdoutHandle, &info)) return true;
    return (info & kDeviceInfoCharDevice) != 0;
}

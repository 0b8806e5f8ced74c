/*
 * Formats each printed character into the default standard output buffer, noting line feeds on the
 * way; a call that held one ends with a Sync.
 */
#include "lib/Print.h"

#include <stdarg.h>

#include "lib/Format.h"
#include "lib/Stream.h"

namespace {

struct PrintTarget {
    StreamBuf* buffer;
    bool lineEnd;
};

void PutPrinted(char character, void* context) {
    PrintTarget* target = static_cast<PrintTarget*>(context);
    target->buffer->PutChar(character);
    if (character == '\n') target->lineEnd = true;
}

}  // namespace

void PrintFormatted(const char* format, ...) {
    PrintTarget target{&StandardOutputBuf(), false};
    va_list args;
    va_start(args, format);
    FormatToSink(PutPrinted, &target, format, args);
    va_end(args);
    // At the end of the call, so that "\n\r" leaves together.
    if (target.lineEnd) target.buffer->Sync();
}

void FlushStandardOutput() {
    // StdOut may have another buffer installed, so the default one needs its own Sync.
    StdOut().Flush();
    StandardOutputBuf().Sync();
}

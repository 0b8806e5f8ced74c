/*
 * Takes the place of standard output's buffer and hands each character to the console's buffer
 * and, when redirected, also to the buffer it replaced. Attach sets up both sinks, and the
 * destructor undoes the swap.
 */
#include "lib/ConsoleStream.h"

ConsoleStream* gConsoleStream = nullptr;

ConsoleStream::ConsoleStream() : redirected(false), savedStdout(nullptr), consoleSink(nullptr), redirectSink(nullptr) {
    Attach();
}

ConsoleStream::~ConsoleStream() {
    StdOut().SetBuf(savedStdout);
    // TextColor must not reach a console stream that is gone.
    if (gConsoleStream == this) gConsoleStream = nullptr;
}

void ConsoleStream::Attach() {
    savedStdout = StdOut().Buf();
    redirected = DetectRedirection();
    if (redirected) redirectSink = savedStdout;
    consoleSink = console.Buf();
    // Comes last, because savedStdout must be read before this object takes its place.
    StdOut().SetBuf(this);
}

bool ConsoleStream::DetectRedirection() { return !StandardOutputIsDevice(); }

int16_t ConsoleStream::Overflow(int16_t ch) {
    char byte = (char)ch;
    consoleSink->PutChar(byte);
    if (redirected && redirectSink) redirectSink->PutChar(byte);
    return ch;
}

int16_t ConsoleStream::Sync() {
    int16_t result = 0;
    result = consoleSink->Sync();
    if (redirected && redirectSink) result = redirectSink->Sync();
    return result;
}

namespace {

OStream& ApplyTextColor(OStream& stream, int16_t n) {
    // The colour goes to gConsoleStream's console whichever stream TextColor was inserted into;
    // that stream is only handed back.
    if (gConsoleStream) gConsoleStream->console.SetForeground(n);
    return stream;
}

}  // namespace

Manipulator TextColor(int16_t n) { return Manipulator{ApplyTextColor, n}; }

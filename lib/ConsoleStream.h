// The console stream: standard output in colour on the text screen, with a
// plain copy for a redirected standard output.
//
// Made, it installs itself as the buffer of the standard output stream. Each
// character written to standard output is then drawn on the console, through
// `console`, in its current colour, and, when handle 1 is a file, also put
// into the buffer standard output had before, which writes it to the file in
// turn with the printed text. TextColor sets the console's colour. Destroyed,
// it gives the standard output stream its earlier buffer back.
#pragma once
#include <stdint.h>

#include "lib/ConsoleBuf.h"
#include "lib/Stream.h"

class ConsoleStream : public ConsoleBuf {
public:
    ConsoleStream();
    ~ConsoleStream() override;

    // Puts the low byte of ch into the console sink and, when redirected,
    // into the redirect sink; returns ch whatever the sinks report.
    int16_t Overflow(int16_t ch) override;
    // Synchronises the console sink and, when redirected, the redirect sink;
    // the result of the last one.
    int16_t Sync() override;

    // Handle 1 is a file rather than a character device.
    bool redirected;
    // The output stream to the text console; TextColor changes its colour.
    ConsoleOStream console;
    // The standard output stream's buffer before this one replaced it.
    StreamBuf* savedStdout;
    // The buffer of `console`.
    StreamBuf* consoleSink;
    // savedStdout when redirected; not used otherwise.
    StreamBuf* redirectSink;

private:
    void Attach();
    [[nodiscard]] bool DetectRedirection();
};

// The run's console stream, only when a colour display answers: the staging
// run makes it, ExitCleanup releases it, TextColor colours its text.
extern ConsoleStream* gConsoleStream;

// A manipulator: sets the foreground colour and blink bit of the program's
// console stream, attribute = (attribute AND 0x70) OR (n AND 0x8F), and yields
// the stream it was inserted into. Changes nothing without a console stream.
// n is a colour of the PC text palette: 14 yellow, 7 light grey.
[[nodiscard]] Manipulator TextColor(int16_t n);

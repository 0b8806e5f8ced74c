// Formatted printing to standard output (the printed messages).
//
// The text is formatted by the shared formatter (lib/Format.h) into the
// standard output stream's default buffer on DOS handle 1, the same buffer
// the standard output stream writes through when nothing replaced it; so a
// redirected handle 1 receives printed and streamed text in program order.
// The buffer is written out at the end of every Printf whose text holds a
// line end, whenever the standard output stream is flushed, before the
// console draws streamed text, and by FlushStandardOutput.
#pragma once
#include <stdint.h>

#include "lib/Format.h"

// The formatted text on standard output; the format is checked against the
// arguments when the program is built.
void PrintFormatted(const char* format, ...);
template <typename... Args>
[[gnu::always_inline]] inline void Printf(CheckedFormat<Args...> format, Args... args) {
    PrintFormatted(format.text, args...);
}

// Writes out everything that standard output still holds: the standard
// output stream's buffer and the printed text. The program's entry calls it
// once the command has ended; call it as well before anything else writes to
// handle 1 (a command run through the command processor).
void FlushStandardOutput();

// Formatted printing: one engine behind every output path of the program.
//
// Conversions: %s %c %d %u %x %X and %%, with the flags '-' (left-justify)
// and '0' (pad with zeros) and a decimal field width, as in %02d, %8s or
// %-8s. A null %s prints "(null)". Anything else after a '%' is copied as
// it stands, the '%' included.
//
// Argument widths, the same in both builds: %d %u %x %c read an int (16-bit
// values are promoted to it); the l modifier (%ld %lu %lx) reads a 32-bit
// value, so pass int32_t or uint32_t there, never long (long is 64-bit on
// the host).
#pragma once
#include <stdarg.h>
#include <stdint.h>

// Receives the formatted text one character at a time.
typedef void (*FormatSink)(char character, void* context);

// Formats straight into a sink: no buffer of its own.
void FormatToSink(FormatSink put, void* context, const char* format, va_list args);

// Formats into out, writing at most capacity - 1 characters and a NUL (nothing
// when capacity is 0 or less). Returns the number of characters written.
int16_t FormatText(char* out, int16_t capacity, const char* format, va_list args);

// The number of characters the format would produce, at most limit.
[[nodiscard]] int16_t FormatLength(int16_t limit, const char* format, va_list args);

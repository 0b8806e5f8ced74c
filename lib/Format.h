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
//
// These rules are checked when the program is built: the formatted entry
// points (Printf, TextString::Format, OStream's) take a FormatString, whose
// constructor reads the format at compile time against the types of the
// arguments. A format that is not a constant, a conversion the formatter
// does not have, an argument too many or too few, or an argument of the
// wrong kind (a %s given a number, a %d given a pointer, a %ld given a
// 16-bit or a 64-bit value) stops the build, with the fault named in the
// error.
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

// What an argument is to the formatter. The formatted entry points pass
// their arguments on unchanged, so the usual promotions apply: a value up
// to the size of int arrives as an int.
enum FormatArgKind : uint8_t {
    FormatArgSmall,  // an integer or enumeration narrower than 32 bits
    FormatArg32,     // a 32-bit integer (int32_t, uint32_t, int)
    FormatArgText,   // a character pointer, or nullptr
    FormatArgOther,  // anything else: no conversion takes it
};

template <typename T>
struct FormatArgKindOf {
    static constexpr FormatArgKind value =
        __is_enum(T) ? (sizeof(T) < 4 ? FormatArgSmall : sizeof(T) == 4 ? FormatArg32 : FormatArgOther)
                     : FormatArgOther;
};
template <typename T>
struct FormatIntegerKind {
    static constexpr FormatArgKind value = sizeof(T) < 4 ? FormatArgSmall : sizeof(T) == 4 ? FormatArg32 : FormatArgOther;
};
template <> struct FormatArgKindOf<bool> : FormatIntegerKind<bool> {};
template <> struct FormatArgKindOf<char> : FormatIntegerKind<char> {};
template <> struct FormatArgKindOf<signed char> : FormatIntegerKind<signed char> {};
template <> struct FormatArgKindOf<unsigned char> : FormatIntegerKind<unsigned char> {};
template <> struct FormatArgKindOf<short> : FormatIntegerKind<short> {};
template <> struct FormatArgKindOf<unsigned short> : FormatIntegerKind<unsigned short> {};
template <> struct FormatArgKindOf<int> : FormatIntegerKind<int> {};
template <> struct FormatArgKindOf<unsigned int> : FormatIntegerKind<unsigned int> {};
template <> struct FormatArgKindOf<long> : FormatIntegerKind<long> {};
template <> struct FormatArgKindOf<unsigned long> : FormatIntegerKind<unsigned long> {};
template <> struct FormatArgKindOf<long long> : FormatIntegerKind<long long> {};
template <> struct FormatArgKindOf<unsigned long long> : FormatIntegerKind<unsigned long long> {};
template <> struct FormatArgKindOf<char*> {
    static constexpr FormatArgKind value = FormatArgText;
};
template <> struct FormatArgKindOf<const char*> {
    static constexpr FormatArgKind value = FormatArgText;
};
template <> struct FormatArgKindOf<decltype(nullptr)> {
    static constexpr FormatArgKind value = FormatArgText;
};

// Called only while a FormatString is checked at compile time: a call to
// one of these makes the check fail, and the compiler's error names it.
void FormatErrorUnknownConversion();
void FormatErrorTooFewArguments();
void FormatErrorTooManyArguments();
void FormatErrorTextConversionNeedsCharPointer();
void FormatErrorNumberConversionNeedsNarrowInteger();
void FormatErrorLongConversionNeeds32BitInteger();

// Reads format against the argument kinds, as FormatToSink reads it.
consteval void CheckFormat(const char* format, const FormatArgKind* kinds, int16_t count) {
    int16_t next = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p == '-' || *p == '0') ++p;
        while (*p >= '0' && *p <= '9') ++p;
        const bool isLong = *p == 'l';
        if (isLong) ++p;
        const char conversion = *p;
        const bool number = conversion == 'd' || conversion == 'u' || conversion == 'x' || conversion == 'X';
        if (!(number || (!isLong && (conversion == 's' || conversion == 'c')))) FormatErrorUnknownConversion();
        if (next == count) FormatErrorTooFewArguments();
        const FormatArgKind kind = kinds[next++];
        if (conversion == 's') {
            if (kind != FormatArgText) FormatErrorTextConversionNeedsCharPointer();
        } else if (isLong) {
            if (kind != FormatArg32) FormatErrorLongConversionNeeds32BitInteger();
        } else if (kind != FormatArgSmall && kind != FormatArg32) {
            FormatErrorNumberConversionNeedsNarrowInteger();
        }
    }
    if (next != count) FormatErrorTooManyArguments();
}

// A format checked against the argument types Args at compile time (see
// the rules at the top); text is the format itself.
template <typename... Args>
class FormatString {
public:
    consteval FormatString(const char* format) : text(format) {
        const FormatArgKind kinds[sizeof...(Args) + 1] = {FormatArgKindOf<Args>::value..., FormatArgOther};
        CheckFormat(format, kinds, (int16_t)sizeof...(Args));
    }
    const char* const text;
};

// Args as given, in a place where a call does not deduce them, so that the
// arguments alone decide a FormatString's types.
template <typename T>
struct FormatNoDeduce {
    using Type = T;
};
template <typename... Args>
using CheckedFormat = FormatString<typename FormatNoDeduce<Args>::Type...>;

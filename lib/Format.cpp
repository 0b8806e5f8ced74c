/*
 * Turns a format and its arguments into single characters handed to a sink, so the same engine can
 * write text or merely count it. FormatToSink parses each conversion into a Conversion, fetches
 * the argument and lets Field lay out sign, padding and digits through Out. FormatText and
 * FormatLength both run it with PutInBuffer, which stops counting at a limit. The arguments are
 * read strictly in format order, so a format that disagrees with them misreads all that follow.
 */
#include "lib/Format.h"

namespace {

// One conversion after its '%': flags, width, length and the conversion character.
struct Conversion {
    bool leftJustify;
    bool zeroPad;
    bool isLong;
    int16_t width;
};

// The engine's output: a sink plus the running count.
struct Out {
    FormatSink put;
    void* context;
    // A count of 0 or less writes nothing, so Field need not check whether the text already fills
    // the width.
    void Pad(char fill, int16_t count) {
        for (; count > 0; --count) put(fill, context);
    }
    void Text(const char* text, int16_t count) {
        for (int16_t i = 0; i < count; ++i) put(text[i], context);
    }
};

// Stops at 32767, the largest count an int16_t holds.
int16_t TextCount(const char* text) {
    int16_t n = 0;
    while (text[n] && n < 0x7FFF) ++n;
    return n;
}

// A field of count characters with an optional sign, padded to the width.
void Field(Out& out, const Conversion& conv, const char* sign, const char* digits, int16_t count) {
    int16_t signCount = TextCount(sign);
    // Negative when the text is wider than the field; the text is then written whole, not cut.
    int16_t padding = (int16_t)(conv.width - count - signCount);
    if (conv.leftJustify) {
        out.Text(sign, signCount);
        out.Text(digits, count);
        out.Pad(' ', padding);
    } else if (conv.zeroPad) {
        // The sign goes before the zeros: -42 with %05d has padding 5 - 2 - 1 = 2 and gives -0042.
        out.Text(sign, signCount);
        out.Pad('0', padding);
        out.Text(digits, count);
    } else {
        out.Pad(' ', padding);
        out.Text(sign, signCount);
        out.Text(digits, count);
    }
}

// The digits of value in base 10 or 16, into the end of a 12-byte buffer;
// returns the first digit.
char* Digits(uint32_t value, uint8_t base, bool upperCase, char* end) {
    const char* digitSet = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    // Runs at least once, so that 0 yields one digit. No NUL is written: callers take the length
    // as end - first.
    do {
        *--p = digitSet[value % base];
        value /= base;
    } while (value);
    return p;
}

}  // namespace

void FormatToSink(FormatSink put, void* context, const char* format, va_list args) {
    Out out{put, context};
    char buffer[12];
    char* const end = buffer + sizeof buffer;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            put(*p, context);
            continue;
        }
        const char* start = p++;
        Conversion conv{false, false, false, 0};
        // Flags may come in any order and repeat. A 0 after another digit belongs to the width:
        // %10d has width 10 and no zero padding.
        for (;; ++p) {
            if (*p == '-')
                conv.leftJustify = true;
            else if (*p == '0')
                conv.zeroPad = true;
            else
                break;
        }
        while (*p >= '0' && *p <= '9') {
            // Keeps the width within int16_t: the largest result is 9999. Further digits are
            // skipped but still consumed, so %12345d has width 1234.
            if (conv.width < 1000) conv.width = (int16_t)(conv.width * 10 + (*p - '0'));
            ++p;
        }
        if (*p == 'l') {
            conv.isLong = true;
            ++p;
        }
        switch (*p) {
            case 's': {
                const char* text = va_arg(args, const char*);
                if (!text) text = "(null)";
                Conversion plain = conv;
                // Text is padded with blanks even when the 0 flag is given; the same holds for %c.
                plain.zeroPad = false;
                Field(out, plain, "", text, TextCount(text));
                break;
            }
            case 'c': {
                char c = (char)va_arg(args, int);
                Conversion plain = conv;
                plain.zeroPad = false;
                Field(out, plain, "", &c, 1);
                break;
            }
            case 'd': {
                int32_t value = conv.isLong ? va_arg(args, int32_t) : (int32_t)va_arg(args, int);
                // Negated as unsigned so that the most negative value survives.
                uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
                char* first = Digits(magnitude, 10, false, end);
                Field(out, conv, value < 0 ? "-" : "", first, (int16_t)(end - first));
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                uint32_t value = conv.isLong ? va_arg(args, uint32_t) : (uint32_t)va_arg(args, unsigned int);
                char* first = Digits(value, *p == 'u' ? 10 : 16, *p == 'X', end);
                Field(out, conv, "", first, (int16_t)(end - first));
                break;
            }
            case '%':
                put('%', context);
                break;
            default:
                // Not a conversion: the text from the '%' on stands as it is.
                for (const char* q = start; q < p; ++q) put(*q, context);
                // The format ended inside a conversion. Returning here keeps the loop's ++p from
                // stepping past the NUL.
                if (!*p) return;
                put(*p, context);
                break;
        }
    }
}

namespace {

struct BufferSink {
    char* out;
    int16_t room;   // characters that may still be written, NUL excluded
    int16_t count;  // characters written or, without out, counted
};

void PutInBuffer(char character, void* context) {
    BufferSink* sink = static_cast<BufferSink*>(context);
    // Once full, the sink drops the rest while the engine runs on, so count ends as the length
    // kept, not the length wanted.
    if (sink->count >= sink->room) return;
    if (sink->out) sink->out[sink->count] = character;
    ++sink->count;
}

}  // namespace

int16_t FormatText(char* out, int16_t capacity, const char* format, va_list args) {
    if (!out || capacity <= 0) return 0;
    BufferSink sink{out, (int16_t)(capacity - 1), 0};
    FormatToSink(PutInBuffer, &sink, format, args);
    // In bounds because count never exceeds room: a capacity of 8 keeps at most 7 characters and
    // puts the NUL at index 7 or before.
    out[sink.count] = 0;
    return sink.count;
}

// Without an output buffer the sink only counts. A result equal to limit can also mean longer
// text. The call uses args up, so formatting afterwards needs a fresh va_list or a copy made
// beforehand.
int16_t FormatLength(int16_t limit, const char* format, va_list args) {
    BufferSink sink{nullptr, limit < 0 ? (int16_t)0 : limit, 0};
    FormatToSink(PutInBuffer, &sink, format, args);
    return sink.count;
}

/*
 * Builds, searches and edits heap-held texts. Constructors that copy, copy assignment,
 * concatenation and formatting get their buffer through Allocate, which leaves the string empty
 * until the caller has filled it and set the length, so a failed allocation yields an empty
 * string. Transforming methods work on a new string, while Erase and AfterFirst change the object
 * in place. Search positions are 1-based, so 0 can mean not found.
 */
#include "lib/TextString.h"

#include <stdarg.h>

#include "seam/Bytes.h"
#include "lib/Format.h"

namespace {

constexpr int16_t kMaxLength = 0x7FFF;

// Length of a NUL-terminated text, at most limit.
int16_t BoundedLength(const char* source, int16_t limit) {
    // The limit is tested before the byte is read, so source needs no NUL within its first limit
    // characters.
    int16_t n = 0;
    while (n < limit && source[n]) ++n;
    return n;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// True when pattern stands in text at offset (0-based) in full.
bool MatchesAt(const char* text, int16_t textLength, int16_t offset, const char* pattern, int16_t patternLength) {
    // Checked before comparing so that no byte past the text is read: at offset 3 of 5 characters,
    // patterns of up to 2 pass.
    if (patternLength > textLength - offset) return false;
    return CompareBytes(text + offset, pattern, (size_t)patternLength) == 0;
}

}  // namespace

bool TextString::Allocate(int16_t count) {
    // The old pointer is overwritten, not freed: a string that holds a buffer must call Release
    // first.
    text = nullptr;
    length = 0;
    if (count <= 0) return false;
    // Unsigned, since 0x7FFF + 1 does not fit a 16-bit int.
    text = new char[(uint16_t)count + 1u];
    if (!text) return false;
    text[0] = 0;
    return true;
}

void TextString::Release() {
    delete[] text;
    text = nullptr;
    length = 0;
}

TextString::TextString(int16_t room) { (void)Allocate(room); }

TextString::TextString(const char* source) : TextString(source, kMaxLength) {}

TextString::TextString(const char* source, int16_t count) {
    int16_t n = (source && count > 0) ? BoundedLength(source, count) : 0;
    if (!Allocate(n)) return;
    CopyBytes(text, source, (size_t)n);
    text[n] = 0;
    length = n;
}

TextString::TextString(const TextString& other) : TextString(other.text, other.length) {}

TextString::TextString(TextString&& other) noexcept : text(other.text), length(other.length) {
    other.text = nullptr;
    other.length = 0;
}

TextString::~TextString() { delete[] text; }

TextString& TextString::operator=(const TextString& other) {
    if (&other == this) return *this;
    // The NUL already stands at text[length], so the characters alone are copied.
    if (text && length == other.length) {
        // Same size: the buffer is reused.
        CopyBytes(text, other.text, (size_t)length);
        return *this;
    }
    // The old block goes back before the new one is asked for, so both need not fit the heap at
    // once; if Allocate fails, the old text is lost and the string is empty.
    Release();
    if (Allocate(other.length)) {
        CopyBytes(text, other.text, (size_t)other.length);
        text[other.length] = 0;
        length = other.length;
    }
    return *this;
}

TextString& TextString::operator=(TextString&& other) noexcept {
    if (&other == this) return *this;
    delete[] text;
    text = other.text;
    length = other.length;
    other.text = nullptr;
    other.length = 0;
    return *this;
}

bool TextString::operator==(const TextString& other) const {
    return length == other.length && CompareBytes(Text(), other.Text(), (size_t)length) == 0;
}

int16_t TextString::Find(const TextString& pattern) const {
    for (int16_t i = 0; i < length; ++i)
        if (MatchesAt(text, length, i, pattern.Text(), pattern.length)) return (int16_t)(i + 1);
    return 0;
}

int16_t TextString::FindLast(const TextString& pattern) const {
    // The index must be signed: the loop ends at -1, which is also where an empty string starts.
    for (int16_t i = (int16_t)(length - 1); i >= 0; --i)
        if (MatchesAt(text, length, i, pattern.Text(), pattern.length)) return (int16_t)(i + 1);
    return 0;
}

TextString TextString::operator+(const TextString& right) const {
    TextString result;
    // 32 bits, because two lengths can add up to 65534.
    int32_t total = (int32_t)length + right.length;
    // A sum past the 16-bit length cannot be held: the result is empty.
    if (total > kMaxLength || !result.Allocate((int16_t)total)) return result;
    CopyBytes(result.text, Text(), (size_t)length);
    CopyBytes(result.text + length, right.Text(), (size_t)right.length);
    result.text[total] = 0;
    result.length = (int16_t)total;
    return result;
}

TextString TextString::Upper() const {
    TextString result(*this);
    for (int16_t i = 0; i < result.length; ++i) result.text[i] = UpperAscii(result.text[i]);
    return result;
}

TextString TextString::Printable() const {
    TextString result(*this);
    // Without the cast, bytes from 0x80 up would be negative where char is signed and turn into
    // '?'.
    for (int16_t i = 0; i < result.length; ++i)
        if ((uint8_t)result.text[i] < 0x20 || result.text[i] == 0x7F) result.text[i] = '?';
    return result;
}

TextString TextString::TrimLeft() const {
    int16_t first = 0;
    while (first < length && IsBlank(text[first])) ++first;
    return TextString(Text() + first, (int16_t)(length - first));
}

TextString TextString::TrimRight() const {
    int16_t end = length;
    while (end > 0 && IsBlank(text[end - 1])) --end;
    return TextString(Text(), end);
}

TextString TextString::Trim() const { return TrimLeft().TrimRight(); }

TextString TextString::BeforeLast(const TextString& pattern, const TextString& fallback) const {
    int16_t pos = FindLast(pattern);
    if (pos == 0) return fallback;
    // In "A.B.C" the last "." is at 4, so 3 characters remain; a match at 1 gives an empty string,
    // not the fallback.
    return TextString(Text(), (int16_t)(pos - 1));
}

TextString TextString::Formatted(const char* format, ...) {
    // Measured first, then formatted into a buffer of the exact size: no
    // 512-character work buffer is needed on the stack or the heap.
    va_list args;
    va_start(args, format);
    va_list again;
    // FormatLength uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    int16_t count = FormatLength(kFormatLimit, format, args);
    va_end(args);
    TextString result;
    if (result.Allocate(count)) {
        int16_t written = FormatText(result.text, (int16_t)(count + 1), format, again);
        // A %c of 0 puts a NUL into the text, which no TextString holds: the
        // text ends there, as a C string would.
        result.length = BoundedLength(result.text, written);
        result.text[result.length] = 0;
    }
    va_end(again);
    return result;
}

TextString& TextString::Erase(int16_t pos, int16_t count) {
    if (pos <= 0 || pos > length || count <= 0) return *this;
    int16_t available = (int16_t)(length - pos + 1);
    // "ABCDE" from 4 with count 9: available is 2, so count becomes 2 and only the NUL moves.
    if (count > available) count = available;
    // The characters after the span move down, with the NUL.
    MoveBytes(text + pos - 1, text + pos - 1 + count, (size_t)(length - (pos - 1) - count + 1));
    length = (int16_t)(length - count);
    return *this;
}

TextString TextString::AfterFirst(const TextString& pattern, const TextString& fallback) {
    TextString key = pattern.Upper();
    // Upper keeps the length, so a position in the folded copy fits this string too. "xA=1" with
    // "a=": pos is 2, and Erase(1, 3) leaves "1".
    int16_t pos = Upper().Find(key);
    if (pos == 0) return fallback;
    Erase(1, (int16_t)(pos + key.length - 1));
    return *this;
}

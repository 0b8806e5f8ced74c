// The program's own string: 8-bit characters, NUL-terminated, with a 16-bit
// length and value semantics. Positions are 1-based; 0 means "not found".
//
// Each string owns its buffer. An empty string may have no buffer at all,
// and a string whose buffer cannot be obtained from the heap is empty:
// Text() is never null.
#pragma once
#include <stdint.h>

#include "lib/Format.h"

// c with a-z folded to A-Z, every other byte as it is: the program's one
// case fold, wherever texts are upper-cased or compared without case.
[[nodiscard]] constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

class TextString {
public:
    // The longest text Format produces.
    static constexpr int16_t kFormatLimit = 512;

    TextString() : text(nullptr), length(0) {}
    // An empty string with room for room characters.
    explicit TextString(int16_t room);
    // A copy of the NUL-terminated text (empty for a null pointer).
    TextString(const char* source);
    // The first count characters of source, or fewer when a NUL comes first.
    TextString(const char* source, int16_t count);
    TextString(const TextString& other);
    TextString(TextString&& other) noexcept;
    ~TextString();

    TextString& operator=(const TextString& other);
    TextString& operator=(TextString&& other) noexcept;

    [[nodiscard]] int16_t Length() const { return length; }
    // The characters as NUL-terminated text; valid until the string changes.
    [[nodiscard]] const char* Text() const { return text ? text : ""; }
    [[nodiscard]] bool IsEmpty() const { return length == 0; }
    // The character at pos, 1 to Length().
    [[nodiscard]] char& At(int16_t pos) { return text[pos - 1]; }
    [[nodiscard]] char At(int16_t pos) const { return text[pos - 1]; }

    // Same length and same characters, case-sensitive.
    [[nodiscard]] bool operator==(const TextString& other) const;
    // Position of the first / last occurrence of pattern, 0 when none.
    // An empty pattern is found at 1 (Find) and at Length() (FindLast) of a
    // non-empty string; occurrences may overlap.
    [[nodiscard]] int16_t Find(const TextString& pattern) const;
    [[nodiscard]] int16_t FindLast(const TextString& pattern) const;

    [[nodiscard]] TextString operator+(const TextString& right) const;
    // a-z changed to A-Z; every other byte unchanged.
    [[nodiscard]] TextString Upper() const;
    // The text with every control character (below 0x20, and 0x7F) shown as
    // '?': for echoing what a user typed without it moving the cursor or
    // starting an escape sequence on the console.
    [[nodiscard]] TextString Printable() const;
    // Without leading / trailing blanks and tabs.
    [[nodiscard]] TextString TrimLeft() const;
    [[nodiscard]] TextString TrimRight() const;
    [[nodiscard]] TextString Trim() const;
    // The characters before the last occurrence of pattern; fallback when
    // pattern does not occur.
    [[nodiscard]] TextString BeforeLast(const TextString& pattern, const TextString& fallback = TextString()) const;
    // The formatted text (see lib/Format.h), cut at kFormatLimit characters.
    template <typename... Args>
    [[nodiscard, gnu::always_inline]] static TextString Format(CheckedFormat<Args...> format, Args... args) {
        return Formatted(format.text, args...);
    }
    // Format without the build-time check of the format.
    [[nodiscard]] static TextString Formatted(const char* format, ...);

    // Removes count characters from pos on; a pos of 0 or past the end
    // changes nothing. Returns the string itself.
    TextString& Erase(int16_t pos, int16_t count);
    // Cuts the string after the first occurrence of pattern (a-z matched
    // without regard to case) and returns a copy of what remains; returns
    // fallback and leaves the string alone when pattern does not occur.
    TextString AfterFirst(const TextString& pattern, const TextString& fallback = TextString());

private:
    // Takes a buffer of count characters plus the NUL from the heap; an
    // empty string (no buffer) when count is 0 or the heap is full.
    bool Allocate(int16_t count);
    void Release();

    char* text;
    int16_t length;
};

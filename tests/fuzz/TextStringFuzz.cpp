// TextString against std::string: two fuzzed texts (the second used as the
// pattern), every search, cut and case operation, each result compared with
// what the same rule gives on std::string.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "lib/TextString.h"
#include "tests/support/FuzzSupport.h"

namespace {

std::string Str(const TextString& t) { return std::string(t.Text(), (size_t)t.Length()); }

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return s;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// 1-based position of the first / last occurrence, 0 when none; an empty
// pattern is found at 1 and at the length of a non-empty text.
int16_t RefFind(const std::string& s, const std::string& p) {
    if (s.empty()) return 0;
    size_t at = s.find(p);
    return at == std::string::npos ? 0 : (int16_t)(at + 1);
}
int16_t RefFindLast(const std::string& s, const std::string& p) {
    if (s.empty()) return 0;
    if (p.empty()) return (int16_t)s.size();
    size_t at = s.rfind(p);
    return at == std::string::npos ? 0 : (int16_t)(at + 1);
}

void CheckSame(const TextString& t, const std::string& expected, const char* what) {
    fuzz::Check(Str(t) == expected, what);
    fuzz::Check(t.Text()[t.Length()] == 0, "Text() is NUL-terminated at Length()");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t mode = in.U8();
    const int16_t erasePos = (int16_t)in.U16();
    const int16_t eraseCount = (int16_t)in.U16();
    const std::string a = in.Text();  // NUL-free by construction
    const std::string b = in.Text();
    const std::string fallback = in.Text();

    TextString ta(a.c_str());
    TextString tb(b.c_str());
    CheckSame(ta, a, "construction from text");
    CheckSame(TextString(a.c_str(), (int16_t)(mode & 0x3F)), a.substr(0, mode & 0x3F), "construction from a range");

    fuzz::Check(ta.Find(tb) == RefFind(a, b), "Find");
    fuzz::Check(ta.FindLast(tb) == RefFindLast(a, b), "FindLast");
    fuzz::Check((ta == tb) == (a == b), "operator==");
    CheckSame(ta.Upper(), Upper(a), "Upper");
    CheckSame(ta + tb, a + b, "operator+");

    size_t first = 0;
    while (first < a.size() && Blank(a[first])) ++first;
    size_t end = a.size();
    while (end > 0 && Blank(a[end - 1])) --end;
    CheckSame(ta.TrimLeft(), a.substr(first), "TrimLeft");
    CheckSame(ta.TrimRight(), a.substr(0, end), "TrimRight");
    CheckSame(ta.Trim(), first < end ? a.substr(first, end - first) : std::string(), "Trim");

    int16_t last = RefFindLast(a, b);
    CheckSame(ta.BeforeLast(tb, TextString(fallback.c_str())), last ? a.substr(0, (size_t)last - 1) : fallback,
              "BeforeLast");

    // AfterFirst cuts the string itself; the pattern matches a-z without
    // regard to case.
    {
        TextString cut(a.c_str());
        TextString copy = cut.AfterFirst(tb, TextString(fallback.c_str()));
        int16_t pos = RefFind(Upper(a), Upper(b));
        std::string expected = pos ? a.substr((size_t)pos - 1 + b.size()) : fallback;
        CheckSame(copy, expected, "AfterFirst result");
        CheckSame(cut, pos ? expected : a, "AfterFirst leaves the rest in the string");
    }

    // Erase of an arbitrary span.
    {
        TextString e(a.c_str());
        std::string expected = a;
        if (erasePos > 0 && (size_t)erasePos <= a.size() && eraseCount > 0)
            expected.erase((size_t)erasePos - 1, (size_t)eraseCount);
        CheckSame(e.Erase(erasePos, eraseCount), expected, "Erase");
    }

    // Copies and assignments keep both sides intact.
    {
        TextString x(ta);
        TextString y(tb);
        y = x;
        x = tb;
        CheckSame(y, a, "copy assignment");
        CheckSame(x, b, "assignment over a different length");
        y = static_cast<TextString&&>(x);
        CheckSame(y, b, "move assignment");
        TextString room((int16_t)(mode & 0x7F));
        fuzz::Check(room.IsEmpty() && room.Text()[0] == 0, "string with room starts empty");
        room = ta;
        CheckSame(room, a, "assignment into a string with room");
    }
    return 0;
}

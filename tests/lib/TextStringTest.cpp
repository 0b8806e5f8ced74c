/*
 * Exercises the TextString value type: construction, searching, cutting, trimming, comparison,
 * joining and formatting, then copying, moving and a full heap. Positions start at 1, and 0 means
 * not found. Many checks go through Str, which relies on the stored length, and some also read up
 * to the NUL, since the two must agree. Erase and AfterFirst change the string itself, while
 * Upper, the trims and BeforeLast must leave it as it was. The last test makes chosen allocations
 * of the simulated heap fail, one at a time.
 */
#include "lib/TextString.h"

#include "platform/sim/SimHeap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies by Length and not up to the NUL, so a stored length that is too long or too short shows
// in the comparison.
std::string Str(const TextString& s) { return std::string(s.Text(), (size_t)s.Length()); }

TEST(TextString, EmptyString) {
    // Five ways to get an empty string: by default, from an empty text, from null, with room for
    // 512 characters but none put in, and from a range of no characters.
    const TextString kinds[] = {TextString(), TextString(""), TextString((const char*)nullptr), TextString(512),
                                TextString("abc", 0)};
    for (const TextString& empty : kinds) {
        EXPECT_EQ(empty.Length(), 0);
        EXPECT_TRUE(empty.IsEmpty());
        ASSERT_NE(empty.Text(), nullptr);
        EXPECT_STREQ(empty.Text(), "");
        // An empty pattern is found at 1 in abc, but an empty string has no position 1, so the
        // answer here is 0.
        EXPECT_EQ(empty.Find(""), 0);
        EXPECT_EQ(empty.Find("a"), 0);
        EXPECT_EQ(empty.FindLast(""), 0);
        EXPECT_TRUE(empty.Upper().IsEmpty());
        EXPECT_TRUE(empty.Trim().IsEmpty());
        EXPECT_TRUE(empty.TrimLeft().IsEmpty());
        EXPECT_TRUE(empty.TrimRight().IsEmpty());
        EXPECT_TRUE(empty == TextString());
    }
}

// The range ends at the count or at the first NUL, whichever comes first, and a negative count
// gives an empty string. Length must follow the NUL: five characters of AB, NUL, CD give 2.
TEST(TextString, RangeConstructionStopsAtNul) {
    EXPECT_EQ(Str(TextString("ABCDEF", 3)), "ABC");
    EXPECT_EQ(Str(TextString("AB\0CD", 5)), "AB");
    EXPECT_EQ(TextString("AB\0CD", 5).Length(), 2);
    EXPECT_EQ(Str(TextString("ABC", -1)), "");
}

struct SearchCase {
    const char* text;
    const char* pattern;
    // Both results are positions counted from 1, with 0 for no match.
    int16_t find;
    int16_t findLast;
};

TEST(TextString, FindAndFindLast) {
    // In C:\A\B.EXE the backslashes stand at 3 and 5, so Find gives 3 and FindLast 5. In aaa the
    // pattern aa fits at 1 and 2, and FindLast must see the overlapping second one.
    const SearchCase cases[] = {
        {"xABCabc", "abc", 5, 5},                           // case-sensitive
        {"xABCabc", "ABC", 2, 2},     {"aaa", "aa", 1, 2},  // overlapping occurrences
        {"C:\\A\\B.EXE", "\\", 3, 5}, {"abc", "", 1, 3},    // empty pattern: 1 and Length
        {"abc", "abcd", 0, 0},                              // does not fit
        {"abc", "bcd", 0, 0},                               // runs past the end
        {"abc", "abc", 1, 1},         {"abcab", "ab", 1, 4}, {"abc", "x", 0, 0}, {"ab", "b", 2, 2},
    };
    for (const SearchCase& c : cases) {
        TextString text(c.text);
        EXPECT_EQ(text.Find(c.pattern), c.find) << c.text << " / " << c.pattern;
        EXPECT_EQ(text.FindLast(c.pattern), c.findLast) << c.text << " / " << c.pattern;
        EXPECT_EQ(Str(text), c.text) << "search changed the string";
    }
}

TEST(TextString, Erase) {
    struct EraseCase {
        int16_t pos;
        int16_t count;
        const char* expected;
    };
    // From ABCD, position 2 and count 2 take BC and leave AD. A count past the end takes the rest;
    // a position of 0, below 0 or past the end changes nothing. Position 1 with count 32767 sums
    // to 32768, which a signed 16-bit value cannot hold, so the clipping must not depend on that
    // sum.
    const EraseCase cases[] = {
        {0, 3, "ABCD"}, {5, 1, "ABCD"}, {-1, 1, "ABCD"}, {2, 100, "A"},  {2, 2, "AD"},
        {1, 4, ""},     {4, 1, "ABC"},  {1, 1, "BCD"},   {3, 0, "ABCD"}, {1, 32767, ""},
    };
    for (const EraseCase& c : cases) {
        TextString s("ABCD");
        TextString& result = s.Erase(c.pos, c.count);
        EXPECT_EQ(&result, &s);
        EXPECT_EQ(Str(s), c.expected) << c.pos << "," << c.count;
        // Str has checked the length; this reads up to the NUL, so a tail left behind is caught.
        EXPECT_EQ(std::string(s.Text()), c.expected) << "NUL not moved: " << c.pos << "," << c.count;
    }
}

TEST(TextString, BeforeLast) {
    struct Case {
        const char* text;
        const char* fallback;  // null: not given
        const char* expected;
    };
    // The fallback stands in only when the pattern is missing. \B.EXE has its backslash at
    // position 1, so the text before it is empty and the fallback x is not used.
    const Case cases[] = {
        {"C:\\A\\B.EXE", nullptr, "C:\\A"},
        {"B.EXE", nullptr, ""},
        {"B.EXE", "C:\\", "C:\\"},
        {"\\B.EXE", "x", ""},
        {"", "fb", "fb"},
    };
    for (const Case& c : cases) {
        TextString text(c.text);
        TextString result = c.fallback ? text.BeforeLast("\\", c.fallback) : text.BeforeLast("\\");
        EXPECT_EQ(Str(result), c.expected) << c.text;
        EXPECT_EQ(Str(text), c.text);
    }
}

// A match ignores case, returns the text after it and leaves the string holding that same rest.
// Without a match the fallback is returned and the string keeps its text. A match at the very end,
// as in /ROM:, gives an empty result and not the fallback.
TEST(TextString, AfterFirst) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* fallback;
        const char* result;
        const char* after;  // the string itself afterwards
    };
    const Case cases[] = {
        {"C:\\DIR\\DOSROM", ":", "", "\\DIR\\DOSROM", "\\DIR\\DOSROM"},
        {"/ROM:Image.Bin", "/rom:", "", "Image.Bin", "Image.Bin"},
        {"/rom:Image.Bin", "/ROM:", "", "Image.Bin", "Image.Bin"},
        {"\\DIR\\DOSROM", ":", "none", "none", "\\DIR\\DOSROM"},
        {"\\DIR\\DOSROM", ":", "", "", "\\DIR\\DOSROM"},
        {"/ROM:", "/ROM:", "fb", "", ""},
        {"a:b:c", ":", "", "b:c", "b:c"},  // the first occurrence only
        {"xYz", "y", "", "z", "z"},
    };
    for (const Case& c : cases) {
        TextString text(c.text);
        TextString result = text.AfterFirst(c.pattern, c.fallback);
        EXPECT_EQ(Str(result), c.result) << c.text << " / " << c.pattern;
        EXPECT_EQ(Str(text), c.after) << c.text << " / " << c.pattern;
    }
    TextString noFallback("ABC");
    EXPECT_TRUE(noFallback.AfterFirst(":").IsEmpty());
}

TEST(TextString, UpperChangesOnlyLetters) {
    EXPECT_EQ(Str(TextString("a1-\xE9").Upper()), "A1-\xE9");
    // The characters next to the letter ranges, and bytes above 127, must stay as they are.
    EXPECT_EQ(Str(TextString("azAZ`{@[\xE0\xFF").Upper()), "AZAZ`{@[\xE0\xFF");
    TextString original("mixed Case");
    EXPECT_EQ(Str(original.Upper()), "MIXED CASE");
    EXPECT_EQ(Str(original), "mixed Case");
}

TEST(TextString, Trim) {
    struct Case {
        const char* text;
        const char* left;
        const char* right;
        const char* both;
    };
    // Only blanks and tabs are trimmed. In the fourth row the left trim takes one blank and stops
    // at the carriage return, and the right trim stops at the line feed.
    const Case cases[] = {
        {" \t \t", "", "", ""},
        {"  ab c\t ", "ab c\t ", "  ab c", "ab c"},
        {"\rab\r", "\rab\r", "\rab\r", "\rab\r"},
        {" \r ab \n ", "\r ab \n ", " \r ab \n", "\r ab \n"},
        {"x", "x", "x", "x"},
    };
    for (const Case& c : cases) {
        TextString text(c.text);
        EXPECT_EQ(Str(text.TrimLeft()), c.left) << c.text;
        EXPECT_EQ(Str(text.TrimRight()), c.right) << c.text;
        EXPECT_EQ(Str(text.Trim()), c.both) << c.text;
        EXPECT_EQ(Str(text), c.text);
    }
}

TEST(TextString, Equality) {
    EXPECT_TRUE(TextString("abc") == TextString("abc"));
    EXPECT_FALSE(TextString("abc") == TextString("ABC"));
    EXPECT_FALSE(TextString("abc") == TextString("abcd"));
    // The shorter text is tried on both sides, so that a comparison ending with either one does
    // not call a prefix equal.
    EXPECT_FALSE(TextString("abcd") == TextString("abc"));
    EXPECT_FALSE(TextString("") == TextString("a"));
}

TEST(TextString, Concatenation) {
    EXPECT_EQ(Str(TextString("C:\\TOOLS") + TextString("\\DOSROM")), "C:\\TOOLS\\DOSROM");
    EXPECT_EQ(Str(TextString("abc") + TextString()), "abc");
    EXPECT_EQ(Str(TextString() + TextString("abc")), "abc");
    EXPECT_TRUE((TextString() + TextString()).IsEmpty());
}

// Lengths are 16-bit: a text or a sum past 32767 characters must not wrap
// to a negative length.
TEST(TextString, LengthsStayWithinSixteenBits) {
    std::string huge(40000, 'h');
    TextString capped(huge.c_str());
    EXPECT_EQ(capped.Length(), 32767);
    std::string half(20000, 'q');
    TextString part(half.c_str());
    TextString sum = part + part;
    // A constructor cuts a long text at 32767, but a sum that is too long, here 40000, gives an
    // empty string and not a cut one.
    EXPECT_EQ(sum.Length(), 0);
    EXPECT_STREQ(sum.Text(), "");
    EXPECT_EQ((part + TextString("!")).Length(), 20001);
}

TEST(TextString, ValueSemantics) {
    TextString original("abc");
    TextString copy(original);
    // At counts from 1 and gives a reference into the buffer, so this write would show in original
    // if the two shared it.
    copy.At(1) = 'X';
    EXPECT_EQ(Str(original), "abc");
    EXPECT_EQ(Str(copy), "Xbc");

    TextString assigned("longer text");
    // The new text is shorter than the old one, so both the length and the NUL must follow it.
    assigned = original;
    assigned.At(3) = 'Z';
    EXPECT_EQ(Str(assigned), "abZ");
    EXPECT_EQ(Str(original), "abc");

    TextString sameSize("xyz");
    sameSize = original;
    EXPECT_EQ(Str(sameSize), "abc");

    TextString toEmpty("abc");
    toEmpty = TextString();
    EXPECT_TRUE(toEmpty.IsEmpty());
    EXPECT_STREQ(toEmpty.Text(), "");

    TextString self("self");
    TextString& alias = self;
    // Assigning through the alias is self-assignment; giving up the old buffer before copying
    // would lose the text.
    self = alias;
    EXPECT_EQ(Str(self), "self");

    TextString moved(std::move(copy));
    EXPECT_EQ(Str(moved), "Xbc");
    EXPECT_STREQ(copy.Text(), "");  // NOLINT: a moved-from string is empty
    EXPECT_EQ(copy.Length(), 0);
}

TEST(TextString, Format) {
    EXPECT_EQ(Str(TextString::Format("%d/%02d/%02d", 2021, 6, 9)), "2021/06/09");
    EXPECT_EQ(Str(TextString::Format("%c%c%s", 'V', '1', ".0")), "V1.0");
    EXPECT_TRUE(TextString::Format("").IsEmpty());
    std::string longText(600, 'y');
    // 600 characters are cut to the 512 of kFormatLimit, keeping the front of the text.
    TextString cut = TextString::Format("%s", longText.c_str());
    EXPECT_EQ(cut.Length(), TextString::kFormatLimit);
    EXPECT_EQ(Str(cut), longText.substr(0, 512));
}

// The heap of the simulated PC, armed for the test; FailNext makes the
// core's next allocation return null, as the DOS heap does when it is full.
class FullHeap {
public:
    // The counters start at zero before the heap is armed, so Count covers this test's allocations
    // only.
    FullHeap() {
        simheap::ResetCounters();
        simheap::Arm(true);
    }
    // Runs also when an ASSERT leaves the test early, so no failure stays set for the next test.
    ~FullHeap() {
        simheap::FailAt(0);
        simheap::Arm(false);
    }
    // With four allocations counted, this makes the fifth one fail. It holds for that one only, so
    // it is called again before each failure wanted.
    void FailNext() { simheap::FailAt(simheap::Count() + 1); }
};

// A string whose buffer the heap cannot give is empty, and every operation
// on it, or producing it, goes on without touching a null buffer.
TEST(TextString, FullHeapGivesEmptyStrings) {
    // These are made before the heap is armed, so they have their buffers and must keep their text
    // to the end.
    TextString before("kept");
    TextString longer("other length");
    TextString x("x");
    FullHeap heap;
    heap.FailNext();
    TextString made("abc");
    heap.FailNext();
    TextString room(512);
    heap.FailNext();
    TextString copy(before);
    heap.FailNext();
    TextString joined = before + x;
    heap.FailNext();
    TextString upper = before.Upper();
    heap.FailNext();
    TextString formatted = TextString::Format("%d", 42);
    TextString assigned("zz");
    heap.FailNext();
    // zz and other length differ in size, so a new buffer is needed. When it cannot be had, the
    // target ends up empty and does not keep zz.
    assigned = longer;
    heap.FailNext();
    // The constructor's allocation is the one that fails; Erase then works on a string without
    // characters.
    TextString erased("abc");
    erased.Erase(1, 1);
    heap.FailNext();
    // The temporary fails to get its buffer, so Trim starts from an empty string.
    TextString trimmed = TextString(" ab ").Trim();

    for (const TextString* s : {&made, &room, &copy, &joined, &upper, &formatted, &assigned, &erased}) {
        EXPECT_TRUE(s->IsEmpty());
        ASSERT_NE(s->Text(), nullptr);
        EXPECT_STREQ(s->Text(), "");
        EXPECT_EQ(s->Find("a"), 0);
        EXPECT_EQ(s->FindLast(""), 0);
        EXPECT_TRUE(s->Upper().IsEmpty());
    }
    EXPECT_TRUE(trimmed.IsEmpty());
    EXPECT_EQ(Str(before), "kept");
    EXPECT_EQ(Str(longer), "other length");
    // The heap is still armed, but the failing allocation lies behind, so this one succeeds.
    EXPECT_EQ(Str(TextString("fine again")), "fine again");
}

}  // namespace

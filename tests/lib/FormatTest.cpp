/*
 * Checks the run-time formatter through small variadic helpers that reach it in three ways: into a
 * buffer, into a character sink, and as a length only. Each helper opens a va_list for its
 * arguments, passes it on and closes it, so the tests can write plain calls. The case tables hold
 * text that was already produced while they were built, and the loops after them only compare. The
 * later tests cover the limits: a short buffer, no capacity, a sink without a limit and a bounded
 * length.
 */
#include "lib/Format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Passes the caller's buffer and capacity on unchanged, so that cutting and zero or negative
// capacities can be tested.
int16_t FormatInto(char* out, int16_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int16_t count = FormatText(out, capacity, format, args);
    va_end(args);
    return count;
}

// Has room for 599 characters and the NUL. The returned count must equal the length up to the NUL,
// so each use checks the count as well as the text.
std::string Formatted(const char* format, ...) {
    char out[600];
    va_list args;
    va_start(args, format);
    int16_t count = FormatText(out, (int16_t)sizeof out, format, args);
    va_end(args);
    EXPECT_EQ((size_t)count, std::string(out).size());
    return out;
}

std::string Sunk(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    // The lambda captures nothing, so the string to fill travels as the context pointer.
    FormatToSink([](char c, void* context) { static_cast<std::string*>(context)->push_back(c); }, &text, format, args);
    va_end(args);
    return text;
}

int16_t Measured(int16_t limit, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int16_t count = FormatLength(limit, format, args);
    va_end(args);
    return count;
}

struct Case {
    const char* what;
    std::string produced;
    std::string expected;
};

TEST(Format, Conversions) {
    const int16_t minusOne = -1;
    // Width counts the sign: -5 with %05d gives -0005, zeros after the minus. An unknown
    // conversion is copied as it stands and takes no argument, so %q%d with 5 gives %q5.
    const std::vector<Case> cases = {
        {"date", Formatted("%d/%02d/%02d", 2021, 6, 9), "2021/06/09"},
        {"zero pad keeps longer", Formatted("%02d", 123), "123"},
        {"zero", Formatted("%d %u %x", 0, 0u, 0u), "0 0 0"},
        {"negative", Formatted("%d", -42), "-42"},
        {"negative zero pad", Formatted("%05d", -5), "-0005"},
        {"promoted int16", Formatted("%d", minusOne), "-1"},
        {"int extremes", Formatted("%d %d", (int)INT32_MIN, (int)INT32_MAX), "-2147483648 2147483647"},
        {"unsigned", Formatted("%u", 4000000000u), "4000000000"},
        {"hex lower", Formatted("%x", 0xBEEFu), "beef"},
        {"hex upper", Formatted("%X", 0xBEEFu), "BEEF"},
        {"hex padded", Formatted("%04X %02x", 0xABu, 0x7u), "00AB 07"},
        {"char", Formatted("[%c%c]", 'O', 'K'), "[OK]"},
        {"char width", Formatted("[%3c]", 'x'), "[  x]"},
        {"string", Formatted("<%s>", "abc"), "<abc>"},
        {"string width", Formatted("<%8s>", "abc"), "<     abc>"},
        {"string left", Formatted("<%-8s>", "abc"), "<abc     >"},
        {"string zero flag ignored", Formatted("<%05s>", "ab"), "<   ab>"},
        {"string longer than width", Formatted("<%2s>", "abcdef"), "<abcdef>"},
        {"number left", Formatted("<%-4d>", 7), "<7   >"},
        {"null string", Formatted("%s", (const char*)nullptr), "(null)"},
        {"percent", Formatted("100%%"), "100%"},
        {"unknown conversion", Formatted("a%qb"), "a%qb"},
        {"unknown with width", Formatted("%5q"), "%5q"},
        {"trailing percent", Formatted("50%"), "50%"},
        {"trailing width", Formatted("50%08"), "50%08"},
        {"unknown keeps arguments", Formatted("%q%d", 5), "%q5"},
        {"plain text", Formatted("\n\r\t"), "\n\r\t"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.produced, c.expected) << c.what;
}

// The l modifier reads 32 bits in both builds: the argument after it must be
// read from the right place.
TEST(Format, LongModifierReadsThirtyTwoBits) {
    // 4000000000 is above the signed 32-bit maximum and would show as -294967296 if it were read
    // as signed.
    const std::vector<Case> cases = {
        {"lu", Formatted("%lu|%d", (uint32_t)4000000000u, 7), "4000000000|7"},
        {"ld negative", Formatted("%ld|%d", (int32_t)-100000, 8), "-100000|8"},
        {"ld min", Formatted("%ld", (int32_t)INT32_MIN), "-2147483648"},
        {"lx", Formatted("%lx|%s", (uint32_t)0xDEADBEEFu, "z"), "deadbeef|z"},
        {"lX padded", Formatted("%08lX", (uint32_t)0xE0000u), "000E0000"},
        {"lu padded", Formatted("%010lu", (uint32_t)8388608u), "0008388608"},
        {"several", Formatted("%lu %lu %lu", (uint32_t)1, (uint32_t)2, (uint32_t)3), "1 2 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.produced, c.expected) << c.what;
}

TEST(Format, TextIsCutToCapacity) {
    struct Cut {
        int16_t capacity;
        const char* expected;
        int16_t count;
    };
    // Capacity includes the NUL: 4 leaves room for 123, and 6 just holds all of 12345. The count
    // is what was written, not what was wanted, so capacity 2 gives 1.
    const Cut cuts[] = {{1, "", 0}, {2, "1", 1}, {4, "123", 3}, {6, "12345", 5}, {7, "12345", 5}, {100, "12345", 5}};
    for (const Cut& cut : cuts) {
        char out[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
        char big[100];
        // Capacity 100 needs the larger array; for the others the # marks in the small one show a
        // write past the end.
        char* target = cut.capacity <= 8 ? out : big;
        int16_t count = FormatInto(target, cut.capacity, "%d%s", 123, "45");
        EXPECT_EQ(count, cut.count) << cut.capacity;
        EXPECT_STREQ(target, cut.expected) << cut.capacity;
        if (target == out) {
            for (int16_t i = cut.capacity; i < 8; ++i)
                EXPECT_EQ(out[i], '#') << "written past capacity " << cut.capacity;
        }
    }
}

TEST(Format, NothingWrittenWithoutCapacity) {
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(FormatInto(out, 0, "abc"), 0);
    EXPECT_EQ(FormatInto(out, -5, "abc"), 0);
    // Not even a NUL may be written, so out is no terminated string and is compared by its four
    // characters.
    EXPECT_EQ(std::string(out, 4), "####");
}

TEST(Format, SinkAndBufferAgree) {
    // 700 characters would not fit Formatted's buffer, so the sink's text is compared with the
    // source itself.
    std::string longText(700, 'x');
    EXPECT_EQ(Sunk("%s=%04X", "port", 0x3DAu), "port=03DA");
    EXPECT_EQ(Sunk("%s", longText.c_str()), longText);  // the sink has no limit
    EXPECT_EQ(Sunk("%lu %q %%", (uint32_t)32768, 0), Formatted("%lu %q %%", (uint32_t)32768, 0));
}

TEST(Format, LengthIsBoundedByLimit) {
    // abc and 12345 make 8 characters. A limit of 5 returns 5 and the 600 wide field returns 512:
    // the result is the smaller of length and limit.
    EXPECT_EQ(Measured(512, "%s%d", "abc", 12345), 8);
    EXPECT_EQ(Measured(5, "%s%d", "abc", 12345), 5);
    EXPECT_EQ(Measured(512, ""), 0);
    EXPECT_EQ(Measured(512, "%600s", "a"), 512);
}

}  // namespace

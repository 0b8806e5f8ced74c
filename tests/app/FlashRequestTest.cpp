// The flash request bytes: header, flags and the driveless, upper-cased
// UCS-2 path, with the worked examples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FlashRequest.h"
#include "app/StagingOptions.h"
#include "lib/ArgList.h"
#include "lib/TextString.h"
#include "tests/support/StagingFixture.h"

namespace {

using staging::Bytes;

using staging::OptionsFor;

// Checks the packed request byte for byte against an independent model. Request runs the real
// builder on a path, an option list and an offset, and Expected lays out the same header and
// characters by hand. The parameterised cases compare the two, while the other tests pin literal
// bytes, the size limit and the constants that identify the stored variable.
Bytes Request(const std::string& path, const std::vector<std::string>& args, uint32_t offset) {
    FlashRequest request;
    // EXPECT rather than ASSERT, because ASSERT macros return void and cannot be used in a
    // function that returns Bytes; after a failed build the copy below still runs.
    EXPECT_TRUE(BuildFlashRequest(TextString(path.c_str()), OptionsFor(args), offset, &request));
    return Bytes(request.bytes, request.bytes + request.size);
}

// Header bytes followed by the path's characters as UCS-2.
Bytes Expected(uint16_t flags, uint32_t offset, const std::string& path) {
    // Multi-byte fields go low byte first. The casts are required, since narrowing run-time values
    // inside braces does not compile. The size byte limits this model to paths of 123 characters.
    Bytes b = {0x02,
               (uint8_t)flags,
               (uint8_t)(flags >> 8),
               (uint8_t)(9 + 2 * path.size()),
               (uint8_t)offset,
               (uint8_t)(offset >> 8),
               (uint8_t)(offset >> 16),
               (uint8_t)(offset >> 24),
               0x00};
    // No terminator follows the last character; the size alone marks the end.
    for (char c : path) {
        b.push_back((uint8_t)c);
        b.push_back(0);
    }
    return b;
}

TEST(FlashRequest, WorkedExampleIsThirtyFiveBytes) {
    // The stored path \TOOLS\DOSROM has 13 characters, so the size is 9 + 2 * 13 = 35 = 0x23; the
    // offset 103529 is 0x00019469, stored as 69 94 01 00.
    const Bytes example = {0x02, 0x00, 0x00, 0x23, 0x69, 0x94, 0x01, 0x00, 0x00, 0x5C, 0x00, 0x54,
                           0x00, 0x4F, 0x00, 0x4F, 0x00, 0x4C, 0x00, 0x53, 0x00, 0x5C, 0x00, 0x44,
                           0x00, 0x4F, 0x00, 0x53, 0x00, 0x52, 0x00, 0x4F, 0x00, 0x4D, 0x00};
    EXPECT_EQ(Request("C:\\TOOLS\\DOSROM", {}, 103529), example);
}

struct RequestCase {
    std::string dosRomPath;
    std::vector<std::string> args;
    uint32_t offset;
    uint16_t flags;
    std::string storedPath;
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.dosRomPath; }

class RequestBytes : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytes, HeaderAndPathAsStored) {
    const RequestCase& c = GetParam();
    Bytes got = Request(c.dosRomPath, c.args, c.offset);
    EXPECT_EQ(staging::Hex(got), staging::Hex(Expected(c.flags, c.offset, c.storedPath)));
    // Stops the test before got[3] would read past a short result.
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[3], got.size());  // Size equals the data size below 256
}

// The expected flags show that /S, /NR and /ROM: set no bit, and that /ALL accounts for 0x000A.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestBytes,
    testing::Values(RequestCase{"D:\\IMG\\DOSROM", {"/ROM:D:\\IMG\\NEW.ROM", "/ALL"}, 24, 0x000A, "\\IMG\\DOSROM"},
                    RequestCase{"d:\\img\\dosrom", {"/rom:d:\\img\\new.rom"}, 24, 0x0000, "\\IMG\\DOSROM"},
                    RequestCase{"\\DOSROM", {}, 7, 0x0000, "\\DOSROM"},
                    RequestCase{"C:\\TOOLS\\DOSROM",
                                {"/C", "/X", "/ME", "/ALL", "/GBE", "/HOLE", "/OVN"},
                                0x12345678,
                                0x803F,
                                "\\TOOLS\\DOSROM"},
                    RequestCase{"C:\\TOOLS\\DOSROM", {"/S", "/NR", "/ROM:X"}, 1, 0x0000, "\\TOOLS\\DOSROM"},
                    // Only the first colon goes with the drive; bytes above 0x7F widen as
                    // they are.
                    RequestCase{"C:\\A:B\\DOSROM", {}, 0, 0x0000, "\\A:B\\DOSROM"},
                    RequestCase{"C:\\\xE9t\xE9\\DOSROM", {}, 0, 0x0000, "\\\xE9T\xE9\\DOSROM"}));

TEST(FlashRequest, SevenFlagBitsOnlyAndSizeIsTheDataSize) {
    Bytes got = Request("\\DOSROM", {"/C", "/X", "/ME", "/ALL", "/GBE", "/HOLE", "/OVN"}, 0);
    ASSERT_EQ(got.size(), 23u);
    EXPECT_EQ(got[1] | got[2] << 8, 0x803F);
    EXPECT_EQ(got[3], 23);
}

TEST(FlashRequest, PathOfMoreThan123CharactersIsNotBuilt) {
    // The drive does not count: C: plus 123 characters still fits.
    std::string longest = "C:\\" + std::string(115, 'A') + "\\DOSROM";
    // 3 + 115 + 7 characters less the two of the drive give 123, hence 9 + 246 = 255, the largest
    // value the size byte holds; one more character would need 257.
    ASSERT_EQ(longest.size() - 2, 123u);
    Bytes fits = Request(longest, {}, 0);
    EXPECT_EQ(fits.size(), 255u);
    EXPECT_EQ(fits[3], 255);

    FlashRequest request;
    // A non-zero start value proves that the refusal itself resets the size.
    request.size = 99;
    std::string tooLong = "C:\\" + std::string(116, 'A') + "\\DOSROM";
    EXPECT_FALSE(BuildFlashRequest(TextString(tooLong.c_str()), OptionsFor({}), 0, &request));
    EXPECT_EQ(request.size, 0);
}

TEST(FlashVariable, IdentityOfTheVariable) {
    EXPECT_STREQ(kFlashVariableName, "OvnZRUtility");
    // Compared as the 16 bytes lie in memory, so their order matters too.
    EXPECT_EQ(staging::Hex(Bytes(kFlashVariableGuid, kFlashVariableGuid + 16)),
              "96 FC D1 BB 5D 03 E6 41 A7 9C 7C 5F 9D AC 51 08");
    EXPECT_EQ(kFlashVariableAttributes, 7u);
}

}  // namespace

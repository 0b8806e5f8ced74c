// The identification record (layout and checksum) and the identification of
// the running firmware from the record in the BIOS area.
#include "firmware/BiosIdRecord.h"
#include "firmware/FirmwareInfo.h"

#include "tests/support/FirmwareTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies exactly Length() characters instead of stopping at the first NUL, so a text with a wrong
// length fails the comparisons below just as one with wrong characters does.
std::string Str(const TextString& s) { return std::string(s.Text(), (size_t)s.Length()); }

// ---- the record ------------------------------------------------------------

TEST(BiosIdRecord, ExampleFieldsAndChecksum) {
    const BiosIdRecord r = ExampleRecord();
    // The eight signature bytes have no terminator of their own; the Version byte 0x02 follows
    // directly. The explicit length keeps the string from running on into it. The same goes for
    // the five Tag bytes below, which are followed by 0x01.
    EXPECT_EQ(std::string(r.Signature, 8), "$CN1368$");
    EXPECT_EQ(r.Version, 2);
    EXPECT_EQ(r.Size, 64);
    EXPECT_STREQ(r.ModelName, "DEMO-BOARD");
    EXPECT_EQ(r.PhaseCode, 'T');
    EXPECT_EQ(r.MajorVersion, 1);
    EXPECT_EQ(r.MinorVersion, 7);
    EXPECT_EQ(r.Revison, 'B');
    // Stored low byte first: E5 07 at offsets 46 and 47 is 0x07E5, which is 2021.
    EXPECT_EQ(r.Year, 2021);
    EXPECT_EQ(r.Month, 6);
    EXPECT_EQ(r.Day, 9);
    EXPECT_EQ(std::string(r.Tag, 5), "XY123");
    EXPECT_EQ(r.CurBIOSMinMajor, 1);
    EXPECT_EQ(r.CurBIOSMinMinor, 5);
    EXPECT_EQ(r.CheckSum, 0x73);

    const std::vector<uint8_t> bytes = fixtures::IdRecord();
    EXPECT_TRUE(RecordChecksumOk(bytes.data(), kBiosIdRecordSize));
    // The first 63 bytes add up to 1933, or 0x8D in the low eight bits. The last byte must bring
    // that to 0x100, hence 0x73. The length passed here leaves out the stored checksum, while the
    // check above runs over all 64 bytes.
    EXPECT_EQ(RecordChecksumByte(bytes.data(), kBiosIdRecordSize - 1), 0x73);
}

TEST(BiosIdRecord, TheExampleBytesAreTheWorkedExampleOfTheFormat) {
    // Written out byte by byte rather than built from the struct, so a change to the struct layout
    // and the fixture together cannot go unnoticed. The name field covers offsets 10 to 41, the
    // phase code sits at 42 and the checksum at 63.
    const std::vector<uint8_t> workedExample = {0x24, 0x43, 0x4E, 0x31, 0x33, 0x36, 0x38, 0x24, 0x02, 0x40, 0x44,
                                                0x45, 0x4D, 0x4F, 0x2D, 0x42, 0x4F, 0x41, 0x52, 0x44, 0x00, 0x00,
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x54, 0x01,
                                                0x07, 0x42, 0xE5, 0x07, 0x06, 0x09, 0x58, 0x59, 0x31, 0x32, 0x33,
                                                0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x73};
    EXPECT_EQ(fixtures::IdRecord(), workedExample);
}

TEST(BiosIdRecord, EverySingleByteChangeMakesTheExampleInvalid) {
    for (int offset = 0; offset < kBiosIdRecordSize; ++offset) {
        // None of the three steps is a multiple of 256, so each one moves the sum away from zero;
        // 0xFF acts as minus one. The last offset is the checksum byte itself, which is covered
        // like the others.
        for (int delta : {1, 0x80, 0xFF}) {
            std::vector<uint8_t> bytes = fixtures::IdRecord();
            bytes[offset] = (uint8_t)(bytes[offset] + delta);
            EXPECT_FALSE(RecordChecksumOk(bytes.data(), kBiosIdRecordSize)) << "offset " << offset << " +" << delta;
        }
    }
}

TEST(BiosIdRecord, ChecksumIsTheEightBitSum) {
    const uint8_t zeros[64] = {};
    EXPECT_TRUE(RecordChecksumOk(zeros, 64));
    const uint8_t wraps[] = {0x80, 0x80};  // 0x100
    EXPECT_TRUE(RecordChecksumOk(wraps, 2));
    // 0xFF + 0x02 is 0x101, which leaves 1 and fails. The byte that completes it is 0xFF, since
    // 0x101 + 0xFF = 0x200.
    const uint8_t nearly[] = {0xFF, 0x02};
    EXPECT_FALSE(RecordChecksumOk(nearly, 2));
    EXPECT_EQ(RecordChecksumByte(nearly, 2), 0xFF);
    // A sum that is already zero needs 0x00 as its checksum, the case where 256 minus the sum has
    // to wrap.
    EXPECT_EQ(RecordChecksumByte(zeros, 63), 0x00);
}

// ---- the running firmware --------------------------------------------------

using FirmwareInfoTest = PlatformTest;

// One edit to the example record and the four texts expected from it. The edit is a plain function
// pointer, so the lambdas in the table cannot capture anything and work only on the record they
// are handed.
struct InfoCase {
    const char* what;
    void (*change)(BiosIdRecord&);
    const char* modelName;
    const char* modelNameNoDots;
    const char* versionText;
    const char* dateText;
};

TEST_F(FirmwareInfoTest, TextsFromTheRecord) {
    // Blanks and tabs are trimmed from both ends of the model name, but dots go only from the
    // NoDots text: "  ABC.." gives "ABC.." and "ABC". A revision of '0' or NUL adds no suffix to
    // the version. The 32-letter name fills its field completely, so reading has to stop at the
    // field's end and not wait for a NUL.
    const InfoCase cases[] = {
        {"the example", [](BiosIdRecord&) {}, "DEMO-BOARD", "DEMO-BOARD", "T1.07B", "2021/06/09"},
        {"revision '0'", [](BiosIdRecord& r) { r.Revison = '0'; }, "DEMO-BOARD", "DEMO-BOARD", "T1.07", "2021/06/09"},
        {"revision NUL", [](BiosIdRecord& r) { r.Revison = 0; }, "DEMO-BOARD", "DEMO-BOARD", "T1.07", "2021/06/09"},
        {"wide numbers",
         [](BiosIdRecord& r) {
             r.MajorVersion = 12;
             // The minor number is padded to at least two digits but not cut: 7 becomes "07" while
             // 123 stays "123".
             r.MinorVersion = 123;
         },
         "DEMO-BOARD", "DEMO-BOARD", "T12.123B", "2021/06/09"},
        {"numbers above 127 stay unsigned",
         [](BiosIdRecord& r) {
             r.PhaseCode = 'R';
             // Read as a signed byte, 200 would print as -56.
             r.MajorVersion = 200;
             r.MinorVersion = 5;
             r.Revison = 'a';
         },
         "DEMO-BOARD", "DEMO-BOARD", "R200.05a", "2021/06/09"},
        {"date padding",
         [](BiosIdRecord& r) {
             r.Year = 1999;
             r.Month = 12;
             r.Day = 1;
         },
         "DEMO-BOARD", "DEMO-BOARD", "T1.07B", "1999/12/01"},
        {"leading blanks and trailing dots", [](BiosIdRecord& r) { SetModelName(r, "  ABC.."); }, "ABC..", "ABC",
         "T1.07B", "2021/06/09"},
        {"tabs and blanks around", [](BiosIdRecord& r) { SetModelName(r, "\t X1 \t"); }, "X1", "X1", "T1.07B",
         "2021/06/09"},
        {"a blank stops the stripping", [](BiosIdRecord& r) { SetModelName(r, "ABC. ."); }, "ABC. .", "ABC. ", "T1.07B",
         "2021/06/09"},
        {"only dots", [](BiosIdRecord& r) { SetModelName(r, "...."); }, "....", "", "T1.07B", "2021/06/09"},
        {"32 letters without NUL", [](BiosIdRecord& r) { SetModelName(r, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"); },
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "T1.07B", "2021/06/09"},
        {"text after the NUL is ignored",
         [](BiosIdRecord& r) {
             SetModelName(r, "AB");
             // Index 5 lies beyond the NUL that ends "AB" at index 2, so the letter must not reach
             // the text.
             r.ModelName[5] = 'Z';
         },
         "AB", "AB", "T1.07B", "2021/06/09"},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A record planted by the previous case could otherwise be found in place of this one.
        FreshMachine();
        BiosIdRecord record = ExampleRecord();
        c.change(record);
        // The checksum has to be renewed after the edit; otherwise the record would be skipped and
        // the case would end as unsupported.
        Seal(record);
        PlantRecord(0xF5000, record);
        Io();
        FirmwareInfo info(Io());
        ASSERT_TRUE(info.supported);
        EXPECT_EQ(Str(info.modelName), c.modelName);
        EXPECT_EQ(Str(info.modelNameNoDots), c.modelNameNoDots);
        EXPECT_EQ(Str(info.versionText), c.versionText);
        EXPECT_EQ(Str(info.dateText), c.dateText);
        EXPECT_EQ(info.CurBIOSMinMajor, record.CurBIOSMinMajor);
        EXPECT_EQ(info.CurBIOSMinMinor, record.CurBIOSMinMinor);
        // The record is kept byte for byte, checksum included, and not just the fields that feed
        // the texts.
        EXPECT_EQ(std::memcmp(&info.record, &record, sizeof record), 0);
    }
}

TEST_F(FirmwareInfoTest, MinimumVersionFieldsAreZeroExtended) {
    BiosIdRecord record = ExampleRecord();
    // Sign extension would turn 0xFE into -2 and 0x80 into -128.
    record.CurBIOSMinMajor = 0xFE;
    record.CurBIOSMinMinor = 0x80;
    Seal(record);
    // 0xE0000 is also the lowest address at which a record counts: the unsupported cases below
    // plant one 64 bytes lower, and it is not found.
    PlantRecord(0xE0000, record);
    Io();
    FirmwareInfo info(Io());
    ASSERT_TRUE(info.supported);
    EXPECT_EQ(info.CurBIOSMinMajor, 0xFE);
    EXPECT_EQ(info.CurBIOSMinMinor, 0x80);
}

TEST_F(FirmwareInfoTest, ACopyWithABadChecksumIsSkipped) {
    BiosIdRecord bad = ExampleRecord();
    SetModelName(bad, "WRONG-BOARD");  // not resealed
    // The bad copy lies at the lower address, so the search meets it first and has to carry on to
    // the good one at 0xF5000.
    PlantRecord(0xE8000, bad);
    PlantRecord(0xF5000, ExampleRecord());
    Io();
    FirmwareInfo info(Io());
    ASSERT_TRUE(info.supported);
    EXPECT_EQ(Str(info.modelName), "DEMO-BOARD");
}

TEST_F(FirmwareInfoTest, TheFirstValidCopyWins) {
    BiosIdRecord first = ExampleRecord();
    SetModelName(first, "FIRST");
    Seal(first);
    BiosIdRecord second = ExampleRecord();
    SetModelName(second, "SECOND");
    Seal(second);
    // The higher copy is planted first, so the result shows that the address decides and not the
    // order of planting.
    PlantRecord(0xF0000, second);
    PlantRecord(0xE4000, first);
    Io();
    FirmwareInfo info(Io());
    ASSERT_TRUE(info.supported);
    EXPECT_EQ(Str(info.modelName), "FIRST");
}

// The planting functions cannot capture the fixture, so those that poke raw bytes reach the
// simulated machine through SimMachine::Get().
struct UnsupportedCase {
    const char* what;
    void (*plant)();
};

TEST_F(FirmwareInfoTest, NoValidRecordMeansUnsupportedWithEmptyTexts) {
    const UnsupportedCase cases[] = {
        {"nothing at all", [] {}},
        {"only bad checksums",
         [] {
             BiosIdRecord r = ExampleRecord();
             // Flipping the lowest bit turns 0x73 into 0x72, and the whole record then sums to
             // 0xFF instead of zero.
             r.CheckSum ^= 1;
             PlantRecord(0xE8000, r);
             PlantRecord(0xF5000, r);
             // 0xFFFC0 + 64 is 0x100000, so this copy ends exactly at the top of the area.
             PlantRecord(0xFFFC0, r);
         }},
        {"all zero bytes pass the checksum but have no signature",
         [] { SimMachine::Get().PokeBytes(0xF5000, std::vector<uint8_t>(64, 0).data(), 64); }},
        {"a valid record below the BIOS area", [] { PlantRecord(0xDFFC0, ExampleRecord()); }},
        {"a signature that runs past 0xFFFFF",
         [] {
             std::vector<uint8_t> bytes = fixtures::IdRecord();
             // The eight signature bytes would cover 0xFFFF9 to 0x100000, leaving the closing '$'
             // one byte outside. The record is otherwise valid, so only its position rules it out.
             SimMachine::Get().PokeBytes(0xFFFF9, bytes.data(), bytes.size());
         }},
    };
    for (const UnsupportedCase& c : cases) {
        SCOPED_TRACE(c.what);
        FreshMachine();
        c.plant();
        Io();
        FirmwareInfo info(Io());
        EXPECT_FALSE(info.supported);
        EXPECT_TRUE(info.modelName.IsEmpty());
        EXPECT_TRUE(info.modelNameNoDots.IsEmpty());
        EXPECT_TRUE(info.versionText.IsEmpty());
        EXPECT_TRUE(info.dateText.IsEmpty());
    }
}

TEST_F(FirmwareInfoTest, ARecordThatEndsAboveOneMegabyteIsStillRead) {
    // The signature fits below 0x100000; the rest of the record is copied
    // from above it.
    std::vector<uint8_t> bytes = fixtures::IdRecord();
    // 16 bytes of the record lie below 0x100000 and 48 above it, up to 0x10002F. The version
    // fields start at offset 42, so the text checked below comes from the upper part.
    sim().PokeBytes(0xFFFF0, bytes.data(), bytes.size());
    Io();
    FirmwareInfo info(Io());
    ASSERT_TRUE(info.supported);
    EXPECT_EQ(Str(info.versionText), "T1.07B");
}

struct StripCase {
    const char* in;
    const char* out;
};

TEST(FirmwareInfoStrip, StripTrailingDots) {
    // Only dots at the very end go: the inner dot of "A.B." stays, and the blank in "ABC ." is
    // neither removed nor skipped. A text made of dots alone must shrink to empty without running
    // past its start.
    const StripCase cases[] = {
        {"", ""},         {".", ""},       {"...", ""},         {"ABC", "ABC"}, {"ABC.", "ABC"},
        {"ABC..", "ABC"}, {"A.B.", "A.B"}, {"ABC. .", "ABC. "}, {".A", ".A"},   {"ABC .", "ABC "},
    };
    for (const StripCase& c : cases) {
        TextString in(c.in);
        EXPECT_EQ(Str(FirmwareInfo::StripTrailingDots(in)), c.out) << "[" << c.in << "]";
        EXPECT_EQ(Str(in), c.in);  // works on its own copy
    }
}

}  // namespace

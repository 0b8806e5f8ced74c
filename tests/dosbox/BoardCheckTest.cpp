// The board check of the real SETZRU.EXE in DOSBox: with the firmware's
// identification record planted in the E segment (beside ACPI tables) the
// program goes on past "This utility is not for this platform!"; without a
// valid record it refuses with that message and exit code 1.
#include <gtest/gtest.h>

#include <string>

#include "generated/Version.h"
#include "tests/support/DosBoxFixtures.h"
#include "tests/support/DosBoxHarness.h"
#include "tests/support/DosText.h"

namespace {

const std::string kBanner = SETZRU_PROGRAM_BANNER "\n\r";
const std::string kNotThisPlatform = "This utility is not for this platform!";

fixtures::Bytes BrokenChecksum() {
    fixtures::Bytes record = fixtures::IdRecord();
    record[63] ^= 0x01;
    return record;
}

fixtures::Bytes NoSignature() {
    fixtures::Bytes record = fixtures::IdRecord();
    record[1] = 'X';  // "$XN1368$"
    fixtures::SealSum(record, 64, 63);
    return record;
}

struct BoardCase {
    const char* name;
    fixtures::Bytes record;  // empty: none planted
    bool supported;
};

void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

class BoardCheck : public testing::TestWithParam<BoardCase> {};

TEST_P(BoardCheck, AcceptsOnlyAValidRecord) {
    const BoardCase& c = GetParam();
    dosbox::RunOptions options;
    fixtures::PlantBeforeRun(options, fixtures::BoardImage(c.record));
    const dosbox::RunResult r = dosbox::RunSetzru({"/NR"}, options);

    const std::optional<dosbox::Bytes> plant = r.File("PLANT.TXT");
    ASSERT_TRUE(plant.has_value()) << r.Describe();
    ASSERT_EQ(std::string(plant->begin(), plant->end()).rfind("PLANT: ", 0), 0u) << r.Describe();
    ASSERT_NE(std::string(plant->begin(), plant->end()).find(" bytes at e000:0"), std::string::npos)
        << std::string(plant->begin(), plant->end());

    // Nothing on the board answers the SMI, so even a supported board ends
    // with exit code 1, later in the run.
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    if (c.supported) {
        EXPECT_EQ(r.Stdout().find(DosText(kNotThisPlatform)), std::string::npos) << r.Describe();
        EXPECT_EQ(r.Stdout().rfind(DosText(kBanner + "PackFilePath=C:\\SETZRU.EXE\n"), 0), 0u) << r.Describe();
    } else {
        EXPECT_EQ(r.Stdout(), DosText(kBanner + kNotThisPlatform + "\n\r")) << r.Describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Records, BoardCheck,
                         testing::Values(BoardCase{"DemoBoard", fixtures::IdRecord(), true},
                                         BoardCase{"NoRecord", {}, false},
                                         BoardCase{"BrokenChecksum", BrokenChecksum(), false},
                                         BoardCase{"NoSignature", NoSignature(), false}),
                         [](const testing::TestParamInfo<BoardCase>& info) { return std::string(info.param.name); });

}  // namespace

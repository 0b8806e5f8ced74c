// The option table: which arguments set which StagingOptions fields, and the
// usage text byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FlashRequest.h"
#include "app/StagingOptions.h"
#include "lib/ArgList.h"
#include "lib/Print.h"
#include "tests/support/DosText.h"
#include "tests/support/SimFixture.h"
#include "tests/support/StagingFixture.h"

namespace {

using staging::OptionsFor;

// The fields that are set, by option name; "NR" when reboot is cleared.
std::string SetFields(const StagingOptions& o) {
    // The order of the calls below is fixed, so an expected string lists its fields in this order
    // and not as typed: "/S", "/NR", "/ROM:X.BIN" must be written "S ROM NR" in the table.
    std::string s;
    auto add = [&](bool on, const char* name) {
        if (on) s += s.empty() ? name : std::string(" ") + name;
    };
    add(o.qtAging, "C");
    add(o.noCheck, "X");
    add(o.updateMe, "ME");
    add(o.allFlags, "ALL");
    add(o.updateGbe, "GBE");
    add(o.specialData, "HOLE");
    add(o.ovnFlag, "OVN");
    add(o.silent, "S");
    add(o.useRomFile, "ROM");
    // Reboot is the one field that is set by default. It is tested inverted, so that a run without
    // arguments yields the empty string and "/NR" shows up as a set field.
    add(!o.reboot, "NR");
    return s;
}

struct OptionCase {
    std::vector<std::string> args;
    std::string fields;
    uint16_t flags;
};
void PrintTo(const OptionCase& c, std::ostream* os) {
    for (const std::string& a : c.args) *os << a << " ";
}

class OptionTable : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionTable, SetsExactlyItsFieldsAndFlags) {
    const OptionCase& c = GetParam();
    StagingOptions o = OptionsFor(c.args);
    EXPECT_EQ(SetFields(o), c.fields);
    // Each flag option owns one bit: C 0x0001, X 0x0002, ME 0x0004, ALL 0x0008, GBE 0x0010, HOLE
    // 0x0020, OVN 0x8000. "/ALL" also sets X, so alone it gives 0x0002 + 0x0008 = 0x000A. S, ROM
    // and NR steer the run only and leave the word at 0.
    EXPECT_EQ(RequestFlags(o), c.flags);
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionTable,
    testing::Values(OptionCase{{}, "", 0x0000}, OptionCase{{"/C"}, "C", 0x0001}, OptionCase{{"/X"}, "X", 0x0002},
                    OptionCase{{"/ME"}, "ME", 0x0004}, OptionCase{{"/all"}, "X ALL", 0x000A},
                    OptionCase{{"/X", "/ALL", "/X"}, "X ALL", 0x000A}, OptionCase{{"/GBE"}, "GBE", 0x0010},
                    OptionCase{{"/HOLE"}, "HOLE", 0x0020}, OptionCase{{"/OVN"}, "OVN", 0x8000},
                    OptionCase{{"/C", "/ME", "/GBE", "/HOLE", "/OVN"}, "C ME GBE HOLE OVN", 0x8035},
                    OptionCase{{"/c", "/x", "/me", "/all", "/gbe", "/hole", "/ovn"}, "C X ME ALL GBE HOLE OVN", 0x803F},
                    OptionCase{{"/s"}, "S", 0x0000}, OptionCase{{"/nr"}, "NR", 0x0000},
                    OptionCase{{"/S", "/NR", "/ROM:X.BIN"}, "S ROM NR", 0x0000},
                    OptionCase{{"/rom:d:\\Img\\New.Rom"}, "ROM", 0x0000}, OptionCase{{"/Rom:"}, "ROM", 0x0000},
                    OptionCase{{"/ROM:A.BIN", "/ROM:B.BIN"}, "ROM", 0x0000},
                    // Whole arguments only; no dashes, no slashless forms, no prefix of
                    // another word.
                    OptionCase{{"/C/X"}, "", 0x0000}, OptionCase{{"/CX"}, "", 0x0000}, OptionCase{{"/C:"}, "", 0x0000},
                    OptionCase{{"C", "S", "-S", "-NR", "NR"}, "", 0x0000},
                    OptionCase{{"x/ROM:A.BIN", "/RO", "/ROM"}, "", 0x0000}, OptionCase{{"/?"}, "", 0x0000}));

TEST(OptionValue, RomValueIsTheFirstRomArgumentInTheCaseTyped) {
    // Element 0 stands for the program path. Two values follow, the first in lower case: the
    // lookup for "/ROM:" must match it without regard to case, stop there instead of reaching
    // OTHER.BIN, and hand back the text with the typed letter case.
    std::vector<const char*> argv = {"C:\\SETZRU.EXE", "/C", "/rom:d:\\Img\\New.Rom", "/ROM:OTHER.BIN"};
    ArgList list((int16_t)argv.size(), argv.data());
    ASSERT_TRUE(ReadStagingOptions(list).useRomFile);
    EXPECT_STREQ(list.CutValueAfter("/ROM:").Text(), "d:\\Img\\New.Rom");
}

class UsageText : public SimFixture {};

TEST_F(UsageText, IsTheTenPiecesExactly) {
    PrintUsage();
    // The text is compared only after the flush, so that whatever is still held in the output
    // buffer has reached the machine.
    FlushStandardOutput();
    EXPECT_EQ(machine().StdoutText(), DosText(kUsage));
}

}  // namespace

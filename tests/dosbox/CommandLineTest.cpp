// The command entry of the real SETZRU.EXE in DOSBox: the usage text, its
// exit code, and the banner. DOSBox has no identification record, so every
// run past the options ends at the board check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/DosText.h"
#include "tests/dosbox/DosBoxHarness.h"
#include "tests/UsageText.h"

namespace {


const std::string kBanner = "SetZRU v1.0.24\n\r";
const std::string kNotThisPlatform = "This utility is not for this platform!\n\r";

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string stdoutText;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, PrintsExactlyThisAndEndsWithExitCode1) {
    const Case& c = GetParam();
    const dosbox::RunResult r = dosbox::RunSetzru(c.args);
    EXPECT_EQ(r.Stdout(), DosText(c.stdoutText)) << r.Describe();
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    testing::Values(
        // "/?" prints the usage text and nothing else.
        Case{"Usage", {"/?"}, kUsage},
        // "/?" wins over "/S" and "/C": still the usage text, no banner.
        Case{"UsageWinsOverSilentAndQtAging", {"/?", "/S", "/C"}, kUsage},
        // "/s" in lower case: no banner, only the board refusal.
        Case{"SilentHasNoBanner", {"/s"}, kNotThisPlatform},
        // No arguments: the banner, then the board refusal.
        Case{"NoArgumentsBanner", {}, kBanner + kNotThisPlatform},
        // S without a slash and -S with a dash are no options.
        Case{"NotAnOptionKeepsTheBanner", {"S", "-S"}, kBanner + kNotThisPlatform}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

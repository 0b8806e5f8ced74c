// The command entry of the real SETZRU.EXE in DOSBox: the usage text, its
// exit code, and the banner. DOSBox has no identification record, so every
// run past the options ends at the board check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated/Version.h"
#include "tests/support/DosBoxHarness.h"
#include "tests/support/DosText.h"
#include "tests/support/UsageText.h"

namespace {

const std::string kBanner = SETZRU_PROGRAM_BANNER "\n\r";
const std::string kNotThisPlatform = "This utility is not for this platform!\n\r";

const std::string kTooLong = "The command line is too long: DOS passes only its first 126 characters!\n";

// The refusal of an argument that is no option.
std::string Unknown(const std::string& argument) {
    return "Unknown option " + argument + ": nothing was done. SETZRU /? lists the options.\n";
}

// count copies of argument, then last.
std::vector<std::string> Repeated(const std::string& argument, size_t count, const std::string& last) {
    std::vector<std::string> args(count, argument);
    args.push_back(last);
    return args;
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string stdoutText;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, PrintsExactlyThisAndEndsWithExitCode1) {
    const Case& c = GetParam();
    dosbox::RunOptions options;
    size_t tail = 0;
    for (const std::string& a : c.args) tail += 1 + a.size();
    options.tailCutByDos = tail > 126;
    const dosbox::RunResult r = dosbox::RunSetzru(c.args, options);
    EXPECT_EQ(r.Stdout(), DosText(c.stdoutText)) << r.Describe();
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLine,
                         testing::Values(
                             // "/?" prints the usage text and nothing else.
                             Case{"Usage", {"/?"}, kUsage},
                             // "/?" wins over "/S" and "/C": still the usage text, no banner.
                             Case{"UsageWinsOverSilentAndQtAging", {"/?", "/S", "/C"}, kUsage},
                             // "/s" in lower case: no banner, only the board refusal.
                             Case{"SilentHasNoBanner", {"/s"}, kNotThisPlatform},
                             // No arguments: the banner, then the board refusal.
                             Case{"NoArgumentsBanner", {}, kBanner + kNotThisPlatform},
                             // S without a slash and -S with a dash are no options: refused
                             // before anything is done, so before the banner, and "/S" does
                             // not hide it; "/?" still answers.
                             Case{"NotAnOptionIsRefusedBeforeTheBanner", {"S", "-S"}, Unknown("S")},
                             Case{"MistypedNoRebootIsRefused", {"/NRR"}, Unknown("/NRR")},
                             Case{"DashedNoRebootIsRefusedWithSilentToo", {"/S", "-NR"}, Unknown("-NR")},
                             Case{"UsageWinsOverAnUnknownOption", {"/FOO", "/?"}, kUsage},
                             // Two "/ROM:" files: which was meant?
                             Case{"TwoRomFilesAreRefused",
                                  {"/ROM:A.ROM", "/rom:b.rom"},
                                  "/ROM:A.ROM and /rom:b.rom name two different ROM files: nothing was done. Give "
                                  "one /ROM: only.\n"},
                             // Sixteen arguments are all read, the "/?" last among them too; a
                             // seventeenth is refused rather than lost.
                             Case{"SixteenArgumentsAreRead", Repeated("/C", 15, "/?"), kUsage},
                             Case{"SeventeenArgumentsAreRefused", Repeated("/C", 16, "/?"),
                                  "Too many arguments: SetZRU takes at most 16!\n"},
                             // DOS passes 126 characters of the command tail (here " /S ", the
                             // x's, " /?"): a tail of 125 is read whole; one that fills the 126,
                             // which may have been cut there, and a longer one, cut before its
                             // "/?", are refused.
                             Case{"TailOf125CharactersIsRead", {"/S", std::string(118, 'x'), "/?"}, kUsage},
                             Case{"TailOf126CharactersIsRefused", {"/S", std::string(119, 'x'), "/?"}, kTooLong},
                             Case{"TailCutByDosIsRefused", {"/S", std::string(140, 'x'), "/?"}, kTooLong}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

// The formatted entry points refuse, at build time, a format that does not
// match its arguments. Each case is a small translation unit compiled with
// the host compiler: the accepted ones must compile, the refused ones must
// fail with the fault named.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// status is what pclose returned, or -1 when the compiler could not be started; output holds its
// messages.
struct Compiled {
    int status;
    std::string output;
};

// Wraps body in a function of a probe source, has the host compiler check it, and hands back the
// status and messages. The wrapper adds the final semicolon, so body ends without one. With
// -fsyntax-only nothing is linked or run.
Compiled Compile(const std::string& body) {
    // The process number keeps test programs running side by side out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("setzru_formatcheck_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto source = dir / "probe.cpp";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the compiler reads it.
    std::ofstream(source) << "#include \"lib/Print.h\"\n#include \"lib/TextString.h\"\n"
                          << "enum Colour : uint8_t { Red };\n"
                          << "void Probe(const char* runtimeFormat) {\n(void)runtimeFormat;\n"
                          << body << ";\n}\n";
    // Compilers write errors to stderr; without 2>&1 the pipe would miss the text that the refused
    // cases search.
    const std::string command = std::string(SETZRU_CXX) + " -std=c++20 -fsyntax-only -I" SETZRU_SOURCE_DIR " " +
                                source.string() + " 2>&1";
    // If popen fails, -1 fails the accepted case, and the empty output fails the refused ones.
    Compiled result{-1, ""};
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
        result.status = pclose(pipe);
    }
    std::filesystem::remove_all(dir);
    return result;
}

TEST(FormatCheck, MatchingFormatsCompile) {
    // Integers of 8 and 16 bits, an unscoped enum and a bool must pass for the plain number
    // conversions, and nullptr and a char array for %s.
    const Compiled c = Compile(
        "Printf(\"%s %c %d %u %x %X %% %-8s %02d %8u\\n\", \"a\", 'c', (int16_t)1, (uint16_t)2, (uint8_t)3, 4, "
        "\"b\", Red, true);\n"
        "Printf(\"%ld %lu %lx %lX\", (int32_t)-1, (uint32_t)1, (uint32_t)2, 3);\n"
        "Printf(\"%s\", nullptr);\n"
        "Printf(\"no conversion\");\n"
        "char name[4] = \"abc\";\n"
        "Printf(\"%s\", name);\n"
        "(void)TextString::Format(\"%c%d.%02d\", 'R', 1, 2)");
    EXPECT_EQ(c.status, 0) << c.output;
}

struct Refused {
    const char* call;
    const char* fault;  // what the compiler's error must name
};

class FormatCheckRefuses : public ::testing::TestWithParam<Refused> {};

// A failed compile alone proves little, as a missing header would do it too; the fault's name ties
// the refusal to the intended rule.
TEST_P(FormatCheckRefuses, WithTheFaultNamed) {
    const Compiled c = Compile(GetParam().call);
    EXPECT_NE(c.status, 0) << GetParam().call << " compiled";
    EXPECT_NE(c.output.find(GetParam().fault), std::string::npos) << c.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatCheckRefuses,
    ::testing::Values(Refused{"Printf(\"%s\", 5)", "FormatErrorTextConversionNeedsCharPointer"},
                      Refused{"Printf(\"%d\", \"five\")", "FormatErrorNumberConversionNeedsNarrowInteger"},
                      Refused{"Printf(\"%u\", (uint64_t)5)", "FormatErrorNumberConversionNeedsNarrowInteger"},
                      Refused{"Printf(\"%lu\", (uint16_t)5)", "FormatErrorLongConversionNeeds32BitInteger"},
                      Refused{"Printf(\"%lu\", (unsigned long)5)", "FormatErrorLongConversionNeeds32BitInteger"},
                      Refused{"Printf(\"%d and %d\", 1)", "FormatErrorTooFewArguments"},
                      Refused{"Printf(\"%d\", 1, 2)", "FormatErrorTooManyArguments"},
                      Refused{"Printf(\"%f\", 1)", "FormatErrorUnknownConversion"},
                      Refused{"Printf(\"%ls\", \"x\")", "FormatErrorUnknownConversion"},
                      Refused{"Printf(\"100%\")", "FormatErrorUnknownConversion"},
                      Refused{"Printf(runtimeFormat)", "not a constant expression"},
                      Refused{"(void)TextString::Format(\"%s\", 1)", "FormatErrorTextConversionNeedsCharPointer"}));

}  // namespace

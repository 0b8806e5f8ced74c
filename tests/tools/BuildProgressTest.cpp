// make demo's build output (tools/build-progress.sh) on a small CMake
// project of its own: each finished target on a line, the whole log kept,
// and a failed build's exit code and the end of its log passed on.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ZrutoolSupport.h"

namespace {

using namespace tooltest;

TEST(BuildProgress, ShowsEachTargetAndPassesAFailureOn) {
    struct Case {
        const char* what;
        const char* secondCommand;
        bool fails;
    } cases[] = {
        {"a build that works", "true", false},
        {"a build that fails", "false", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string project =
            "cmake_minimum_required(VERSION 3.20)\n"
            "project(progress NONE)\n"
            "add_custom_target(first ALL COMMAND true)\n"
            "add_custom_target(second ALL COMMAND " +
            std::string(c.secondCommand) +
            ")\n"
            "add_dependencies(second first)\n";
        WriteBytes(dir / "src/CMakeLists.txt", Bytes(project.begin(), project.end()));
        RunResult configure = tooltest::Run(SETZRU_CMAKE, {"-S", dir / "src", "-B", dir / "build"});
        ASSERT_EQ(configure.exitCode, 0) << configure.Describe();

        RunResult r = tooltest::Run("/bin/bash",
                                    {std::string(SETZRU_SOURCE_DIR) + "/tools/build-progress.sh", dir / "build", "2"});
        // The exit code is the build's.
        EXPECT_EQ(r.exitCode != 0, c.fails) << r.Describe();
        EXPECT_NE(r.out.find("Built target first\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Built target second\n") != std::string::npos, !c.fails) << r.out;
        // Not a terminal: no line rewritten in place.
        EXPECT_EQ(r.out.find('\r'), std::string::npos);
        EXPECT_EQ(r.out.find("\x1b["), std::string::npos);
        // The whole log is kept; a failure shows its end.
        const std::string log = ReadText(dir.Path() / "build/build.log");
        EXPECT_NE(log.find("Built target first"), std::string::npos) << log;
        EXPECT_EQ(r.out.find("The build failed") != std::string::npos, c.fails) << r.out;
    }
}

}  // namespace

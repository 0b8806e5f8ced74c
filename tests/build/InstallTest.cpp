// What `cmake --install` ships beyond the tools themselves: the guide, the
// manual page of SETZRU.EXE, the DOS helper programs, the bash completions,
// stripped binaries, and pack's default program; each checked in a fresh
// installation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/UsageText.h"
#include "tests/support/ZrutoolSupport.h"

namespace {

using namespace tooltest;

std::string SourceText(const std::string& relative) { return ReadText(fs::path(SETZRU_SOURCE_DIR) / relative); }

// An installation in a scratch prefix, made once for the tests here.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new ScratchDir;
        RunResult r =
            tooltest::Run(SETZRU_CMAKE, {"--install", SETZRU_BINARY_DIR, "--prefix", prefix_->Path().string()});
        ASSERT_EQ(r.exitCode, 0) << r.Describe();
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    static fs::path Path(const std::string& relative) { return prefix_->Path() / relative; }

private:
    static ScratchDir* prefix_;
};
ScratchDir* Installed::prefix_ = nullptr;

TEST_F(Installed, ShipsTheGuideTheHelpersAndStrippedTools) {
    // The guide where the manual pages' SEE ALSO points.
    EXPECT_EQ(ReadText(Path("share/doc/setzru/USAGE.md")), SourceText("docs/USAGE.md"));
    for (const char* page : {"zrutool.1", "setzru-sim.1"})
        EXPECT_NE(ReadText(Path(std::string("share/man/man1/") + page)).find("share/doc/setzru/USAGE.md"),
                  std::string::npos)
            << page;
    // The DOS programs the walkthroughs give an emulator its board with.
    for (const char* program : {"SETZRU.EXE", "PLANT.EXE", "OPENESEG.EXE", "SMMVAR.EXE", "FLASHCHK.EXE"}) {
        SCOPED_TRACE(program);
        const Bytes built = ReadBytes(ToolPath(program));
        ASSERT_FALSE(built.empty());
        EXPECT_EQ(ReadBytes(Path(std::string("share/setzru/") + program)), built);
    }
    // Stripped: no symbol table, where the build's binary has one.
    for (const char* tool : {"zrutool", "setzru-sim"}) {
        SCOPED_TRACE(tool);
        const std::string built = ReadText(ToolPath(tool));
        const std::string installed = ReadText(Path(std::string("bin/") + tool));
        ASSERT_NE(built.find(".symtab"), std::string::npos) << "the build's binary has no symbol table to strip";
        EXPECT_EQ(installed.find(".symtab"), std::string::npos);
        EXPECT_EQ(installed.find(".debug_info"), std::string::npos);
        EXPECT_LT(installed.size(), built.size());
        EXPECT_EQ(tooltest::Run(Path(std::string("bin/") + tool), {"--version"}).exitCode, 0);
    }
}

// The tools' pages: EXIT STATUS and EXAMPLES from their --help, and no
// first line of the help repeating the NAME section.
TEST_F(Installed, ToolPagesHaveExitStatusAndExamples) {
    for (const char* tool : {"zrutool", "setzru-sim"}) {
        SCOPED_TRACE(tool);
        const std::string page = ReadText(Path(std::string("share/man/man1/") + tool + ".1"));
        EXPECT_NE(page.find("\n.SH \"EXIT STATUS\"\n.PP\nExit code: "), std::string::npos) << page;
        const size_t examples = page.find("\n.SH EXAMPLES\n.nf\n");
        ASSERT_NE(examples, std::string::npos) << page;
        EXPECT_EQ(page.compare(examples + 18, std::string(tool).size() + 1, std::string(tool) + " "), 0)
            << page.substr(examples, 200);
        EXPECT_EQ(page.find(std::string("\n.SH DESCRIPTION\n") + tool + ":"), std::string::npos);
        EXPECT_NE(page.find("\n.SH DESCRIPTION\n"), std::string::npos);
    }
    const std::string zrutool = ReadText(Path("share/man/man1/zrutool.1"));
    EXPECT_NE(zrutool.find("\ninspect: Exit code 0 when well formed"), std::string::npos);
    EXPECT_NE(zrutool.find("\nzrutool pack --image FIRMWARE.BIN -o SETZRU.EXE\n"), std::string::npos);
}

// The lines of a page between two of its lines.
std::vector<std::string> PageLines(const std::string& page, const std::string& from, const std::string& to) {
    std::vector<std::string> lines;
    std::istringstream in(page);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (inside && line == to) break;
        if (inside) lines.push_back(line);
        if (line == from) inside = true;
    }
    return lines;
}

// The message table of docs/USAGE.md: the first column of each row.
std::vector<std::string> GuideMessages() {
    std::vector<std::string> messages;
    std::istringstream in(SourceText("docs/USAGE.md"));
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line == "| message | meaning | what to do |") {
            inside = true;
            std::getline(in, line);
            continue;
        }
        if (!inside) continue;
        if (line.rfind("| ", 0) != 0) break;
        messages.push_back(line.substr(2, line.find(" | ") - 2));
    }
    return messages;
}

// setzru(1), the board-side reference: its options are the program's own
// usage text, its diagnostics the guide's messages, and each of those is
// a message the program's sources hold.
TEST_F(Installed, TheProgramsPageIsItsUsageTextAndMessages) {
    const std::string page = ReadText(Path("share/man/man1/setzru.1"));
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.rfind(".TH SETZRU \"1\"", 0), 0u);

    std::vector<std::string> usage;
    std::istringstream in(kUsage);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) usage.push_back(line);
    EXPECT_EQ(PageLines(page, ".nf", ".fi"), usage);
    for (const char* section : {"\n.SH OPTIONS\n", "\n.SH DIAGNOSTICS\n", "\n.SH EXIT STATUS\n", "\n.SH EXAMPLES\n"})
        EXPECT_NE(page.find(section), std::string::npos) << section;

    const std::vector<std::string> messages = GuideMessages();
    ASSERT_GT(messages.size(), 20u);
    // The program's sources, with string literals that continue on the next
    // line joined ("... without " "the memory manager").
    std::string sources;
    for (const auto& entry : fs::directory_iterator(fs::path(SETZRU_SOURCE_DIR) / "app"))
        if (entry.path().extension() == ".cpp") sources += ReadText(entry.path());
    std::string joined;
    for (size_t i = 0; i < sources.size(); ++i) {
        if (sources[i] == '"') {
            size_t next = sources.find_first_not_of(" \n", i + 1);
            if (next != std::string::npos && sources[next] == '"' && sources.find('\n', i + 1) < next) {
                i = next;
                continue;
            }
        }
        joined += sources[i];
    }
    for (const std::string& message : messages) {
        SCOPED_TRACE(message);
        EXPECT_NE(page.find(".TP\n" + message + "\n"), std::string::npos);
        // The longest piece of the message between the guide's stand-ins
        // (FILE, DOSROM, N, NAME) and its alternatives is in the program.
        std::string longest, piece;
        std::istringstream words(message);
        for (std::string word; words >> word;) {
            std::string bare = word;
            while (!bare.empty() && (bare.back() == '!' || bare.back() == ':' || bare.back() == ')')) bare.pop_back();
            // A number is the program's %d.
            const bool number = !bare.empty() && bare.find_first_not_of("0123456789") == std::string::npos;
            const bool standIn = bare == "FILE" || bare == "DOSROM" || bare == "N" || bare == "NAME" || number ||
                                 word == "/" || word == "(or:";
            if (standIn) {
                if (piece.size() > longest.size()) longest = piece;
                piece.clear();
                continue;
            }
            piece += (piece.empty() ? "" : " ") + word;
        }
        if (piece.size() > longest.size()) longest = piece;
        ASSERT_GE(longest.size(), 8u);
        EXPECT_NE(joined.find(longest), std::string::npos) << "\"" << longest << "\" is in no app/*.cpp";
    }
}

// The completions offer each tool's commands, options and, for setzru-sim,
// the program's options, and file names where a file goes.
TEST_F(Installed, BashCompletesCommandsOptionsAndFiles) {
    ScratchDir cwd;
    WriteBytes(cwd / "FIRMWARE.BIN", {1});
    struct Case {
        const char* tool;
        std::vector<std::string> words;  // the last is the word being completed
        std::vector<std::string> offered;
    } cases[] = {
        {"zrutool", {"pa"}, {"pack"}},
        {"zrutool", {"in"}, {"inspect"}},
        {"zrutool", {"pack", "--j"}, {"--json"}},
        {"zrutool", {"pack", "--image", "FIRM"}, {"FIRMWARE.BIN"}},
        {"zrutool", {"record", "--ex"}, {"--extract"}},
        {"zrutool", {"inspect", "FI"}, {"FIRMWARE.BIN"}},
        {"zrutool", {"--vers"}, {"--version"}},
        {"setzru-sim", {"--no-s"}, {"--no-smm"}},
        {"setzru-sim", {"--record", "FI"}, {"FIRMWARE.BIN"}},
        {"setzru-sim", {"--dos"}, {"--dos-bytes"}},
        {"setzru-sim", {"/n"}, {"/NR"}},
        {"setzru-sim", {"/RO"}, {"/ROM:"}},
    };
    for (const Case& c : cases) {
        std::string line = std::string(c.tool);
        for (const std::string& w : c.words) line += " " + w;
        SCOPED_TRACE(line);
        std::string words = c.tool;
        for (const std::string& w : c.words) words += " '" + w + "'";
        const std::string script = "source '" +
                                   Path(std::string("share/bash-completion/completions/") + c.tool).string() +
                                   "'; COMP_WORDS=(" + words + "); COMP_CWORD=" + std::to_string(c.words.size()) +
                                   "; _" + (std::string(c.tool) == "zrutool" ? "zrutool" : "setzru_sim") +
                                   "_complete; printf '%s\\n' \"${COMPREPLY[@]}\"";
        RunResult r = tooltest::Run("/bin/bash", {"-c", script}, cwd.Path());
        ASSERT_EQ(r.exitCode, 0) << r.Describe();
        std::vector<std::string> offered;
        std::istringstream out(r.out);
        for (std::string w; std::getline(out, w);)
            if (!w.empty()) offered.push_back(w);
        EXPECT_EQ(offered, c.offered) << r.out;
    }
    // Every option of every command's --help is offered.
    for (const char* command : {"record", "image", "bios-area", "pack", "inspect", "check", "medium"}) {
        RunResult help = Zrutool({command, "--help"});
        std::istringstream in(help.out);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("  --", 0) != 0) continue;
            const std::string option = line.substr(2, line.find_first_of(" ,", 2) - 2);
            const std::string script = "source '" + Path("share/bash-completion/completions/zrutool").string() +
                                       "'; COMP_WORDS=(zrutool " + command + " " + option +
                                       "); COMP_CWORD=2; _zrutool_complete; printf '%s\\n' \"${COMPREPLY[@]}\"";
            RunResult r = tooltest::Run("/bin/bash", {"-c", script});
            EXPECT_NE(("\n" + r.out).find("\n" + option + "\n"), std::string::npos) << command << " " << option;
        }
    }
}

// pack without --exe packs the SETZRU.EXE installed beside zrutool, and says
// which; without one it refuses.
TEST_F(Installed, PackDefaultsToTheInstalledProgram) {
    ScratchDir dir;
    ASSERT_EQ(Zrutool({"record", "--model", "DEMO-BOARD", "--version", "T1.07B", "--date", "2021/06/09", "--min",
                       "1.05", "-o", dir / "ID.BIN"})
                  .exitCode,
              0);
    ASSERT_EQ(Zrutool({"image", "--record", dir / "ID.BIN", "--size", "64K", "-o", dir / "FW.BIN"}).exitCode, 0);
    ASSERT_EQ(Zrutool({"pack", "--exe", ToolPath("SETZRU.EXE").string(), "--image", dir / "FW.BIN", "-o",
                       dir / "EXPECTED.EXE"})
                  .exitCode,
              0);
    RunResult installed =
        tooltest::Run(Path("bin/zrutool"), {"pack", "--image", dir / "FW.BIN", "-o", dir / "PKG.EXE"});
    ASSERT_EQ(installed.exitCode, 0) << installed.Describe();
    EXPECT_NE(installed.err.find("the program: " + Path("share/setzru/SETZRU.EXE").string()), std::string::npos)
        << installed.err;
    EXPECT_EQ(ReadBytes(dir / "PKG.EXE"), ReadBytes(dir / "EXPECTED.EXE"));
    // In the build tree: the SETZRU.EXE beside zrutool.
    RunResult built = Zrutool({"pack", "--image", dir / "FW.BIN", "-o", dir / "BUILT.EXE"});
    ASSERT_EQ(built.exitCode, 0) << built.Describe();
    EXPECT_EQ(ReadBytes(dir / "BUILT.EXE"), ReadBytes(dir / "EXPECTED.EXE"));
    // A zrutool with no program beside it refuses, and names where it looked.
    fs::create_directories(dir.Path() / "bin");
    fs::copy_file(Path("bin/zrutool"), dir.Path() / "bin/zrutool");
    RunResult alone =
        tooltest::Run(dir.Path() / "bin/zrutool", {"pack", "--image", dir / "FW.BIN", "-o", dir / "NONE.EXE"});
    EXPECT_EQ(alone.exitCode, 2) << alone.Describe();
    EXPECT_NE(alone.err.find("no --exe given"), std::string::npos) << alone.err;
    EXPECT_NE(alone.err.find((dir.Path() / "share/setzru/SETZRU.EXE").string()), std::string::npos) << alone.err;
    EXPECT_FALSE(fs::exists(dir.Path() / "NONE.EXE"));
}

}  // namespace

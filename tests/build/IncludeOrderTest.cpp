// The layer order as a build rule: every #include "dir/..." of the project
// goes in a direction that the table in docs/ARCHITECTURE.md ("The layer
// order") allows. The table is read from the document, so the rule and its
// description cannot drift apart; a directory with sources but no row fails
// too, so a new folder has to take its place in the order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = SETZRU_SOURCE_DIR;

// Directories of the tree that hold no code of the project.
bool Skipped(const std::string& relative) {
    for (const char* prefix : {"build", ".git", "docs/", "cmake/"})
        if (relative.rfind(prefix, 0) == 0) return true;
    return false;
}

// "dir/" of a path relative to the root ("" for a file at the top).
std::string DirectoryOf(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rows of the table under "## The layer order": `dir/` | `a/`, `b/`.
std::map<std::string, std::set<std::string>> AllowedDirections() {
    const std::string doc = ReadFile(kRoot / "docs/ARCHITECTURE.md");
    std::map<std::string, std::set<std::string>> table;
    const size_t section = doc.find("\n## The layer order");
    if (section == std::string::npos) return table;
    const size_t end = doc.find("\n## ", section + 1);
    std::istringstream lines(doc.substr(section, end == std::string::npos ? std::string::npos : end - section));
    const std::regex row(R"(^\| `([^`]+)` \| (.*) \|$)");
    const std::regex cell("`([^`]+)`");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        std::set<std::string>& allowed = table[m[1]];
        const std::string targets = m[2];
        for (auto it = std::sregex_iterator(targets.begin(), targets.end(), cell); it != std::sregex_iterator(); ++it)
            allowed.insert((*it)[1]);
    }
    return table;
}

struct Source {
    std::string path;  // relative to the root
    std::string directory;
    std::vector<std::string> includes;  // "dir/File.h" of every #include "..." naming a directory
};

std::vector<Source> ProjectSources() {
    const std::regex include(R"(^\s*#\s*include\s+"([^"]+/)[^"/]+")");
    std::vector<Source> sources;
    for (const auto& entry : fs::recursive_directory_iterator(kRoot)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h" && ext != ".S") continue;
        Source s;
        s.path = fs::relative(entry.path(), kRoot).generic_string();
        if (Skipped(s.path)) continue;
        s.directory = DirectoryOf(s.path);
        std::istringstream lines(ReadFile(entry.path()));
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_search(line, m, include)) s.includes.push_back(m[1]);
        }
        sources.push_back(std::move(s));
    }
    return sources;
}

TEST(IncludeOrder, TheTableCoversEveryDirectoryWithSources) {
    const auto table = AllowedDirections();
    ASSERT_FALSE(table.empty()) << "docs/ARCHITECTURE.md has no table under \"## The layer order\"";
    std::set<std::string> missing;
    for (const Source& s : ProjectSources())
        if (!table.count(s.directory)) missing.insert(s.directory);
    for (const std::string& d : missing) ADD_FAILURE() << d << " holds sources but has no row in the layer order";
}

TEST(IncludeOrder, EveryIncludeGoesAnAllowedWay) {
    const auto table = AllowedDirections();
    ASSERT_FALSE(table.empty());
    int checked = 0;
    for (const Source& s : ProjectSources()) {
        const auto row = table.find(s.directory);
        if (row == table.end()) continue;  // reported by the test above
        for (const std::string& target : s.includes) {
            ++checked;
            EXPECT_TRUE(row->second.count(target))
                << s.path << " includes from " << target << ", which " << s.directory << " may not include";
        }
    }
    // The walk found the project's includes at all (a wrong root finds none).
    EXPECT_GT(checked, 100);
}

}  // namespace

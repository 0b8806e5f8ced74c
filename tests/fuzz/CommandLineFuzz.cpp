// The command line: arguments split from the input at NUL bytes (the first
// is the program's path), the ArgList queries and the option flags, each
// compared with the rule as stated for the options: a whole argument equal
// to the option, a-z without regard to case; the first argument that begins
// with "/ROM:" gives the value after it, in its own case.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "app/StagingOptions.h"
#include "lib/ArgList.h"
#include "tests/support/FuzzSupport.h"

namespace {

constexpr size_t kMaxArguments = 40;

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return s;
}

int16_t RefIndexOf(const std::vector<std::string>& stored, const std::string& option) {
    for (size_t i = 0; i < stored.size(); ++i)
        if (Upper(stored[i]) == Upper(option)) return (int16_t)i;
    return -1;
}

int16_t RefIndexOfPrefix(const std::vector<std::string>& stored, const std::string& prefix) {
    for (size_t i = 0; i < stored.size(); ++i) {
        // An empty key is found at 1 of a non-empty argument only.
        if (prefix.empty() ? !stored[i].empty() : Upper(stored[i]).rfind(Upper(prefix), 0) == 0) return (int16_t)i;
    }
    return -1;
}

const char* const kOptions[] = {"/C", "/X", "/ME", "/ALL", "/GBE", "/HOLE", "/OVN", "/S", "/NR", "/?", "/ROM:"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const std::string probe = in.Text();  // one more option to look up
    std::vector<std::string> words;
    while (in.Left() > 0 && words.size() < kMaxArguments) words.push_back(in.Text());
    if (words.empty()) words.push_back("C:\\SETZRU.EXE");

    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);

    std::vector<std::string> stored(words.begin() + 1, words.end());
    if (stored.size() > (size_t)ArgList::kSlots) stored.resize((size_t)ArgList::kSlots);

    ArgList args((int16_t)words.size(), argv.data());
    fuzz::Check(args.Count() == (int16_t)stored.size(), "Count: the arguments after the path, at most 16");
    for (const char* option : kOptions) {
        fuzz::Check(args.IndexOf(option) == RefIndexOf(stored, option), "IndexOf of an option");
        fuzz::Check(args.Has(option) == (RefIndexOf(stored, option) != -1), "Has of an option");
        fuzz::Check(args.IndexOfPrefix(option) == RefIndexOfPrefix(stored, option), "IndexOfPrefix of an option");
    }
    fuzz::Check(args.IndexOf(probe.c_str()) == RefIndexOf(stored, probe), "IndexOf of a fuzzed option");
    fuzz::Check(args.IndexOfPrefix(probe.c_str()) == RefIndexOfPrefix(stored, probe),
                "IndexOfPrefix of a fuzzed prefix");

    StagingOptions o = ReadStagingOptions(args);
    auto has = [&](const char* option) { return RefIndexOf(stored, option) != -1; };
    fuzz::Check(o.qtAging == has("/C"), "/C");
    fuzz::Check(o.noCheck == (has("/X") || has("/ALL")), "/X and /ALL");
    fuzz::Check(o.updateMe == has("/ME"), "/ME");
    fuzz::Check(o.allFlags == has("/ALL"), "/ALL");
    fuzz::Check(o.updateGbe == has("/GBE"), "/GBE");
    fuzz::Check(o.specialData == has("/HOLE"), "/HOLE");
    fuzz::Check(o.ovnFlag == has("/OVN"), "/OVN");
    fuzz::Check(o.silent == has("/S"), "/S");
    fuzz::Check(o.reboot == !has("/NR"), "/NR");
    const int16_t rom = RefIndexOfPrefix(stored, "/ROM:");
    fuzz::Check(o.useRomFile == (rom != -1), "/ROM:");

    // The value, and the slot cut to it.
    TextString value = args.CutValueAfter("/ROM:");
    std::string expected = rom == -1 ? std::string() : stored[(size_t)rom].substr(5);
    fuzz::Check(std::string(value.Text(), (size_t)value.Length()) == expected, "CutValueAfter(\"/ROM:\")");
    if (rom != -1) {
        stored[(size_t)rom] = expected;
        fuzz::Check(args.IndexOfPrefix("/ROM:") == RefIndexOfPrefix(stored, "/ROM:"), "the slot holds just the value");
    }
    return 0;
}

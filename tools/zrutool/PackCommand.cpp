// zrutool pack: SETZRU.EXE and a firmware image make an update package.
//
//   0        E    the executable as its MZ header states its length, with its
//                 Place_Offset record's Offset = E + 25 and RomName set
//   E        25   "$OFFSET$" and 17 zero bytes
//   E + 25   n    the image, byte for byte
//   E+25+n   32   the trailer, Offset = E + 25, CheckSum = plain sum
//
// The package runs on DOS as SETZRU itself; the program finds its own record
// with the search rule of FindPlaceOffsetAt, so the record must be the first
// "$OFFSET$" of the file with no "$" in the 23 bytes in front of it.
//
// The written package goes through inspect's checks before it is put in
// place: one that cannot work (no image, no valid record, records of two
// models, a package packed as the image) is refused unless --force is given.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/zrutool/Commands.h"
#include "tools/common/FileIo.h"
#include "tools/common/Inspect.h"
#include "tools/common/JsonOutput.h"
#include "tools/common/Layouts.h"

namespace zru {

namespace {

struct PackOptions {
    std::string exe, image, name, output;
    bool nameGiven = false;
    bool force = false;
    bool json = false;
};

// What pack wrote, and what it warned about or was forced past.
struct PackResult {
    uint64_t size = 0;
    uint32_t executableLength = 0;
    uint32_t imageOffset = 0;
    size_t imageSize = 0;
    std::string romName;
    std::vector<std::string> warnings;
    std::vector<std::string> forced;
};

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return text;
}

void Warn(PackResult& result, const std::string& text) {
    std::fprintf(stderr, "zrutool: warning: %s\n", text.c_str());
    result.warnings.push_back(text);
}

std::array<uint8_t, kRomNameSize> RomNameField(const PackOptions& o, PackResult& result) {
    std::string name;
    if (o.nameGiven) {
        name = o.name;
        if (name.size() > kRomNameSize)
            throw ToolError("ROM name \"" + name + "\" has " + std::to_string(name.size()) +
                            " characters; the record holds at most 12");
    } else {
        name = Upper(std::filesystem::path(o.image).filename().string());
        if (name.size() > kRomNameSize) name.resize(kRomNameSize);
    }
    for (unsigned char c : name)
        if (c < 0x20 || c > 0x7E) throw ToolError("ROM name must be printable ASCII");
    if (std::string why = WhyNotDos83(name); !why.empty())
        Warn(result, "RomName \"" + name + "\" is not a DOS 8.3 name: " + why + " (--name sets it)");
    std::array<uint8_t, kRomNameSize> field{};
    std::copy(name.begin(), name.end(), field.begin());
    result.romName = name;
    return field;
}

// The package is run by its name at the DOS prompt.
void CheckOutputName(const std::string& output, PackResult& result) {
    if (IsStandardStream(output)) return;
    std::string name = std::filesystem::path(output).filename().string();
    if (std::string why = WhyNotDos83(name); !why.empty())
        Warn(result,
             "output name \"" + name + "\" is not a DOS 8.3 name: " + why + "; DOS will not find it under that name");
    else if (std::string ext = Upper(std::filesystem::path(name).extension().string()); ext != ".EXE")
        Warn(result, "output name \"" + name + "\" does not end in .EXE; DOS runs the package only as a .EXE");
}

// The SETZRU.EXE that --exe names when it is not given: the one beside
// zrutool in its build directory, or the one installed with it in
// ../share/setzru/. Refused when there is neither.
std::string DefaultExecutable() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::vector<std::filesystem::path> places;
    if (!ec) {
        places.push_back(self.parent_path() / "SETZRU.EXE");
        places.push_back((self.parent_path() / ".." / "share" / "setzru" / "SETZRU.EXE").lexically_normal());
    }
    for (const std::filesystem::path& place : places)
        if (std::filesystem::is_regular_file(place, ec)) return place.string();
    std::string tried;
    for (const std::filesystem::path& place : places) tried += (tried.empty() ? "" : " or ") + place.string();
    throw ToolError("no --exe given, and no SETZRU.EXE beside zrutool" + (tried.empty() ? "" : " (" + tried + ")") +
                        "; name the program with --exe",
                    kExitUnusable);
}

PackResult RunPack(const PackOptions& o) {
    if (IsStandardStream(o.exe) && IsStandardStream(o.image))
        throw ToolError("--exe and --image cannot both be standard input", kExitUnusable);
    if (o.json && IsStandardStream(o.output))
        throw ToolError("--json and -o - would both write standard output; name a file for the package", kExitUnusable);
    PackResult result;
    const OutputFile output(o.output, {{"executable", o.exe}, {"image", o.image}});
    CheckOutputName(o.output, result);

    const InputFile exeFile(o.exe, "executable");
    const ByteView exeView = exeFile.View();
    std::optional<MzLength> mz = ReadMzLength(exeView);
    if (!mz) throw ToolError(o.exe + " is not a DOS executable (no MZ header)");
    const uint32_t e = mz->length;
    if (e > exeView.size())
        throw ToolError(o.exe + ": its MZ header states " + std::to_string(e) + " bytes (" + std::to_string(mz->pages) +
                        " pages, " + std::to_string(mz->bytesInLastPage) + " in the last) but the file has " +
                        std::to_string(exeView.size()));
    Bytes exe(exeView.begin(), exeView.begin() + e);  // a package given as the executable: its program part only

    std::vector<size_t> hits = FindAll(exe, kPlaceOffsetSignature);
    if (hits.empty())
        throw ToolError(o.exe + " holds no \"$OFFSET$\" record in its first " + std::to_string(e) + " bytes");
    const size_t at = hits.front();
    if (at + kPlaceOffsetSize > e)
        throw ToolError(o.exe + ": the first \"$OFFSET$\" at " + std::to_string(at) +
                        " is not a whole 24-byte record inside the executable's " + std::to_string(e) + " bytes");
    for (size_t i = at >= 23 ? at - 23 : 0; i < at; ++i)
        if (exe[i] == '$')
            throw ToolError(o.exe + ": a \"$\" at " + std::to_string(i) + ", " + std::to_string(at - i) +
                            " bytes in front of the \"$OFFSET$\" record at " + std::to_string(at) +
                            ", hides the record from the program's search");
    if (FindPlaceOffsetAt(exe) != at)
        throw ToolError(o.exe + ": the program's search would not find the record at " + std::to_string(at));

    // The image is only mapped: its size is known, and refused, before it is read.
    const InputFile imageFile(o.image, "image", kMaxFileSize, true);
    const ByteView image = imageFile.View();
    const uint64_t total = (uint64_t)e + kMarkerSize + image.size() + kTrailerSize;
    if (total > kMaxFileSize)
        throw ToolError("the package would have " + std::to_string(total) + " bytes, more than 4 GiB - 1");

    const uint32_t imageOffset = e + (uint32_t)kMarkerSize;
    std::array<uint8_t, kRomNameSize> romName = RomNameField(o, result);
    std::array<uint8_t, kPlaceOffsetSize> recordBytes = EncodePlaceOffset(imageOffset, romName.data());
    std::copy(recordBytes.begin(), recordBytes.end(), exe.begin() + (ptrdiff_t)at);

    std::array<uint8_t, kMarkerSize> marker = MarkerBytes();
    std::array<uint8_t, kTrailerSize> trailer = EncodeTrailer(imageOffset);
    const std::string shownName = std::filesystem::path(o.output).filename().string();
    output.Write({exe, marker, image, trailer}, [&](ByteView written) {
        // The image is written: its pages need not stay beside the package's.
        imageFile.DropResidentPages();
        InspectVerdict verdict = InspectBytes(written, shownName);
        if (verdict.problems.empty()) return;
        std::string list;
        for (const std::string& p : verdict.problems) list += "\n  " + p;
        if (!o.force)
            throw ToolError("the package would not work, so it is not written:" + list +
                            "\n(--force writes it all the same)");
        std::fprintf(stderr, "zrutool: --force: writing the package although inspect finds:%s\n", list.c_str());
        result.forced = verdict.problems;
    });
    std::fprintf(stderr, "zrutool: %s: %llu bytes, image at %u (0x%X), %zu bytes\n",
                 IsStandardStream(o.output) ? "standard output" : o.output.c_str(), (unsigned long long)total,
                 imageOffset, imageOffset, image.size());
    result.size = total;
    result.executableLength = e;
    result.imageOffset = imageOffset;
    result.imageSize = image.size();
    return result;
}

// pack --json: what was written, as one document.
std::string PackJson(const PackOptions& o, const PackResult& r) {
    Json j = JsonDocument();
    j["output"] = o.output;
    j["executable"] = o.exe;
    j["fileSize"] = r.size;
    j["executableLength"] = r.executableLength;
    j["imageOffset"] = r.imageOffset;
    j["imageSize"] = r.imageSize;
    j["romName"] = r.romName;
    j["warnings"] = r.warnings;
    j["forcedProblems"] = r.forced;
    return JsonText(j);
}

}  // namespace

void AddPackCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<PackOptions>();
    CLI::App* sub =
        app.add_subcommand("pack",
                           "Make an update package: the executable's first E bytes (E from its MZ header)\n"
                           "with its Place_Offset record set to Offset E + 25 and RomName, then \"$OFFSET$\"\n"
                           "and 17 zeros, the image, and the 32-byte trailer. The package runs as SETZRU.\n"
                           "The package is checked as inspect checks it before it is put in place, and refused\n"
                           "when it cannot work (an empty or tiny image, no valid record, records of two\n"
                           "models, a package as the image). RomName and the output's name should be DOS\n"
                           "8.3 names; pack warns when they are not.\n"
                           "Without --exe the SETZRU.EXE installed with zrutool is packed.\n"
                           "Example: zrutool pack --image FIRMWARE.BIN -o SETZRU.EXE");
    sub->add_option("--exe", o->exe,
                    "SETZRU.EXE as built (or a package: its program part is used); default: the one installed with "
                    "zrutool (../share/setzru/SETZRU.EXE), or beside it in its build directory");
    sub->add_option("--image", o->image, "firmware image to append (a regular file, at most 4 GiB - 1)")->required();
    CLI::Option* name = sub->add_option("--name", o->name,
                                        "RomName, at most 12 characters (default: the image's file name, "
                                        "upper-cased, cut to 12)");
    sub->add_option("-o,--output", o->output, "package to write (never left half-written; - for standard output)")
        ->required();
    sub->add_flag("--force", o->force,
                  "write a package that inspect finds problems in, listing them (the executable's own "
                  "checks still hold)");
    sub->add_flag("--json", o->json,
                  "also print what was written as one JSON object: size, image offset and size, RomName, "
                  "warnings");
    sub->callback([o, name, &exitCode] {
        o->nameGiven = name->count() > 0;
        if (o->exe.empty()) {
            o->exe = DefaultExecutable();
            std::fprintf(stderr, "zrutool: the program: %s\n", o->exe.c_str());
        }
        const PackResult result = RunPack(*o);
        if (o->json) std::printf("%s\n", PackJson(*o, result).c_str());
        exitCode = 0;
    });
}

}  // namespace zru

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
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "tools/zrutool/Commands.h"
#include "tools/zrutool/FileIo.h"
#include "tools/zrutool/Layouts.h"

namespace zru {

namespace {

struct PackOptions {
    std::string exe, image, name, output;
    bool nameGiven = false;
};

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return text;
}

std::array<uint8_t, kRomNameSize> RomNameField(const PackOptions& o) {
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
    std::array<uint8_t, kRomNameSize> field{};
    std::copy(name.begin(), name.end(), field.begin());
    return field;
}

void RunPack(const PackOptions& o) {
    const OutputFile output(o.output, {{"executable", o.exe}, {"image", o.image}});
    Bytes exe = ReadWholeFile(o.exe, "executable");
    std::optional<MzLength> mz = ReadMzLength(exe);
    if (!mz) throw ToolError(o.exe + " is not a DOS executable (no MZ header)");
    const uint32_t e = mz->length;
    if (e > exe.size())
        throw ToolError(o.exe + ": its MZ header states " + std::to_string(e) + " bytes (" +
                        std::to_string(mz->pages) + " pages, " + std::to_string(mz->bytesInLastPage) +
                        " in the last) but the file has " + std::to_string(exe.size()));
    exe.resize(e);  // a package given as the executable: its program part only

    std::vector<size_t> hits = FindAll(exe, kPlaceOffsetSignature);
    if (hits.empty()) throw ToolError(o.exe + " holds no \"$OFFSET$\" record in its first " + std::to_string(e) + " bytes");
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

    Bytes image = ReadWholeFile(o.image, "image");
    const uint64_t total = (uint64_t)e + kMarkerSize + image.size() + kTrailerSize;
    if (total > UINT32_MAX) throw ToolError("the package would exceed 4 GiB");
    bool hasRecord = false;
    for (size_t r : FindAll(image, kBiosIdSignature))
        if (r + kRecordSize <= image.size() && RecordChecksumOk(&image[r], (int16_t)kRecordSize)) hasRecord = true;
    if (!hasRecord)
        std::fprintf(stderr,
                     "zrutool: warning: %s holds no valid identification record; the program refuses "
                     "the package unless given /X or /ALL\n",
                     o.image.c_str());

    const uint32_t imageOffset = e + (uint32_t)kMarkerSize;
    std::array<uint8_t, kRomNameSize> romName = RomNameField(o);
    std::array<uint8_t, kPlaceOffsetSize> recordBytes = EncodePlaceOffset(imageOffset, romName.data());
    std::copy(recordBytes.begin(), recordBytes.end(), exe.begin() + (ptrdiff_t)at);

    std::array<uint8_t, kMarkerSize> marker = MarkerBytes();
    std::array<uint8_t, kTrailerSize> trailer = EncodeTrailer(imageOffset);
    Bytes markerBytes(marker.begin(), marker.end());
    Bytes trailerBytes(trailer.begin(), trailer.end());
    output.Write({&exe, &markerBytes, &image, &trailerBytes});
    std::fprintf(stderr, "zrutool: %s: %llu bytes, image at %u (0x%X), %zu bytes\n", o.output.c_str(),
                 (unsigned long long)total, imageOffset, imageOffset, image.size());
}

}  // namespace

void AddPackCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<PackOptions>();
    CLI::App* sub = app.add_subcommand(
        "pack",
        "Make an update package: the executable's first E bytes (E from its MZ header)\n"
        "with its Place_Offset record set to Offset E + 25 and RomName, then \"$OFFSET$\"\n"
        "and 17 zeros, the image, and the 32-byte trailer. The package runs as SETZRU.\n"
        "Example: zrutool pack --exe build/SETZRU.EXE --image FIRMWARE.BIN -o SETZRU.EXE");
    sub->add_option("--exe", o->exe, "SETZRU.EXE as built (or a package: its program part is used)")
        ->required()
        ->check(CLI::ExistingFile);
    sub->add_option("--image", o->image, "firmware image to append")->required()->check(CLI::ExistingFile);
    CLI::Option* name =
        sub->add_option("--name", o->name, "RomName, at most 12 characters (default: the image's file name, "
                                           "upper-cased, cut to 12)");
    sub->add_option("-o,--output", o->output, "package to write (never left half-written)")->required();
    sub->callback([o, name, &exitCode] {
        o->nameGiven = name->count() > 0;
        RunPack(*o);
        exitCode = 0;
    });
}

}  // namespace zru

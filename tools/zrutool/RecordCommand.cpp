// zrutool record: a valid 64-byte identification record from its texts.
// zrutool image: a demo firmware image that holds such a record.
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include "tools/zrutool/Commands.h"
#include "tools/zrutool/FileIo.h"
#include "tools/zrutool/Layouts.h"

namespace zru {

namespace {

struct RecordOptions {
    std::string model, version, date, minimum, tag, output;
};

bool IsPrintableAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// A decimal number of at most maxDigits digits that fits in limit.
unsigned long Number(const std::string& digits, unsigned long limit, const std::string& what) {
    unsigned long value = std::stoul(digits);
    if (value > limit)
        throw ToolError(what + " " + std::to_string(value) + " does not fit the record (at most " +
                        std::to_string(limit) + ")");
    return value;
}

void SetModel(BiosIdRecord& f, const std::string& model) {
    if (model.empty()) throw ToolError("model name is empty");
    if (model.size() > kModelNameSize)
        throw ToolError("model name \"" + model + "\" has " + std::to_string(model.size()) +
                        " characters; the record holds at most 32");
    if (!IsPrintableAscii(model)) throw ToolError("model name must be printable ASCII");
    for (size_t i = 0; i < model.size(); ++i) f.ModelName[i] = model[i];
    // The board compares its own name with blanks trimmed and trailing dots
    // removed against the image's field as it stands: such a name in an
    // image never matches a board.
    if (model.front() == ' ' || model.back() == ' ' || model.back() == '.')
        std::fprintf(stderr,
                     "zrutool: warning: model \"%s\" begins or ends with a blank or ends with a dot; "
                     "a package whose image carries it is refused by every board\n",
                     model.c_str());
}

// "T1.07B": phase character, major, ".", minor (two digits, or three above
// 99), optional revision character.
void SetVersion(BiosIdRecord& f, const std::string& text) {
    static const std::regex form(R"(([\x21-\x2F\x3A-\x7E])([0-9]{1,3})\.([0-9]{1,3})([\x21-\x2F\x3A-\x7E]?))");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        throw ToolError("version \"" + text +
                        "\" is not of the form T1.07B (phase letter, major, '.', two-digit minor, "
                        "optional revision letter)");
    f.PhaseCode = m[1].str()[0];
    f.MajorVersion = (uint8_t)Number(m[2].str(), 255, "major version");
    f.MinorVersion = (uint8_t)Number(m[3].str(), 255, "minor version");
    f.Revison = m[4].length() ? m[4].str()[0] : '0';
    std::string back = VersionText(f);
    if (back != text)
        throw ToolError("version \"" + text + "\" does not fit the record: it would read back as " + back);
}

// "2021/06/09": a real calendar date.
void SetDate(BiosIdRecord& f, const std::string& text) {
    static const std::regex form(R"(([0-9]{1,5})/([0-9]{1,2})/([0-9]{1,2}))");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        throw ToolError("date \"" + text + "\" is not of the form 2021/06/09 (year/month/day)");
    f.Year = (uint16_t)Number(m[1].str(), 65535, "year");
    f.Month = (uint8_t)Number(m[2].str(), 99, "month");
    f.Day = (uint8_t)Number(m[3].str(), 99, "day");
    std::chrono::year_month_day ymd{std::chrono::year{f.Year}, std::chrono::month{f.Month},
                                    std::chrono::day{f.Day}};
    if (!ymd.ok()) throw ToolError("date \"" + text + "\" is not a calendar date");
    std::string back = DateText(f);
    if (back != text)
        throw ToolError("date \"" + text + "\" does not fit the record: it would read back as " + back);
}

// "1.05": the lowest MajorVersion.MinorVersion that the board accepts.
void SetMinimum(BiosIdRecord& f, const std::string& text) {
    static const std::regex form(R"(([0-9]{1,3})\.([0-9]{1,3}))");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        throw ToolError("minimum version \"" + text + "\" is not of the form 1.05 (major.minor)");
    f.CurBIOSMinMajor = (uint8_t)Number(m[1].str(), 255, "minimum major version");
    f.CurBIOSMinMinor = (uint8_t)Number(m[2].str(), 255, "minimum minor version");
    // Written like the minor of a version text, so that 1.5 is not taken
    // for 1.50.
    char back[16];
    std::snprintf(back, sizeof back, "%u.%02u", (unsigned)f.CurBIOSMinMajor, (unsigned)f.CurBIOSMinMinor);
    if (text != back)
        throw ToolError("minimum version \"" + text + "\" does not fit the record: it would read back as " + back);
}

void SetTag(BiosIdRecord& f, const std::string& tag) {
    if (tag.size() > kTagSize)
        throw ToolError("tag \"" + tag + "\" has " + std::to_string(tag.size()) + " characters; the record holds 5");
    if (!IsPrintableAscii(tag)) throw ToolError("tag must be printable ASCII");
    for (size_t i = 0; i < tag.size(); ++i) f.Tag[i] = tag[i];
}

void RunRecord(const RecordOptions& o) {
    const OutputFile output(o.output, {});
    BiosIdRecord f{};
    f.Version = 2;
    f.Size = (uint8_t)kRecordSize;
    SetModel(f, o.model);
    SetVersion(f, o.version);
    SetDate(f, o.date);
    SetMinimum(f, o.minimum);
    SetTag(f, o.tag);
    std::array<uint8_t, kRecordSize> record = EncodeRecord(f);
    Bytes bytes(record.begin(), record.end());
    output.Write({bytes});
}

struct ImageOptions {
    std::string record, output;
    uint64_t size = 0;
    uint64_t at = UINT64_MAX;
};

constexpr uint64_t kMinImageSize = 64 * 1024;
constexpr uint64_t kMaxImageSize = 1024ull * 1024 * 1024;
// Where the record goes by default: 0x0B000 bytes before the end, that is
// 0xF5000 when the image's last 1 MiB is mapped below 0x100000 (the BIOS
// area of a 128 KiB dump at 0xE0000 holds it at 0xF5000 too).
constexpr uint64_t kRecordFromEnd = 0xB000;

void RunImage(const ImageOptions& o) {
    const OutputFile output(o.output, {{"record", o.record}});
    const Bytes record = InputFile(o.record, "record", kMaxRecordFile).Copy();
    if (record.size() != kRecordSize || !HasAt(record, 0, kBiosIdSignature))
        throw ToolError(o.record + " is not a 64-byte identification record");
    if (!RecordChecksumOk(record.data(), (int16_t)record.size()))
        throw ToolError(o.record + " has a bad checksum: its 64 bytes do not sum to zero");
    if (o.size < kMinImageSize || o.size > kMaxImageSize)
        throw ToolError("image size " + std::to_string(o.size) + " is outside 64 KiB to 1 GiB");
    uint64_t at = o.at == UINT64_MAX ? o.size - kRecordFromEnd : o.at;
    if (at > o.size - kRecordSize)
        throw ToolError("record position " + std::to_string(at) + " leaves no room for its 64 bytes");

    // A fixed pseudo-random fill without "$" and "#": no stray
    // "$CN1368$", "$OFFSET$" or trailer signature can appear in it.
    Bytes image((size_t)o.size);
    uint32_t state = 0x2F6B1D35;
    for (uint8_t& b : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = (uint8_t)(state >> 24);
        if (b == '$' || b == '#') b ^= 0x80;
    }
    std::copy(record.begin(), record.end(), image.begin() + (ptrdiff_t)at);
    output.Write({image});
    std::fprintf(stderr, "zrutool: %s: %llu bytes, record at %llu (0x%llX)\n", o.output.c_str(),
                 (unsigned long long)o.size, (unsigned long long)at, (unsigned long long)at);
}

}  // namespace

void AddRecordCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<RecordOptions>();
    CLI::App* sub = app.add_subcommand(
        "record",
        "Make a valid 64-byte identification record (\"$CN1368$\", checksum set).\n"
        "Example: zrutool record --model DEMO-BOARD --version T1.07B --date 2021/06/09 "
        "--min 1.05 --tag XY123 -o ID.BIN");
    sub->add_option("--model", o->model, "board model name, at most 32 characters")->required();
    sub->add_option("--version", o->version, "firmware version: phase, major, '.', minor, revision, e.g. T1.07B")
        ->required();
    sub->add_option("--date", o->date, "build date year/month/day, e.g. 2021/06/09")->required();
    sub->add_option("--min", o->minimum, "lowest update version this firmware accepts, major.minor with a two-digit minor, e.g. 1.05")->required();
    sub->add_option("--tag", o->tag, "tag of at most 5 characters (default: none)");
    sub->add_option("-o,--output", o->output, "record file to write (- for standard output)")->required();
    sub->callback([o, &exitCode] {
        RunRecord(*o);
        exitCode = 0;
    });
}

void AddImageCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<ImageOptions>();
    CLI::App* sub = app.add_subcommand(
        "image",
        "Make a demo firmware image: a fixed pattern (never a \"$\") with the record\n"
        "0xB000 bytes before the end, where a BIOS area puts it at 0xF5000.\n"
        "Example: zrutool image --record ID.BIN --size 8M -o FIRMWARE.BIN");
    sub->add_option("--record", o->record, "identification record to place (from zrutool record; - for standard input)")
        ->required();
    sub->add_option("--size", o->size, "image size, e.g. 8M, 128K or 8388608 (64 KiB to 1 GiB)")
        ->required()
        ->transform(CLI::AsSizeValue(false));
    sub->add_option("--at", o->at, "byte position of the record instead (default: size - 0xB000)");
    sub->add_option("-o,--output", o->output, "image file to write (- for standard output)")->required();
    sub->callback([o, &exitCode] {
        RunImage(*o);
        exitCode = 0;
    });
}

}  // namespace zru

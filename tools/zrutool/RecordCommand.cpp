// zrutool record: a valid 64-byte identification record from its texts,
// or, with --extract, the running record of a firmware image or a dump of
// the BIOS area, found as the program finds it.
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include "tools/zrutool/Commands.h"
#include "tools/zrutool/BoardCheck.h"
#include "tools/common/FileIo.h"
#include "tools/common/InspectReport.h"
#include "tools/common/InspectParts.h"
#include "tools/common/JsonOutput.h"
#include "tools/common/Layouts.h"

namespace zru {

namespace {

// Holds the texts as typed. A run uses either the record's own texts (model, version, date,
// minimum and the optional tag) or extract, never both; output and json serve either way.
struct RecordOptions {
    std::string model, version, date, minimum, tag, output;
    std::string extract;
    bool json = false;
};

// Blanks pass (0x20) and so does an empty text, so a caller that needs a name checks for emptiness
// itself. The loop variable is unsigned so that a byte such as 0xE9 compares as 233 and not as a
// negative number.
bool IsPrintableAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// A decimal number of at most maxDigits digits that fits in limit.
unsigned long Number(const std::string& digits, unsigned long limit, const std::string& what) {
    // The callers pass only digits that their patterns matched, at most five of them, so the
    // conversion can neither fail nor overflow. It reads base 10, so "07" gives 7; the lost zero
    // is what the read-back checks of the callers look for.
    unsigned long value = std::stoul(digits);
    if (value > limit)
        throw ToolError(what + " " + std::to_string(value) + " does not fit the record (at most " +
                        std::to_string(limit) + ")");
    return value;
}

void SetModel(BiosIdRecord& f, const std::string& model) {
    // This check comes first because front() and back() below need at least one character.
    if (model.empty()) throw ToolError("model name is empty");
    if (model.size() > kModelNameSize)
        throw ToolError("model name \"" + model + "\" has " + std::to_string(model.size()) +
                        " characters; the record holds at most 32");
    if (!IsPrintableAscii(model)) throw ToolError("model name must be printable ASCII");
    // Only the characters of the name are stored. The rest of the field keeps the zeros it had
    // from RunRecord, and a name of exactly 32 characters fills it with no zero after it.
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
    // The phase and revision classes are printable characters without the blank and the digits, so
    // a digit always belongs to a number. "T1.07B" splits into T, 1, 07 and B, while in "T1.071"
    // the minor takes all of 071.
    static const std::regex form(R"(([\x21-\x2F\x3A-\x7E])([0-9]{1,3})\.([0-9]{1,3})([\x21-\x2F\x3A-\x7E]?))");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        throw ToolError("version \"" + text +
                        "\" is not of the form T1.07B (phase letter, major, '.', two-digit minor, "
                        "optional revision letter)");
    f.PhaseCode = m[1].str()[0];
    f.MajorVersion = (uint8_t)Number(m[2].str(), 255, "major version");
    f.MinorVersion = (uint8_t)Number(m[3].str(), 255, "minor version");
    // A missing revision is stored as '0'. The pattern admits no digit there, so this value cannot
    // be confused with a revision that the user typed.
    f.Revison = m[4].length() ? m[4].str()[0] : '0';
    // The numbers drop leading zeros, so "T01.07B" and "T1.07B" fill the same record. Comparing
    // the text that the record gives back lets at most one such spelling through, and the user
    // sees the version that will be shown later.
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
    // Two digits cannot exceed 99, so this limit only guards the narrowing to a byte. A month of
    // 13 passes here and is refused by the calendar check below.
    f.Month = (uint8_t)Number(m[2].str(), 99, "month");
    f.Day = (uint8_t)Number(m[3].str(), 99, "day");
    // Checks day, month and leap year together: 2020/02/29 passes and 2021/02/29 does not.
    std::chrono::year_month_day ymd{std::chrono::year{f.Year}, std::chrono::month{f.Month}, std::chrono::day{f.Day}};
    if (!ymd.ok()) throw ToolError("date \"" + text + "\" is not a calendar date");
    std::string back = DateText(f);
    if (back != text) throw ToolError("date \"" + text + "\" does not fit the record: it would read back as " + back);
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
    // "1.5" is stored as 1 and 5 and printed as "1.05", so it is refused; "1.05", "1.50" and
    // "1.100" come back unchanged. The longest result, "255.255", fits the buffer with room to
    // spare.
    std::snprintf(back, sizeof back, "%u.%02u", (unsigned)f.CurBIOSMinMajor, (unsigned)f.CurBIOSMinMinor);
    if (text != back)
        throw ToolError("minimum version \"" + text + "\" does not fit the record: it would read back as " + back);
}

// Unlike the model, an empty tag is accepted: it is the default, and leaves the field all zero.
void SetTag(BiosIdRecord& f, const std::string& tag) {
    if (tag.size() > kTagSize)
        throw ToolError("tag \"" + tag + "\" has " + std::to_string(tag.size()) + " characters; the record holds 5");
    if (!IsPrintableAscii(tag)) throw ToolError("tag must be printable ASCII");
    for (size_t i = 0; i < tag.size(); ++i) f.Tag[i] = tag[i];
}

// Each setter throws on a text it cannot store exactly, and the record is encoded and written only
// after all five have returned, so a refused text writes no record.
Bytes RunRecord(const RecordOptions& o) {
    const OutputFile output(o.output, {});
    // The braces zero every field; SetModel and SetTag rely on this, as they write no padding.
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
    return bytes;
}

// The running record of an image or a dump: the area is the file's last
// 128 KiB, as a board maps its firmware below 0x100000.
Bytes RunExtract(const RecordOptions& o) {
    const OutputFile output(o.output, {{"image or dump", o.extract}});
    const InputFile file(o.extract, "image or dump");
    const std::optional<RunningFirmware> found = FindRunningFirmware(BiosAreaOfImage(file.View()));
    if (!found) {
        std::string why = o.extract +
                          " holds no valid identification record in its last 128 KiB, which a board maps "
                          "at 0xE0000-0xFFFFF: the program would say \"" +
                          std::string(kNotThisPlatformMessage) + "\"";
        // This second search covers the whole file and serves only the error text. A record found
        // here is reported with its offset but never written, since it lies where the program does
        // not look.
        const std::vector<size_t> elsewhere = ValidRecordsAt(file.View());
        if (!elsewhere.empty())
            why += Format(
                "; a valid record lies at %zu (0x%zX), outside that range: a dump of the running "
                "board's 0xE0000-0xFFFFF shows where the board has it",
                elsewhere.front(), elsewhere.front());
        throw ToolError(why);
    }
    // The record goes out as it was found, not encoded anew from its decoded fields.
    output.Write({found->record});
    // The summary goes to standard error, so that with "-o -" standard output carries the record
    // alone.
    std::fprintf(stderr, "zrutool: %s: the record at 0x%05X: model \"%s\", version %s, accepts updates from %s\n",
                 IsStandardStream(o.output) ? "standard output" : o.output.c_str(), found->address,
                 found->modelName.c_str(), found->versionText.c_str(), found->MinimumText().c_str());
    return found->record;
}

// record --json: the record written, as inspect decodes it.
void PrintRecordJson(const RecordOptions& o, const Bytes& record) {
    Json j = JsonDocument();
    j["output"] = o.output;
    // Both RunRecord and RunExtract hand over the bytes of one record, so the first entry is the
    // one wanted.
    j["record"] = Inspect(record, o.output).Field("records").at(0);
    std::printf("%s\n", JsonText(j).c_str());
}

}  // namespace

void AddRecordCommand(CLI::App& app, int& exitCode) {
    // The callback runs during parsing, after this function has returned, so the options are
    // shared with it and not kept on the stack.
    auto o = std::make_shared<RecordOptions>();
    CLI::App* sub = app.add_subcommand("record",
                                       "Make a valid 64-byte identification record (\"$CN1368$\", checksum set),\n"
                                       "or take the running one out of a firmware image or a BIOS area dump.\n"
                                       "Example: zrutool record --model DEMO-BOARD --version T1.07B --date 2021/06/09 "
                                       "--min 1.05 --tag XY123 -o ID.BIN\n"
                                       "Example: zrutool record --extract CURRENT.BIN -o ID.BIN");
    // These four are needed unless --extract is given. They are not marked required, which would
    // make --extract unusable; the callback checks them instead. The tag stays out of the list
    // because it may be left out.
    std::vector<CLI::Option*> fields = {
        sub->add_option("--model", o->model, "board model name, at most 32 characters"),
        sub->add_option("--version", o->version, "firmware version: phase, major, '.', minor, revision, e.g. T1.07B"),
        sub->add_option("--date", o->date, "build date year/month/day, e.g. 2021/06/09"),
        sub->add_option("--min", o->minimum,
                        "lowest update version this firmware accepts, major.minor with a two-digit minor, e.g. 1.05"),
    };
    CLI::Option* tag = sub->add_option("--tag", o->tag, "tag of at most 5 characters (default: none)");
    CLI::Option* extract = sub->add_option(
        "--extract", o->extract,
        "instead: the running record of this firmware image or 128 KiB dump of 0xE0000-0xFFFFF (its last 128 KiB "
        "end at 0xFFFFF; the first \"$CN1368$\" there whose 64 bytes sum to zero)");
    for (CLI::Option* field : fields) field->excludes(extract);
    tag->excludes(extract);
    sub->add_option("-o,--output", o->output, "record file to write (- for standard output)")->required();
    sub->add_flag("--json", o->json,
                  "also print the record written, decoded as inspect decodes it, as one JSON object");
    sub->callback([o, fields, extract, &exitCode] {
        // Checked before either path runs, so a refused combination leaves nothing written.
        if (o->json && IsStandardStream(o->output))
            throw ToolError("--json and -o - would both write standard output; name a file for the record",
                            kExitUnusable);
        Bytes record;
        // Counts how often the option was given, so the choice does not depend on its text being
        // empty or not.
        if (extract->count()) {
            record = RunExtract(*o);
        } else {
            for (CLI::Option* field : fields)
                if (!field->count())
                    throw ToolError(field->get_name() + " is required (or --extract FILE)", kExitUnusable);
            record = RunRecord(*o);
        }
        if (o->json) PrintRecordJson(*o, record);
        // Reached only when nothing above has thrown; after a failure exitCode keeps the value it
        // had.
        exitCode = 0;
    });
}

}  // namespace zru

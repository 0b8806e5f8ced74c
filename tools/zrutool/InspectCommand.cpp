// zrutool inspect: what a file is, what its records say, and every way it
// is damaged. Exit code 0 when the file is well formed, 1 when it is damaged,
// 2 when it cannot be read. The kinds it tells apart are FileKind's
// (InspectParts.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/Bytes.h"
#include "tools/zrutool/Commands.h"
#include "tools/zrutool/FileIo.h"
#include "tools/zrutool/Inspect.h"
#include "tools/zrutool/InspectParts.h"
#include "tools/zrutool/Layouts.h"

namespace zru {

namespace {

using Json = InspectReport::Json;

// The smallest firmware image: the smallest flash part a board boots from.
constexpr size_t kMinFirmwareImageSize = 64 * 1024;

std::string FieldText(const uint8_t* bytes, size_t count) {
    size_t n = 0;
    while (n < count && bytes[n] != 0) ++n;
    return Printable(bytes, n);
}

class Inspector {
public:
    Inspector(ByteView data, const std::string& path) : data_(data), path_(path), report_(path, data.size()) {}

    void Run() {
        const FileKind kind = ClassifyFile(data_, path_);
        switch (kind) {
        case FileKind::kIdentificationRecord: InspectLoneRecord(); break;
        case FileKind::kExecutable:
        case FileKind::kUpdatePackage:
        case FileKind::kDosRomFromPackage: InspectExecutable(kind); break;
        case FileKind::kDosRomFromRomFile: InspectRomFileDosRom(); break;
        case FileKind::kStoredRequest:
        case FileKind::kFlashRequest: InspectRequest(kind); break;
        case FileKind::kFirmwareImage: InspectBareImage(); break;
        case FileKind::kUnknown:
            SetKind(report_, kind);
            Problem("no MZ header, no \"$OFFSET$\" header record, no \"$CN1368$\" record and no flash "
                    "request header");
            break;
        }
    }

    const InspectReport& Report() const { return report_; }

private:
    void Line(const std::string& label, const std::string& text) { report_.Line(label, text); }
    void Problem(const std::string& text) { report_.Problem(text); }
    void TrailerProblem(const std::string& text) { report_.TrailerProblem(text); }

    // -- identification records -------------------------------------------

    // One "$CN1368$" of the file: its report entry, and what the image's
    // checks across records need of it.
    struct RecordFinding {
        Json json;
        bool valid = false;
        std::string modelName;
    };

    RecordFinding InspectRecord(size_t at, size_t end, const std::string& region, bool countProblems,
                                size_t imageBegin = 0) {
        Json r;
        r["at"] = at;
        r["in"] = region;
        if (at + kRecordSize > end) {
            r["complete"] = false;
            r["valid"] = false;
            std::string text = Format("\"$CN1368$\" at %zu (0x%zX) has only %zu of its 64 bytes", at, at, end - at);
            if (countProblems) Problem("truncated identification record: " + text);
            Line("record", text);
            return {r, false, ""};
        }
        const uint8_t* b = &data_[at];
        BiosIdRecord f = DecodeRecord(b);
        bool valid = RecordChecksumOk(b, (int16_t)kRecordSize);
        const std::string versionText = VersionText(f);
        const std::string modelName = FieldText(reinterpret_cast<const uint8_t*>(f.ModelName), kModelNameSize);
        const std::string printableVersion =
            Printable(reinterpret_cast<const uint8_t*>(versionText.data()), versionText.size());
        const std::string tag = FieldText(reinterpret_cast<const uint8_t*>(f.Tag), kTagSize);
        r["complete"] = true;
        r["valid"] = valid;
        r["version"] = f.Version;
        r["size"] = f.Size;
        r["modelName"] = modelName;
        r["phaseCode"] = Printable(reinterpret_cast<const uint8_t*>(&f.PhaseCode), 1);
        r["majorVersion"] = f.MajorVersion;
        r["minorVersion"] = f.MinorVersion;
        r["revison"] = Printable(reinterpret_cast<const uint8_t*>(&f.Revison), 1);
        r["year"] = f.Year;
        r["month"] = f.Month;
        r["day"] = f.Day;
        r["tag"] = tag;
        r["curBIOSMinMajor"] = f.CurBIOSMinMajor;
        r["curBIOSMinMinor"] = f.CurBIOSMinMinor;
        r["checkSum"] = f.CheckSum;
        r["versionText"] = printableVersion;
        r["dateText"] = DateText(f);
        r["hex"] = Hex(b, kRecordSize, "");

        std::string where = Format("at %zu (0x%zX", at, at) +
                            (imageBegin != 0 && region == "image" ? Format(", image + 0x%zX)", at - imageBegin) : ")");
        if (region == "executable" && !valid) {
            Line("text", where + ": \"$CN1368$\" in the program's own data, not a record");
            return {r, valid, modelName};
        }
        Line("record", where + Format(": model \"%s\", version %s, date %s, accepts updates from %u.%02u, "
                                      "tag \"%s\", %s",
                                      modelName.c_str(), printableVersion.c_str(), DateText(f).c_str(),
                                      (unsigned)f.CurBIOSMinMajor, (unsigned)f.CurBIOSMinMinor,
                                      tag.c_str(),
                                      valid ? "checksum ok" : "BAD CHECKSUM"));
        if (countProblems) {
            if (!valid)
                Problem(Format("identification record %s: bad checksum: CheckSum 0x%02X, it should be 0x%02X so "
                               "that the 64 bytes sum to zero",
                               where.c_str(), f.CheckSum, RecordChecksumByte(b, (int16_t)(kRecordSize - 1))));
            if (f.Size != kRecordSize)
                Problem(Format("identification record %s: its Size field says %u, not 64", where.c_str(), f.Size));
        }
        return {r, valid, modelName};
    }

    // Every "$CN1368$" of the file; those in [imageBegin, imageEnd) count as
    // the image's, and the image must hold at least one valid record.
    void InspectRecords(size_t exeEnd, size_t imageBegin, size_t imageEnd) {
        Json records = Json::array();
        size_t validInImage = 0;
        // The model of the first valid record of the image, and where it is.
        std::optional<std::pair<std::string, size_t>> firstModel;
        for (size_t at : FindAll(data_, kBiosIdSignature)) {
            std::string region = at < exeEnd ? "executable"
                                 : (at >= imageBegin && at < imageEnd) ? "image"
                                                                       : "outside the image";
            bool inImage = region == "image";
            RecordFinding r = InspectRecord(at, inImage ? imageEnd : data_.size(), region, inImage, imageBegin);
            if (inImage && r.valid) {
                ++validInImage;
                // The board compares model names without regard to case.
                std::string model = r.modelName;
                for (char& c : model)
                    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
                if (!firstModel)
                    firstModel.emplace(model, at);
                else if (model != firstModel->first)
                    Problem(Format("the image holds records of two models: \"%s\" at %zu and \"%s\" at %zu; which "
                                   "one a board checks depends on the board's own name",
                                   firstModel->first.c_str(), firstModel->second, model.c_str(), at));
            }
            if (!inImage && region != "executable")
                Problem(Format("\"$CN1368$\" at %zu lies outside the image", at));
            records.push_back(r.json);
        }
        report_.Set("records", records);
        if (validInImage == 0)
            Problem("the image holds no valid identification record: the program refuses it with \"The BIOS file "
                    "does not support this model!!\" unless given /X or /ALL");
        else if (validInImage > 1)
            report_.Note("(the records name one model; the program's check goes by the last of them)");
    }

    void InspectLoneRecord() {
        SetKind(report_, FileKind::kIdentificationRecord);
        RecordFinding r = InspectRecord(0, data_.size(), "file", true);
        report_.Set("records", Json::array({r.json}));
    }

    void InspectBareImage() {
        SetKind(report_, FileKind::kFirmwareImage);
        Line("image", "0 to " + std::to_string(data_.size()) + ", " + SizeText(data_.size()));
        report_.Set("image", {{"offset", 0}, {"size", data_.size()}});
        if (data_.size() >= kTrailerSize && HasAt(data_, data_.size() - kTrailerSize, kPackageTrailerSignature))
            Problem("the file ends in a package trailer but has no executable or header record in front");
        else if (data_.size() < kMinFirmwareImageSize)
            Problem(Format("the image has only %zu bytes; a firmware image has at least %zu (64 KiB)", data_.size(),
                           kMinFirmwareImageSize));
        InspectRecords(0, 0, data_.size());
    }

    // -- Place_Offset, marker, trailer ------------------------------------

    Json PlaceOffsetJson(size_t at) {
        Place_Offset p = DecodePlaceOffset(&data_[at]);
        Json j;
        j["at"] = at;
        j["offset"] = p.Offset;
        const std::string romName = FieldText(p.RomName, kRomNameSize);
        j["romName"] = romName;
        j["romNameHex"] = Hex(p.RomName, kRomNameSize, "");
        Line("Place_Offset", Format("at %zu (0x%zX): Offset %u (0x%X), RomName \"%s\"", at, at, p.Offset, p.Offset,
                                    romName.c_str()));
        return j;
    }

    // The Offset of the trailer that ends the file, if one does.
    std::optional<uint32_t> TrailerOffsetAtEnd() const {
        const size_t n = data_.size();
        if (n < kTrailerSize || !HasAt(data_, n - kTrailerSize, kPackageTrailerSignature)) return std::nullopt;
        return (uint32_t)DecodeTrailer(&data_[n - kTrailerSize]).Offset;
    }

    // The trailer at the end, or the reason there is none.
    void InspectTrailer(std::optional<uint32_t> expectedOffset) {
        const size_t n = data_.size();
        if (n < kTrailerSize || !HasAt(data_, n - kTrailerSize, kPackageTrailerSignature)) {
            std::vector<size_t> hits = FindAll(data_, kPackageTrailerSignature);
            if (!hits.empty() && n - hits.back() < kTrailerSize)
                TrailerProblem(Format("truncated trailer: \"#OvnZR12\" at %zu with only %zu of its 32 bytes", hits.back(),
                               n - hits.back()));
            else if (!hits.empty() && n - hits.back() <= 4096)
                TrailerProblem(Format("the trailer at %zu is followed by %zu bytes; it must be the last 32 bytes", hits.back(),
                               n - hits.back() - kTrailerSize));
            else
                TrailerProblem("no trailer: the last 32 bytes do not begin with \"#OvnZR12\"");
            report_.Set("trailer", nullptr);
            return;
        }
        const size_t at = n - kTrailerSize;
        const uint8_t* b = &data_[at];
        PackageTrailer t = DecodeTrailer(b);
        uint8_t computed = PackageTrailerChecksum(t);
        bool reservedZero = true;
        for (uint8_t r : t.Reserved) reservedZero &= r == 0;
        Json j;
        j["at"] = at;
        j["version"] = t.Version;
        j["size"] = t.Size;
        j["offset"] = (uint32_t)t.Offset;
        j["reservedZero"] = reservedZero;
        j["checkSum"] = t.CheckSum;
        j["computedCheckSum"] = computed;
        j["checkSumOk"] = t.CheckSum == computed;
        report_.Set("trailer", j);
        Line("trailer", Format("at %zu: \"#OvnZR12\", Version %u, Size %u, Offset %u (0x%X), CheckSum 0x%02X (%s)", at,
                               t.Version, t.Size, t.Offset, t.Offset, t.CheckSum,
                               t.CheckSum == computed ? "ok" : "BAD"));
        if (t.CheckSum != computed) {
            std::string note = (uint8_t)(t.CheckSum + computed) == 0
                                   ? " (that is the complement rule of the identification record; the trailer "
                                     "takes the plain sum)"
                                   : "";
            TrailerProblem(Format("trailer: bad checksum: CheckSum 0x%02X, bytes 0-30 sum to 0x%02X", t.CheckSum, computed) +
                    note);
        }
        if (t.Version != kPackageTrailerVersion) TrailerProblem(Format("trailer: Version %u, not 1", t.Version));
        if (t.Size != kTrailerSize) TrailerProblem(Format("trailer: its Size field says %u, not 32", t.Size));
        if (!reservedZero) TrailerProblem("trailer: reserved bytes 14-30 are not zero");
        if (t.Offset > at) TrailerProblem(Format("trailer: Offset %u lies outside the file's image area (the trailer "
                                          "starts at %zu)", t.Offset, at));
        if (expectedOffset && t.Offset != *expectedOffset)
            TrailerProblem(Format("trailer: Offset %u disagrees with the Place_Offset record's %u", t.Offset, *expectedOffset));
    }

    // -- packages and executables -----------------------------------------

    // Reports where the program's search finds the Place_Offset record and
    // whether the executable's first "$OFFSET$" obeys the placement rule.
    std::optional<size_t> InspectPlacement(size_t exeLength) {
        std::vector<size_t> hits = FindAll(data_, kPlaceOffsetSignature);
        std::optional<size_t> found = FindPlaceOffsetAt(data_);
        if (!hits.empty() && hits.front() < exeLength) {
            size_t first = hits.front();
            for (size_t i = first >= 23 ? first - 23 : 0; i < first; ++i)
                if (data_[i] == '$') {
                    Problem(Format("a \"$\" at %zu, %zu bytes in front of the first \"$OFFSET$\" at %zu, hides it "
                                   "from the program's search",
                                   i, first - i, first));
                    break;
                }
            if (first + kPlaceOffsetSize > exeLength)
                Problem(Format("the first \"$OFFSET$\" at %zu is not a whole 24-byte record inside the executable",
                               first));
        }
        if (!found) {
            Problem("no Place_Offset record: the program stops with \"Could not find Place_Offset sturct !!\"");
            report_.Set("placeOffset", nullptr);
            return std::nullopt;
        }
        if (*found + kPlaceOffsetSize > data_.size()) {
            Problem(Format("the Place_Offset record at %zu is cut off by the end of the file", *found));
            report_.Set("placeOffset", nullptr);
            return std::nullopt;
        }
        if (*found >= exeLength)
            Problem(Format("the program's search finds \"$OFFSET$\" at %zu, past the executable's %zu bytes", *found,
                           exeLength));
        report_.Set("placeOffset", PlaceOffsetJson(*found));
        return found;
    }

    // The banner the program shows, as its data holds it.
    void InspectBanner(size_t exeEnd) {
        std::optional<std::string> banner = ProgramBanner(data_.first(std::min(exeEnd, data_.size())));
        report_.Set("programBanner", banner ? Json(*banner) : Json(nullptr));
        Line("program", banner ? "banner \"" + *banner + "\"" : std::string("no banner text found"));
    }

    // kind is kExecutable, kUpdatePackage or kDosRomFromPackage.
    void InspectExecutable(FileKind kind) {
        MzLength mz = *ReadMzLength(data_);
        const size_t e = mz.length;
        const size_t n = data_.size();
        report_.Set("executable", {{"length", e}, {"pages", mz.pages}, {"bytesInLastPage", mz.bytesInLastPage}});
        InspectBanner(e);
        SetKind(report_, kind);
        if (kind == FileKind::kExecutable) {
            Line("executable", Format("%zu bytes by its MZ header (%u pages, %u bytes in the last)", e, mz.pages,
                                      mz.bytesInLastPage));
            if (n < e) Problem(Format("the MZ header states %zu bytes but the file has only %zu", e, n));
            InspectPlacement(e);
            return;
        }
        Line("executable", Format("0 to %zu: %zu bytes by its MZ header (%u pages, %u bytes in the last)", e, e,
                                  mz.pages, mz.bytesInLastPage));

        std::optional<size_t> at = InspectPlacement(e);
        std::optional<uint32_t> recordOffset;
        if (at) recordOffset = DecodePlaceOffset(&data_[*at]).Offset;

        // The 25-byte marker right after the executable.
        auto marker = MarkerBytes();
        bool markerOk = n - e >= kMarkerSize && std::equal(marker.begin(), marker.end(), data_.begin() + (ptrdiff_t)e);
        report_.Set("marker", {{"at", e}, {"ok", markerOk}});
        if (markerOk)
            Line("marker", Format("at %zu: \"$OFFSET$\" and 17 zero bytes", e));
        else
            Problem(Format("no marker at %zu: the 25 bytes after the executable are not \"$OFFSET$\" and 17 zeros", e));

        const uint64_t expected = (uint64_t)e + kMarkerSize;
        if (recordOffset && *recordOffset != expected)
            Problem(Format("Place_Offset: Offset %u, but the image follows the executable and marker at %llu",
                           *recordOffset, (unsigned long long)expected));
        std::optional<uint32_t> trailerOffset = TrailerOffsetAtEnd();
        uint64_t imageOffset = recordOffset ? *recordOffset : trailerOffset ? *trailerOffset : expected;
        InspectImageArea(imageOffset, trailerOffset.has_value(), e);
        InspectTrailer(recordOffset);
    }

    void InspectRomFileDosRom() {
        SetKind(report_, FileKind::kDosRomFromRomFile);
        std::optional<uint32_t> recordOffset;
        if (data_.size() < kPlaceOffsetSize) {
            Problem(Format("the header record has only %zu of its 24 bytes", data_.size()));
            report_.Set("placeOffset", nullptr);
        } else {
            report_.Set("placeOffset", PlaceOffsetJson(0));
            recordOffset = DecodePlaceOffset(&data_[0]).Offset;
            if (*recordOffset != kPlaceOffsetSize)
                Problem(Format("Place_Offset: Offset %u, but the image follows the 24-byte header record at 24",
                               *recordOffset));
        }
        uint64_t imageOffset = recordOffset ? *recordOffset : kPlaceOffsetSize;
        InspectImageArea(imageOffset, TrailerOffsetAtEnd().has_value(), 0);
        InspectTrailer(recordOffset);
    }

    // The image between its offset and the trailer, and its records.
    void InspectImageArea(uint64_t offset, bool hasTrailer, size_t exeEnd) {
        const uint64_t end = hasTrailer ? data_.size() - kTrailerSize : data_.size();
        if (offset > end) {
            Problem(Format("image offset %llu lies outside the file (the image area ends at %llu)",
                           (unsigned long long)offset, (unsigned long long)end));
            report_.Set("image", nullptr);
            InspectRecords(exeEnd, data_.size(), data_.size());
            return;
        }
        report_.Set("image", {{"offset", offset}, {"size", end - offset}});
        Line("image", Format("at %llu (0x%llX), ", (unsigned long long)offset, (unsigned long long)offset) +
                          SizeText(end - offset));
        InspectImageContent((size_t)offset, (size_t)end);
        InspectRecords(exeEnd, (size_t)offset, (size_t)end);
    }

    // What no firmware image is: empty, smaller than the smallest firmware
    // part, or a package (or a DOSROM, or the program) rather than an image.
    void InspectImageContent(size_t begin, size_t end) {
        const ByteView image = data_.subspan(begin, end - begin);
        if (image.empty())
            Problem("the image is empty: the board would flash nothing");
        else if (image.size() < kMinFirmwareImageSize)
            Problem(Format("the image has only %zu bytes; a firmware image has at least %zu (64 KiB)", image.size(),
                           kMinFirmwareImageSize));
        if (image.size() >= kTrailerSize && HasAt(image, image.size() - kTrailerSize, kPackageTrailerSignature))
            Problem("the image ends in a package trailer: it is itself an update package or a DOSROM, not a "
                    "firmware image");
        else if (ReadMzLength(image) && FindPlaceOffsetAt(image))
            Problem("the image is a DOS executable holding a \"$OFFSET$\" record (SETZRU.EXE itself?), not a "
                    "firmware image");
    }

    // -- flash requests ---------------------------------------------------

    // kind is kStoredRequest or kFlashRequest.
    void InspectRequest(FileKind kind) {
        SetKind(report_, kind);
        // A stored variable has its 4 attribute bytes in front of the request.
        const size_t begin = kind == FileKind::kStoredRequest ? 4 : 0;
        const std::optional<uint32_t> attributes =
            kind == FileKind::kStoredRequest ? std::optional<uint32_t>(LoadLe32(&data_[0])) : std::nullopt;
        Json j;
        if (attributes) {
            j["attributes"] = *attributes;
            Line("attributes", Format("%u%s", *attributes,
                                      *attributes == kFlashVariableAttributes
                                          ? " (non-volatile, boot-service and runtime access)"
                                          : ""));
            if (*attributes != kFlashVariableAttributes)
                Problem(Format("variable attributes %u, the program stores 7", *attributes));
        }
        const size_t count = data_.size() - begin;
        j["length"] = count;
        if (count < kRequestHeaderSize) {
            Problem(Format("truncated flash request: %zu bytes, the header alone has 9", count));
            report_.Set("request", j);
            return;
        }
        RequestFields r = DecodeFlashRequest(&data_[begin], count);
        j["type"] = r.type;
        j["flags"] = r.flags;
        Json options = Json::array();
        std::string flagText = Format("0x%04X", r.flags);
        for (const FlagName& f : kRequestFlags)
            if (r.flags & f.bit) {
                options.push_back(f.option);
                flagText += std::string(" ") + f.option;
            }
        if (r.flags == 0) flagText += " (no options)";
        j["flagOptions"] = options;
        j["size"] = r.size;
        j["imageOffset"] = r.imageOffset;
        j["reserved"] = r.reserved;
        std::string path;
        bool wide = false;
        for (uint16_t unit : r.path) {
            if (unit >= 0x20 && unit < 0x7F) {
                path += (char)unit;
            } else {
                path += Format("\\u%04X", unit);
                if (unit > 0xFF) wide = true;
            }
        }
        j["path"] = path;
        j["pathLength"] = r.path.size();
        report_.Set("request", j);

        Line("type", Format("%u", r.type));
        Line("flags", flagText);
        Line("size", Format("%u (the request has %zu bytes)", r.size, count));
        Line("image offset", Format("%u (0x%X) in DOSROM", r.imageOffset, r.imageOffset));
        Line("path", path + Format(" (%zu characters)", r.path.size()));

        if (r.type != kRequestType) Problem(Format("Type %u, not 2", r.type));
        if (r.size != (uint8_t)count)
            Problem(Format("Size says %u but the request has %zu bytes", r.size, count));
        if (count > 255) Problem(Format("the request has %zu bytes, more than its 8-bit Size can state", count));
        if (r.reserved != 0) Problem(Format("Reserved byte is %u, not 0", r.reserved));
        if (r.flags & ~kKnownRequestFlags)
            Problem(Format("flag bits 0x%04X belong to no option", r.flags & ~kKnownRequestFlags));
        if ((count - kRequestHeaderSize) % 2 != 0) Problem("the path has an odd number of bytes: not UCS-2");
        if (r.path.empty()) Problem("the path is empty");
        if (wide) Problem("the path holds code units above 0xFF; the program widens single bytes");
    }

    ByteView data_;
    std::string path_;
    InspectReport report_;
};

struct InspectOptions {
    std::string file;
    bool json = false;
};

}  // namespace

InspectVerdict InspectBytes(ByteView data, const std::string& name) {
    Inspector inspector(data, name);
    inspector.Run();
    const InspectReport& report = inspector.Report();
    return {report.Kind(), report.Problems(), report.TrailerProblems()};
}

std::optional<std::string> ProgramBanner(ByteView exe) {
    static const char kName[] = "SetZRU ";  // with its NUL: the literal the program prints first
    const ByteView name(reinterpret_cast<const uint8_t*>(kName), sizeof kName);
    for (size_t at = 0; at + name.size() < exe.size(); ++at) {
        const void* next = std::memchr(exe.data() + at, 'S', exe.size() - at);
        if (next == nullptr) break;
        at = (size_t)(static_cast<const uint8_t*>(next) - exe.data());
        if (exe.size() - at < name.size() || std::memcmp(exe.data() + at, name.data(), name.size()) != 0) continue;
        std::string version;
        for (size_t i = at + name.size(); i < exe.size() && exe[i] >= 0x20 && exe[i] < 0x7F && version.size() < 32; ++i)
            version += (char)exe[i];
        if (!version.empty() && version[0] == 'v') return std::string(kName) + version;
    }
    return std::nullopt;
}

void AddInspectCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<InspectOptions>();
    CLI::App* sub = app.add_subcommand(
        "inspect",
        "Say what FILE is (update package, DOSROM copied from one, DOSROM made from a /ROM: file,\n"
        "bare firmware image, identification record, flash request, unpacked SETZRU.EXE) and\n"
        "decode it: Place_Offset, trailer and checksum, image offset and size, every \"$CN1368$\"\n"
        "record, the request's flags, offset and path. Damage is listed as PROBLEM lines.\n"
        "Exit code 0 when well formed, 1 when damaged, 2 when FILE cannot be read (- is standard input).");
    sub->add_option("file", o->file, "file to inspect (- for standard input)")->required();
    sub->add_flag("--json", o->json, "print one JSON object instead of text");
    sub->callback([o, &exitCode] {
        InputFile file(o->file, "file");
        Inspector inspector(file.View(), IsStandardStream(o->file) ? "(standard input)" : o->file);
        inspector.Run();
        const InspectReport& report = inspector.Report();
        if (o->json)
            std::printf("%s\n", report.JsonText().c_str());
        else
            std::fputs(report.Text().c_str(), stdout);
        exitCode = report.WellFormed() ? 0 : 1;
    });
}

}  // namespace zru

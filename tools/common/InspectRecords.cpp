// inspect's identification records: each "$CN1368$" of a file decoded and
// checked, the records of an image checked together, and the two kinds made
// of records alone: one record, and a bare firmware image.
#include <optional>
#include <string>
#include <utility>

#include "tools/common/InspectParts.h"

namespace zru {

namespace {

using Json = InspectReport::Json;

// One "$CN1368$" of the file: its report entry, and what the image's
// checks across records need of it.
struct RecordFinding {
    // Built for every signature found, whether or not it proves to be a record, so the report's
    // "records" array lists them all.
    Json json;
    // Stays false for a record cut short, since its checksum can't be taken.
    bool valid = false;
    // Spelled as the record has it, in printable form; InspectRecords folds its own copy to
    // capitals before comparing. Empty when the record is cut short.
    std::string modelName;
};

// Decodes the signature at offset at and writes its report line, but leaves the judgement across
// records to InspectRecords. The end bound is exclusive and sets how far a record may reach. With
// countProblems false, damage still shows in the line and the JSON entry but doesn't count against
// the file.
RecordFinding InspectRecord(ByteView data, InspectReport& report, size_t at, size_t end, const std::string& region,
                            bool countProblems, size_t imageBegin = 0) {
    Json r;
    r["at"] = at;
    r["in"] = region;
    // Must come before any byte is decoded, as the decoding below takes all 64 bytes for granted.
    // With end 100, a signature at 36 is complete (36 + 64 = 100), while one at 37 has only 63
    // bytes and stops here.
    if (at + kRecordSize > end) {
        r["complete"] = false;
        r["valid"] = false;
        std::string text = Format("\"$CN1368$\" at %zu (0x%zX) has only %zu of its 64 bytes", at, at, end - at);
        if (countProblems) report.Problem("truncated identification record: " + text);
        report.Line("record", text);
        return {r, false, ""};
    }
    const uint8_t* b = &data[at];
    BiosIdRecord f = DecodeRecord(b);
    // The checksum alone decides validity. A wrong Size field is a separate problem further down
    // and leaves the record valid.
    bool valid = RecordChecksumOk(b, (int16_t)kRecordSize);
    const std::string versionText = VersionText(f);
    // The field's width is passed along because a name that fills the whole field has no NUL to
    // end it.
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
    // The raw bytes go in as well, because the text fields above stop at a NUL or hold a printable
    // form.
    r["hex"] = Hex(b, kRecordSize, "");

    // The image offset is added only when the image starts beyond byte 0; in a bare image it would
    // repeat the file offset. With imageBegin 0x1000, a record at 0x1200 reads "image + 0x200".
    std::string where = Format("at %zu (0x%zX", at, at) +
                        (imageBegin != 0 && region == "image" ? Format(", image + 0x%zX)", at - imageBegin) : ")");
    // A program that looks for records holds the signature as plain data, so a failed checksum
    // there is no damage. The JSON entry is kept, with valid false.
    if (region == "executable" && !valid) {
        report.Line("text", where + ": \"$CN1368$\" in the program's own data, not a record");
        return {r, valid, modelName};
    }
    report.Line("record", where + Format(": model \"%s\", version %s, date %s, accepts updates from %u.%02u, "
                                         "tag \"%s\", %s",
                                         modelName.c_str(), printableVersion.c_str(), DateText(f).c_str(),
                                         (unsigned)f.CurBIOSMinMajor, (unsigned)f.CurBIOSMinMinor, tag.c_str(),
                                         valid ? "checksum ok" : "BAD CHECKSUM"));
    if (countProblems) {
        // The expected byte is worked out from the first 63 bytes, leaving out the stored
        // CheckSum. If those sum to 0x30 modulo 256, it is 0xD0, since 0x30 + 0xD0 = 0x100.
        if (!valid)
            report.Problem(
                Format("identification record %s: bad checksum: CheckSum 0x%02X, it should be 0x%02X so "
                       "that the 64 bytes sum to zero",
                       where.c_str(), f.CheckSum, RecordChecksumByte(b, (int16_t)(kRecordSize - 1))));
        if (f.Size != kRecordSize)
            report.Problem(Format("identification record %s: its Size field says %u, not 64", where.c_str(), f.Size));
    }
    return {r, valid, modelName};
}

}  // namespace

// Sorts each signature into a region, has InspectRecord decode it, then compares the models of the
// valid records in the image. The array is set even when nothing was found, so "records" is then
// empty, not absent.
void InspectRecords(ByteView data, InspectReport& report, size_t exeEnd, size_t imageBegin, size_t imageEnd) {
    Json records = Json::array();
    size_t validInImage = 0;
    // The model of the first valid record of the image, and where it is.
    std::optional<std::pair<std::string, size_t>> firstModel;
    for (size_t at : FindAll(data, kBiosIdSignature)) {
        // The executable is tested first, so it wins should the ranges overlap. Both ends are
        // exclusive: a signature at imageEnd itself is outside the image.
        std::string region = at < exeEnd                           ? "executable"
                             : (at >= imageBegin && at < imageEnd) ? "image"
                                                                   : "outside the image";
        bool inImage = region == "image";
        // A record in the image may reach only to imageEnd; otherwise one cut off there would be
        // filled up with the bytes that follow the image. Problems are counted for the image's
        // records only.
        RecordFinding r =
            InspectRecord(data, report, at, inImage ? imageEnd : data.size(), region, inImage, imageBegin);
        if (inImage && r.valid) {
            ++validInImage;
            // The board compares model names without regard to case.
            std::string model = r.modelName;
            // Only the letters a to z are folded, whatever the locale: "Ab-1x" becomes "AB-1X".
            for (char& c : model)
                if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
            // Each later model is compared with the first, not with the one before it, so models
            // A, B, B give two problems.
            if (!firstModel)
                firstModel.emplace(model, at);
            else if (model != firstModel->first)
                report.Problem(
                    Format("the image holds records of two models: \"%s\" at %zu and \"%s\" at %zu; which "
                           "one a board checks depends on the board's own name",
                           firstModel->first.c_str(), firstModel->second, model.c_str(), at));
        }
        // InspectRecord was told not to count problems here, so a stray signature adds just this
        // one, even when its own checksum is bad.
        if (!inImage && region != "executable")
            report.Problem(Format("\"$CN1368$\" at %zu lies outside the image", at));
        records.push_back(r.json);
    }
    report.Set("records", records);
    if (validInImage == 0)
        report.Problem(
            "the image holds no valid identification record: the program refuses it with \"The BIOS file "
            "does not support this model!!\" unless given /X or /ALL");
    else if (validInImage > 1)
        report.Note("(the records name one model; the program's check goes by the last of them)");
}

// The file as a whole is the record, so its damage counts and no model comparison is needed.
void InspectLoneRecord(ByteView data, InspectReport& report) {
    SetKind(report, FileKind::kIdentificationRecord);
    RecordFinding r = InspectRecord(data, report, 0, data.size(), "file", true);
    report.Set("records", Json::array({r.json}));
}

void InspectBareImage(ByteView data, InspectReport& report) {
    SetKind(report, FileKind::kFirmwareImage);
    report.Line("image", "0 to " + std::to_string(data.size()) + ", " + SizeText(data.size()));
    report.Set("image", {{"offset", 0}, {"size", data.size()}});
    // The size test comes first because the subtraction would wrap on a file shorter than a
    // trailer. A file with a stray trailer gets that problem alone, without the one on size.
    if (data.size() >= kTrailerSize && HasAt(data, data.size() - kTrailerSize, kPackageTrailerSignature))
        report.Problem("the file ends in a package trailer but has no executable or header record in front");
    else if (data.size() < kMinFirmwareImageSize)
        report.Problem(Format("the image has only %zu bytes; a firmware image has at least %zu (64 KiB)", data.size(),
                              kMinFirmwareImageSize));
    // With exeEnd 0 no offset lies before it, and the image spans the whole file, so every
    // signature counts as the image's.
    InspectRecords(data, report, 0, 0, data.size());
}

// The count is checked before the byte is read, so a field with no NUL is taken whole and nothing
// past it is touched.
std::string FieldText(const uint8_t* bytes, size_t count) {
    size_t n = 0;
    while (n < count && bytes[n] != 0) ++n;
    return Printable(bytes, n);
}

}  // namespace zru

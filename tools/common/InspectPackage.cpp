// inspect's update packages and what is made of them: the executable's
// MZ length, banner and Place_Offset record, the marker, the image between
// its offset and the trailer, and the trailer; a DOSROM copied from a
// package, one made from a "/ROM:" file (Place_Offset, image, trailer), and
// SETZRU.EXE before packing.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/Inspect.h"
#include "tools/common/InspectParts.h"

namespace zru {

namespace {

using Json = InspectReport::Json;

// The Place_Offset record at at: its entry in the report, and its line.
Json PlaceOffsetJson(ByteView data, InspectReport& report, size_t at) {
    // The caller must make sure that all 24 bytes from at lie inside data, since nothing is
    // checked here. InspectPlacement and InspectRomFileDosRom both refuse a cut-off record before
    // they call this.
    Place_Offset p = DecodePlaceOffset(&data[at]);
    Json j;
    j["at"] = at;
    j["offset"] = p.Offset;
    const std::string romName = FieldText(p.RomName, kRomNameSize);
    j["romName"] = romName;
    j["romNameHex"] = Hex(p.RomName, kRomNameSize, "");
    report.Line("Place_Offset", Format("at %zu (0x%zX): Offset %u (0x%X), RomName \"%s\"", at, at, p.Offset, p.Offset,
                                       romName.c_str()));
    return j;
}

// The Offset of the trailer that ends the file, if one does.
std::optional<uint32_t> TrailerOffsetAtEnd(ByteView data) {
    // Only the signature decides: a trailer with a bad checksum, Version or Size still counts, so
    // the image area ends in front of it and InspectTrailer reports what is wrong with it. The
    // length is tested first because n - kTrailerSize would wrap on a shorter file.
    const size_t n = data.size();
    if (n < kTrailerSize || !HasAt(data, n - kTrailerSize, kPackageTrailerSignature)) return std::nullopt;
    return (uint32_t)DecodeTrailer(&data[n - kTrailerSize]).Offset;
}

// The trailer at the end, or the reason there is none.
void InspectTrailer(ByteView data, InspectReport& report, std::optional<uint32_t> expectedOffset) {
    const size_t n = data.size();
    if (n < kTrailerSize || !HasAt(data, n - kTrailerSize, kPackageTrailerSignature)) {
        // The search only picks the message, going by the last signature in the file. With n =
        // 1000, one at 980 leaves 20 bytes and is a truncated trailer; one at 900 leaves 100, so
        // 68 bytes follow a whole trailer. One more than 4096 bytes from the end is not taken for
        // a misplaced trailer.
        std::vector<size_t> hits = FindAll(data, kPackageTrailerSignature);
        if (!hits.empty() && n - hits.back() < kTrailerSize)
            report.TrailerProblem(Format("truncated trailer: \"#OvnZR12\" at %zu with only %zu of its 32 bytes",
                                         hits.back(), n - hits.back()));
        else if (!hits.empty() && n - hits.back() <= 4096)
            report.TrailerProblem(Format("the trailer at %zu is followed by %zu bytes; it must be the last 32 bytes",
                                         hits.back(), n - hits.back() - kTrailerSize));
        else
            report.TrailerProblem("no trailer: the last 32 bytes do not begin with \"#OvnZR12\"");
        // The key is set to null, so a reader of the report finds it whether or not there is a
        // trailer.
        report.Set("trailer", nullptr);
        return;
    }
    const size_t at = n - kTrailerSize;
    const uint8_t* b = &data[at];
    PackageTrailer t = DecodeTrailer(b);
    uint8_t computed = PackageTrailerChecksum(t);
    // Gathered over the whole field, so that several nonzero bytes make one problem and one flag
    // in the report.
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
    report.Set("trailer", j);
    report.Line("trailer",
                Format("at %zu: \"#OvnZR12\", Version %u, Size %u, Offset %u (0x%X), CheckSum 0x%02X (%s)", at,
                       t.Version, t.Size, t.Offset, t.Offset, t.CheckSum, t.CheckSum == computed ? "ok" : "BAD"));
    if (t.CheckSum != computed) {
        // The two rules give values that add up to 0 modulo 256. A stored 0xD0 against a computed
        // 0x30 makes 0x100, whose low byte is 0, so the note is added; a stored 0xD1 gets the
        // plain message.
        std::string note = (uint8_t)(t.CheckSum + computed) == 0
                               ? " (that is the complement rule of the identification record; the trailer "
                                 "takes the plain sum)"
                               : "";
        report.TrailerProblem(
            Format("trailer: bad checksum: CheckSum 0x%02X, bytes 0-30 sum to 0x%02X", t.CheckSum, computed) + note);
    }
    if (t.Version != kPackageTrailerVersion) report.TrailerProblem(Format("trailer: Version %u, not 1", t.Version));
    if (t.Size != kTrailerSize) report.TrailerProblem(Format("trailer: its Size field says %u, not 32", t.Size));
    if (!reservedZero) report.TrailerProblem("trailer: reserved bytes 14-30 are not zero");
    // An Offset equal to at passes: it describes an image of no bytes, which lies within the file.
    if (t.Offset > at)
        report.TrailerProblem(
            Format("trailer: Offset %u lies outside the file's image area (the trailer "
                   "starts at %zu)",
                   t.Offset, at));
    // Without a readable Place_Offset record there is nothing to compare with, and the trailer is
    // judged by itself.
    if (expectedOffset && t.Offset != *expectedOffset)
        report.TrailerProblem(
            Format("trailer: Offset %u disagrees with the Place_Offset record's %u", t.Offset, *expectedOffset));
}

// Reports where the program's search finds the Place_Offset record and
// whether the executable's first "$OFFSET$" obeys the placement rule.
std::optional<size_t> InspectPlacement(ByteView data, InspectReport& report, size_t exeLength) {
    // The two searches can disagree: hits holds every signature in the file, while found is where
    // the program's own search stops. The first is used to explain why a record is missed, the
    // second to read the record.
    std::vector<size_t> hits = FindAll(data, kPlaceOffsetSignature);
    std::optional<size_t> found = FindPlaceOffsetAt(data);
    // A first hit at or past exeLength is not the executable's record. In a package the marker,
    // which starts with the same text, lies exactly at exeLength.
    if (!hits.empty() && hits.front() < exeLength) {
        size_t first = hits.front();
        // Looks at the 23 bytes in front of the signature, one less than a record's length: for a
        // first hit at 1000, positions 977 to 999. Nearer the start of the file the window begins
        // at 0, as the subtraction would wrap.
        for (size_t i = first >= 23 ? first - 23 : 0; i < first; ++i)
            if (data[i] == '$') {
                report.Problem(
                    Format("a \"$\" at %zu, %zu bytes in front of the first \"$OFFSET$\" at %zu, hides it "
                           "from the program's search",
                           i, first - i, first));
                // One such byte is enough to explain the miss, so the rest are not listed.
                break;
            }
        if (first + kPlaceOffsetSize > exeLength)
            report.Problem(
                Format("the first \"$OFFSET$\" at %zu is not a whole 24-byte record inside the executable", first));
    }
    if (!found) {
        report.Problem("no Place_Offset record: the program stops with \"Could not find Place_Offset sturct !!\"");
        report.Set("placeOffset", nullptr);
        return std::nullopt;
    }
    // Must come before PlaceOffsetJson, which decodes 24 bytes without a check of its own.
    if (*found + kPlaceOffsetSize > data.size()) {
        report.Problem(Format("the Place_Offset record at %zu is cut off by the end of the file", *found));
        report.Set("placeOffset", nullptr);
        return std::nullopt;
    }
    // Reported, but the record is still decoded and returned, because it is the one the program
    // would use.
    if (*found >= exeLength)
        report.Problem(Format("the program's search finds \"$OFFSET$\" at %zu, past the executable's %zu bytes", *found,
                              exeLength));
    report.Set("placeOffset", PlaceOffsetJson(data, report, *found));
    return found;
}

// The banner the program shows, as its data holds it.
void InspectBanner(ByteView data, InspectReport& report, size_t exeEnd) {
    // The MZ header can state more bytes than a cut-off file has, so the length is limited to what
    // is there.
    std::optional<std::string> banner = ProgramBanner(data.first(std::min(exeEnd, data.size())));
    report.Set("programBanner", banner ? Json(*banner) : Json(nullptr));
    report.Line("program", banner ? "banner \"" + *banner + "\"" : std::string("no banner text found"));
}

// What no firmware image is: empty, smaller than the smallest firmware
// part, or a package (or a DOSROM, or the program) rather than an image.
void InspectImageContent(ByteView data, InspectReport& report, size_t begin, size_t end) {
    // Needs begin <= end <= data.size(), which InspectImageArea has established by its range
    // check.
    const ByteView image = data.subspan(begin, end - begin);
    if (image.empty())
        report.Problem("the image is empty: the board would flash nothing");
    else if (image.size() < kMinFirmwareImageSize)
        report.Problem(Format("the image has only %zu bytes; a firmware image has at least %zu (64 KiB)", image.size(),
                              kMinFirmwareImageSize));
    // The file's own trailer lies past end, so a trailer found here belongs to the image itself.
    // This check is separate from the size check above, and a small image can be reported by both.
    if (image.size() >= kTrailerSize && HasAt(image, image.size() - kTrailerSize, kPackageTrailerSignature))
        report.Problem(
            "the image ends in a package trailer: it is itself an update package or a DOSROM, not a "
            "firmware image");
    else if (ReadMzLength(image) && FindPlaceOffsetAt(image))
        report.Problem(
            "the image is a DOS executable holding a \"$OFFSET$\" record (SETZRU.EXE itself?), not a "
            "firmware image");
}

// The image between its offset and the trailer, and its records.
void InspectImageArea(ByteView data, InspectReport& report, uint64_t offset, bool hasTrailer, size_t exeEnd) {
    // The subtraction cannot wrap, since hasTrailer is set only for a file of at least 32 bytes.
    // In a file of 100000 bytes with a trailer the area ends at 99968: offset 99968 gives an empty
    // image, and 99969 is refused as outside.
    const uint64_t end = hasTrailer ? data.size() - kTrailerSize : data.size();
    if (offset > end) {
        report.Problem(Format("image offset %llu lies outside the file (the image area ends at %llu)",
                              (unsigned long long)offset, (unsigned long long)end));
        report.Set("image", nullptr);
        // With no usable image area, an empty range at the end of the file is passed as the image,
        // so that the records are still inspected.
        InspectRecords(data, report, exeEnd, data.size(), data.size());
        return;
    }
    report.Set("image", {{"offset", offset}, {"size", end - offset}});
    report.Line("image", Format("at %llu (0x%llX), ", (unsigned long long)offset, (unsigned long long)offset) +
                             SizeText(end - offset));
    InspectImageContent(data, report, (size_t)offset, (size_t)end);
    InspectRecords(data, report, exeEnd, (size_t)offset, (size_t)end);
}

}  // namespace

// kind must be what ClassifyFile returned for the same data. It gives these kinds only after
// ReadMzLength succeeded, which is why the result is dereferenced untested, and the two package
// kinds only when the file is longer than the MZ length.
void InspectExecutable(ByteView data, InspectReport& report, FileKind kind) {
    MzLength mz = *ReadMzLength(data);
    const size_t e = mz.length;
    const size_t n = data.size();
    report.Set("executable", {{"length", e}, {"pages", mz.pages}, {"bytesInLastPage", mz.bytesInLastPage}});
    InspectBanner(data, report, e);
    SetKind(report, kind);
    // An executable that is not packed has no marker, image or trailer, so their absence must not
    // be reported.
    if (kind == FileKind::kExecutable) {
        report.Line("executable", Format("%zu bytes by its MZ header (%u pages, %u bytes in the last)", e, mz.pages,
                                         mz.bytesInLastPage));
        if (n < e) report.Problem(Format("the MZ header states %zu bytes but the file has only %zu", e, n));
        InspectPlacement(data, report, e);
        return;
    }
    report.Line("executable", Format("0 to %zu: %zu bytes by its MZ header (%u pages, %u bytes in the last)", e, e,
                                     mz.pages, mz.bytesInLastPage));

    std::optional<size_t> at = InspectPlacement(data, report, e);
    std::optional<uint32_t> recordOffset;
    // A returned position has its whole record inside data, so this decode stays in bounds.
    if (at) recordOffset = DecodePlaceOffset(&data[*at]).Offset;

    // The 25-byte marker right after the executable.
    auto marker = MarkerBytes();
    // n - e cannot wrap, because a package is longer than its executable. The length test must
    // come first, or the comparison could read past the end of the file.
    bool markerOk = n - e >= kMarkerSize && std::equal(marker.begin(), marker.end(), data.begin() + (ptrdiff_t)e);
    report.Set("marker", {{"at", e}, {"ok", markerOk}});
    if (markerOk)
        report.Line("marker", Format("at %zu: \"$OFFSET$\" and 17 zero bytes", e));
    else
        report.Problem(
            Format("no marker at %zu: the 25 bytes after the executable are not \"$OFFSET$\" and 17 zeros", e));

    // For an executable of 50000 bytes the image is due at 50025. The sum is taken in 64 bits so
    // that it is compared with the 32-bit Offset unwrapped.
    const uint64_t expected = (uint64_t)e + kMarkerSize;
    if (recordOffset && *recordOffset != expected)
        report.Problem(Format("Place_Offset: Offset %u, but the image follows the executable and marker at %llu",
                              *recordOffset, (unsigned long long)expected));
    std::optional<uint32_t> trailerOffset = TrailerOffsetAtEnd(data);
    // The record wins even when it disagrees with expected, so the image is inspected where the
    // file says it is. The trailer's Offset serves when there is no record, and the computed place
    // when there is neither.
    uint64_t imageOffset = recordOffset ? *recordOffset : trailerOffset ? *trailerOffset : expected;
    InspectImageArea(data, report, imageOffset, trailerOffset.has_value(), e);
    InspectTrailer(data, report, recordOffset);
}

void InspectRomFileDosRom(ByteView data, InspectReport& report) {
    SetKind(report, FileKind::kDosRomFromRomFile);
    std::optional<uint32_t> recordOffset;
    // ClassifyFile goes by the signature alone, so the file may end inside its header record. A
    // file of 20 bytes then gets a second problem from InspectImageArea, as the assumed image
    // offset 24 lies past the end at 20.
    if (data.size() < kPlaceOffsetSize) {
        report.Problem(Format("the header record has only %zu of its 24 bytes", data.size()));
        report.Set("placeOffset", nullptr);
    } else {
        report.Set("placeOffset", PlaceOffsetJson(data, report, 0));
        recordOffset = DecodePlaceOffset(&data[0]).Offset;
        if (*recordOffset != kPlaceOffsetSize)
            report.Problem(Format("Place_Offset: Offset %u, but the image follows the 24-byte header record at 24",
                                  *recordOffset));
    }
    uint64_t imageOffset = recordOffset ? *recordOffset : kPlaceOffsetSize;
    // The 0 is the executable's end: this kind of file has no program in front of the image.
    InspectImageArea(data, report, imageOffset, TrailerOffsetAtEnd(data).has_value(), 0);
    InspectTrailer(data, report, recordOffset);
}

// Gets the expected Offset from the Place_Offset record, as the full inspection does, but skips
// the image and the identification records. It adds to the report only through InspectTrailer.
void InspectTrailerAlone(ByteView data, InspectReport& report, FileKind kind) {
    std::optional<uint32_t> recordOffset;
    if (kind == FileKind::kUpdatePackage || kind == FileKind::kDosRomFromPackage) {
        if (std::optional<size_t> at = FindPlaceOffsetAt(data)) recordOffset = DecodePlaceOffset(&data[*at]).Offset;
    } else if (kind == FileKind::kDosRomFromRomFile) {
        if (data.size() >= kPlaceOffsetSize) recordOffset = DecodePlaceOffset(&data[0]).Offset;
    } else {
        // The other kinds are not expected to end in a trailer; going on would report a missing
        // one.
        return;
    }
    InspectTrailer(data, report, recordOffset);
}

// A match is 8 bytes, the 7 of "SetZRU " and the NUL, so the name inside a longer message is
// passed over. The version is read from the string stored right after it: "v1.0.24" there gives
// "SetZRU v1.0.24", the NUL being dropped when kName becomes a std::string.
std::optional<std::string> ProgramBanner(ByteView exe) {
    static const char kName[] = "SetZRU ";  // with its NUL: the literal the program prints first
    const ByteView name(reinterpret_cast<const uint8_t*>(kName), sizeof kName);
    for (size_t at = 0; at + name.size() < exe.size(); ++at) {
        const void* next = std::memchr(exe.data() + at, 'S', exe.size() - at);
        if (next == nullptr) break;
        // at jumps to the next 'S', past the loop's own bound check, so the room left is tested
        // again before the memcmp. After a mismatch the loop goes on one byte further.
        at = (size_t)(static_cast<const uint8_t*>(next) - exe.data());
        if (exe.size() - at < name.size() || std::memcmp(exe.data() + at, name.data(), name.size()) != 0) continue;
        std::string version;
        // Stops at the first byte that is not printable ASCII, normally the NUL, and after 32
        // characters in any case.
        for (size_t i = at + name.size(); i < exe.size() && exe[i] >= 0x20 && exe[i] < 0x7F && version.size() < 32; ++i)
            version += (char)exe[i];
        // Text that does not start with 'v' is not taken for a version, and the search goes on to
        // a later match.
        if (!version.empty() && version[0] == 'v') return std::string(kName) + version;
    }
    return std::nullopt;
}

}  // namespace zru

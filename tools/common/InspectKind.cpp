// What kind of file inspect is looking at, tested in this order: an
// identification record by its signature and size; anything with an MZ
// header as the executable or a package, by its MZ length (a DOSROM by its
// name); a "/ROM:" DOSROM by its header record; a stored flash request by
// its type byte after 4 attribute bytes (and its name or the attributes'
// zero high bytes); a bare flash request by its type byte and shortness;
// a firmware image by its records.
#include <filesystem>
#include <string>

#include "tools/common/InspectParts.h"

namespace zru {

namespace {

struct KindText {
    const char* kind;
    const char* description;
};

KindText TextOf(FileKind kind) {
    switch (kind) {
        case FileKind::kIdentificationRecord:
            return {"identification-record", "identification record"};
        case FileKind::kExecutable:
            return {"executable", "DOS executable, not packed"};
        case FileKind::kUpdatePackage:
            return {"update-package", "update package"};
        case FileKind::kDosRomFromPackage:
            return {"dosrom-from-package", "DOSROM copied from an update package"};
        case FileKind::kDosRomFromRomFile:
            return {"dosrom-from-rom-file", "DOSROM made from a /ROM: file"};
        case FileKind::kStoredRequest:
            return {"flash-request", "flash request, stored variable (4 attribute bytes, then the data)"};
        case FileKind::kFlashRequest:
            return {"flash-request", "flash request"};
        case FileKind::kFirmwareImage:
            return {"firmware-image", "bare firmware image"};
        case FileKind::kUnknown:
            break;
    }
    return {"unknown", "not a file zrutool knows"};
}

// The length from which a file is too long to be a flash request: 4 attribute
// bytes, the header and 512 bytes of path.
constexpr size_t kMaxRequestFile = 4 + kRequestHeaderSize + 512;

bool LooksLikeStoredVariable(ByteView data, const std::string& upperBase) {
    if (data.size() < 5 || data[4] != kRequestType) return false;
    if (upperBase.rfind("OVNZRUTILITY-", 0) == 0) return true;
    return data[1] == 0 && data[2] == 0 && data[3] == 0 && data.size() < kMaxRequestFile;
}

}  // namespace

FileKind ClassifyFile(ByteView data, const std::string& name) {
    std::string base = std::filesystem::path(name).filename().string();
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');

    if (HasAt(data, 0, kBiosIdSignature) && data.size() <= kRecordSize) return FileKind::kIdentificationRecord;
    if (std::optional<MzLength> mz = ReadMzLength(data)) {
        if (data.size() <= mz->length) return FileKind::kExecutable;
        return base == "DOSROM" ? FileKind::kDosRomFromPackage : FileKind::kUpdatePackage;
    }
    if (HasAt(data, 0, kPlaceOffsetSignature)) return FileKind::kDosRomFromRomFile;
    if (LooksLikeStoredVariable(data, base)) return FileKind::kStoredRequest;
    const bool holdsRecord = !FindAll(data, kBiosIdSignature).empty();
    if (!data.empty() && data[0] == kRequestType && data.size() < kMaxRequestFile && !holdsRecord)
        return FileKind::kFlashRequest;
    if (holdsRecord) return FileKind::kFirmwareImage;
    return FileKind::kUnknown;
}

void SetKind(InspectReport& report, FileKind kind) {
    const KindText text = TextOf(kind);
    report.SetKind(text.kind, text.description);
}

}  // namespace zru

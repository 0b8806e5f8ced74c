// zrutool inspect: what a file is, what its records say, and every way it
// is damaged; the file's kind decides which checks run.
#include "tools/common/Inspect.h"

#include "tools/common/InspectParts.h"
#include "tools/common/Sha256.h"

namespace zru {

namespace {

// A well-formed update package's release manifest: what a board checks
// (the model and version of the image's last valid record, the version it
// accepts updates from), the banner of the program, and the hash that names
// the package. A damaged package has none.
InspectReport::Json Manifest(const InspectReport& report, const std::string& sha256) {
    if (report.Kind() != "update-package" || !report.WellFormed()) return nullptr;
    InspectReport::Json last;
    for (const auto& r : report.Field("records"))
        if (r.value("in", "") == "image" && r.value("valid", false)) last = r;
    if (last.is_null()) return nullptr;
    InspectReport::Json m;
    m["modelName"] = last["modelName"];
    m["versionText"] = last["versionText"];
    m["acceptsUpdatesFrom"] =
        Format("%u.%02u", last["curBIOSMinMajor"].get<unsigned>(), last["curBIOSMinMinor"].get<unsigned>());
    m["programBanner"] = report.Field("programBanner");
    m["sha256"] = sha256;
    return m;
}

}  // namespace

InspectReport Inspect(ByteView data, const std::string& name) {
    InspectReport report(name, data.size());
    const FileKind kind = ClassifyFile(data, name);
    switch (kind) {
        case FileKind::kIdentificationRecord:
            InspectLoneRecord(data, report);
            break;
        case FileKind::kExecutable:
        case FileKind::kUpdatePackage:
        case FileKind::kDosRomFromPackage:
            InspectExecutable(data, report, kind);
            break;
        case FileKind::kDosRomFromRomFile:
            InspectRomFileDosRom(data, report);
            break;
        case FileKind::kStoredRequest:
        case FileKind::kFlashRequest:
            InspectRequest(data, report, kind);
            break;
        case FileKind::kFirmwareImage:
            InspectBareImage(data, report);
            break;
        case FileKind::kUnknown:
            SetKind(report, kind);
            report.Problem(
                "no MZ header, no \"$OFFSET$\" header record, no \"$CN1368$\" record and no flash "
                "request header");
            break;
    }
    return report;
}

void AddHashAndManifest(InspectReport& report, ByteView data) {
    const std::string sha256 = Sha256Hex(data);
    report.Set("sha256", sha256);
    report.Line("sha256", sha256);
    report.Set("manifest", Manifest(report, sha256));
}

InspectVerdict InspectBytes(ByteView data, const std::string& name) {
    const InspectReport report = Inspect(data, name);
    return {report.Kind(), report.Problems(), report.TrailerProblems()};
}

std::vector<std::string> TrailerProblems(ByteView data, const std::string& name) {
    InspectReport report(name, data.size());
    InspectTrailerAlone(data, report, ClassifyFile(data, name));
    return report.TrailerProblems();
}

}  // namespace zru

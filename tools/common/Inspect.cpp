// zrutool inspect: what a file is, what its records say, and every way it
// is damaged; the file's kind decides which checks run.
#include "tools/common/Inspect.h"

#include "tools/common/InspectParts.h"

namespace zru {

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

InspectVerdict InspectBytes(ByteView data, const std::string& name) {
    const InspectReport report = Inspect(data, name);
    return {report.Kind(), report.Problems(), report.TrailerProblems()};
}

}  // namespace zru

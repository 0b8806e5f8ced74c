// The parts of zrutool inspect, one concern a file: what kind a file is
// (InspectKind.cpp); the checks of each kind write what they find into an
// InspectReport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/zrutool/InspectReport.h"
#include "tools/zrutool/Layouts.h"

namespace zru {

// -- InspectKind.cpp --------------------------------------------------------

enum class FileKind {
    kIdentificationRecord,  // the 64 bytes of one "$CN1368$" record
    kExecutable,            // MZ executable with nothing after its MZ length: SETZRU.EXE before packing
    kUpdatePackage,         // MZ executable, marker, image, trailer
    kDosRomFromPackage,     // the same bytes, in a file named DOSROM
    kDosRomFromRomFile,     // 24-byte Place_Offset with Offset 24, image, trailer
    kStoredRequest,         // 4 attribute bytes, then a flash request
    kFlashRequest,          // 9-byte header and UCS-2 path
    kFirmwareImage,         // bytes holding "$CN1368$" records, nothing around them
    kUnknown,
};

// The kind of data, from its bytes and its file name: a file named DOSROM
// (in any case, in any directory) is a DOSROM, and a name that begins with
// "OVNZRUTILITY-" says a stored variable. Reads nothing but its arguments.
FileKind ClassifyFile(ByteView data, const std::string& name);

// Puts the kind's name ("update-package") and description into the report.
void SetKind(InspectReport& report, FileKind kind);

}  // namespace zru

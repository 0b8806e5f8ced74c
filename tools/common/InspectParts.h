// The parts of zrutool inspect, one concern a file: what kind a file is
// (InspectKind.cpp), then the checks of each kind, which write what they
// find into an InspectReport: records and bare images (InspectRecords.cpp),
// packages, DOSROMs and the executable (InspectPackage.cpp), flash requests
// (InspectRequest.cpp). Inspect.cpp runs the checks of the file's kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/common/InspectReport.h"
#include "tools/common/Layouts.h"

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

// -- InspectRecords.cpp -----------------------------------------------------

// The smallest firmware image: the smallest flash part a board boots from
// (the program's own floor for a "/ROM:" file).
constexpr size_t kMinFirmwareImageSize = ::kMinFirmwareImageSize;

// A fixed-size text field up to its first NUL, in printable form.
std::string FieldText(const uint8_t* bytes, size_t count);

// Every "$CN1368$" of the file; those in [imageBegin, imageEnd) count as
// the image's, and the image must hold at least one valid record. Those
// before exeEnd are the program's own.
void InspectRecords(ByteView data, InspectReport& report, size_t exeEnd, size_t imageBegin, size_t imageEnd);

void InspectLoneRecord(ByteView data, InspectReport& report);
void InspectBareImage(ByteView data, InspectReport& report);

// -- InspectPackage.cpp -----------------------------------------------------

// kind is kExecutable, kUpdatePackage or kDosRomFromPackage.
void InspectExecutable(ByteView data, InspectReport& report, FileKind kind);
void InspectRomFileDosRom(ByteView data, InspectReport& report);
// The trailer's checks alone, as the two above make them for a file of
// kind (an update package or either kind of DOSROM; other kinds have no
// trailer to check): without the checks of the image and its records, so
// that only the file's start and end are read.
void InspectTrailerAlone(ByteView data, InspectReport& report, FileKind kind);

// -- InspectRequest.cpp -----------------------------------------------------

// kind is kStoredRequest or kFlashRequest.
void InspectRequest(ByteView data, InspectReport& report, FileKind kind);

// -- Inspect.cpp ------------------------------------------------------------

// The whole report on data; name is the file's name as the report shows it.
InspectReport Inspect(ByteView data, const std::string& name);

// The file's SHA-256, and for a well-formed update package its release
// manifest (model, version, the version it accepts updates from, banner,
// hash), added to a report of Inspect's. The inspect command adds them; the
// checks that pack and setzru-sim run on a package do without the hash.
void AddHashAndManifest(InspectReport& report, ByteView data);

}  // namespace zru

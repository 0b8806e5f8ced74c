// The package compatibility check: does the package's firmware image carry
// an identification record for this board's model, of a version that the
// running firmware accepts?
#pragma once
#include <stdint.h>

#include "seam/DosServices.h"

class TextString;

enum PackageCheckResult : uint8_t {
    PackageOk = 0,          // a record for this model, version accepted
    PackageTooOld = 1,      // a record for this model, version below the minimum
    PackageWrongModel = 2,  // no record names this model
};

// Scans the whole package for "$CN1368$" records; the last one whose
// ModelName matches runningModel (a-z folded, at most 32 characters) decides.
// Starts at position 0 and leaves the file position anywhere. Prints nothing.
[[nodiscard]] PackageCheckResult CheckPackage(DosHandle package, uint16_t minMajor, uint16_t minMinor,
                                              const TextString& runningModel);

// The package compatibility check: does the package's firmware image carry
// an identification record for this board's model, of a version that the
// running firmware accepts?
#pragma once
#include <stdint.h>

#include "firmware/BiosIdRecord.h"
#include "seam/DosServices.h"
#include "seam/FarMemory.h"

class TextString;

enum PackageCheckResult : uint8_t {
    PackageOk = 0,          // a record for this model, version accepted
    PackageTooOld = 1,      // a record for this model, version below the minimum
    PackageWrongModel = 2,  // no record names this model
};

// The check over the package's bytes as they are handed in, in file order
// and in pieces of any size, so that it can ride along with another read of
// the package (the DOSROM copy): every "$CN1368$" with its 64 bytes is a
// record, and the last one whose ModelName matches the running model (a-z
// folded, at most 32 characters) decides. A record that straddles two
// pieces is found through the tail of the first, kept here.
class PackageScan {
public:
    PackageScan(uint16_t minMajor, uint16_t minMinor, const TextString& runningModel);

    // The next count bytes of the package.
    void Scan(FarAddress bytes, uint16_t count);
    // The verdict over the bytes so far: a candidate closer than 64 bytes to
    // their end is not a record.
    [[nodiscard]] PackageCheckResult Result() const { return result; }

private:
    // The bytes at the end whose candidates the next piece may complete.
    static constexpr uint16_t kTail = kBiosIdRecordSize - 1;

    // A candidate: its 64 bytes start with "$".
    void Examine(const uint8_t* candidate);

    uint16_t minMajor;
    uint16_t minMinor;
    PackageCheckResult result;
    BiosIdSignatureBytes signature;
    uint8_t running[kBiosIdModelNameSize];  // upper-cased, zero-padded
    uint16_t tailLength;
    uint8_t window[2 * kTail];  // the tail, then the first bytes of the next piece
};

// The check over the whole open package, read from position 0 on its own;
// the file position is left anywhere. Read errors end the scan like the end
// of the file. Prints nothing.
[[nodiscard]] PackageCheckResult CheckPackage(DosHandle package, uint16_t minMajor, uint16_t minMinor,
                                              const TextString& runningModel);

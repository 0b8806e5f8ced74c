#include "app/PackageCheck.h"

#include "app/PackageReader.h"
#include "firmware/BiosIdRecord.h"
#include "seam/Bytes.h"
#include "lib/TextString.h"

namespace {

void UpperField(uint8_t* field) {
    for (int16_t i = 0; i < kBiosIdModelNameSize; ++i)
        if (field[i] >= 'a' && field[i] <= 'z') field[i] = (uint8_t)(field[i] - 'a' + 'A');
}

// Both fields as texts: each ends at its first NUL or after 32 bytes.
bool SameModel(const uint8_t* a, const uint8_t* b) {
    for (int16_t i = 0; i < kBiosIdModelNameSize; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

}  // namespace

PackageCheckResult CheckPackage(DosHandle package, uint16_t minMajor, uint16_t minMinor,
                                const TextString& runningModel) {
    uint8_t running[kBiosIdModelNameSize];
    FillBytes(running, 0, sizeof(running));
    int16_t runningLength = runningModel.Length();
    if (runningLength > kBiosIdModelNameSize) runningLength = kBiosIdModelNameSize;
    CopyBytes(running, runningModel.Text(), (size_t)runningLength);
    UpperField(running);

    const BiosIdSignatureBytes signature = BiosIdSignature();
    PackageCheckResult result = PackageWrongModel;
    PackageReader reader(package);
    reader.Seek(0);
    while (reader.SkipTo('$')) {
        // A candidate starts at a "$" followed by "C". The scan goes on at the
        // byte after the "$" whatever the candidate turns out to be, so a "$"
        // right behind a "$" is examined again.
        uint32_t dollar = reader.Position();
        const uint8_t* pair = reader.Peek(2);
        if (!pair) break;  // the "$" is the last byte
        const uint8_t* candidate = pair[1] == 'C' ? reader.Peek(kBiosIdRecordSize) : nullptr;
        if (candidate && CompareBytes(candidate, signature.bytes, kBiosIdSignatureLength) == 0) {
            // The candidate lies at any byte of the buffer: its fields are read
            // by offset, not through a BiosIdRecord pointer (which needs 2-byte
            // alignment for Year).
            uint8_t model[kBiosIdModelNameSize];
            CopyBytes(model, candidate + offsetof(BiosIdRecord, ModelName), sizeof(model));
            UpperField(model);
            if (SameModel(model, running)) {
                const uint8_t major = candidate[offsetof(BiosIdRecord, MajorVersion)];
                const uint8_t minor = candidate[offsetof(BiosIdRecord, MinorVersion)];
                bool accepted = major > minMajor || (major == minMajor && minor >= minMinor);
                result = accepted ? PackageOk : PackageTooOld;
            }
        }
        reader.Seek(dollar + 1);
    }
    return result;
}

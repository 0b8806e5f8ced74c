#include "app/PackageCheck.h"

#include "app/PackageReader.h"
#include "lib/TextString.h"
#include "seam/Bytes.h"

namespace {

void UpperField(uint8_t* field) {
    for (int16_t i = 0; i < kBiosIdModelNameSize; ++i) field[i] = (uint8_t)UpperAscii((char)field[i]);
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

PackageScan::PackageScan(uint16_t minMajor, uint16_t minMinor, const TextString& runningModel)
    : minMajor(minMajor), minMinor(minMinor), result(PackageWrongModel), signature(BiosIdSignature()), tailLength(0) {
    FillBytes(running, 0, sizeof(running));
    int16_t runningLength = runningModel.Length();
    if (runningLength > kBiosIdModelNameSize) runningLength = kBiosIdModelNameSize;
    CopyBytes(running, runningModel.Text(), (size_t)runningLength);
    UpperField(running);
}

void PackageScan::Examine(const uint8_t* candidate) {
    if (CompareBytes(candidate, signature.bytes, kBiosIdSignatureLength) != 0) return;
    // The candidate lies at any byte: its fields are read by offset, not
    // through a BiosIdRecord pointer (which needs 2-byte alignment for Year).
    uint8_t model[kBiosIdModelNameSize];
    CopyBytes(model, candidate + offsetof(BiosIdRecord, ModelName), sizeof(model));
    UpperField(model);
    if (!SameModel(model, running)) return;
    const uint8_t major = candidate[offsetof(BiosIdRecord, MajorVersion)];
    const uint8_t minor = candidate[offsetof(BiosIdRecord, MinorVersion)];
    const bool accepted = major > minMajor || (major == minMajor && minor >= minMinor);
    result = accepted ? PackageOk : PackageTooOld;
}

void PackageScan::Scan(FarAddress bytes, uint16_t count) {
    // The candidates in the tail that this piece completes, in the window.
    const uint16_t head = count < kTail ? count : kTail;
    FarCopyToNear(window + tailLength, bytes, head);
    const uint16_t joined = (uint16_t)(tailLength + head);
    for (uint16_t i = 0; i < tailLength && i + kBiosIdRecordSize <= joined; ++i)
        if (window[i] == '$') Examine(window + i);

    // The candidates wholly inside the piece: the signature first, then the
    // whole record only when it is one.
    if (count >= kBiosIdRecordSize) {
        const uint16_t last = (uint16_t)(count - kBiosIdRecordSize);  // the last start with 64 bytes here
        uint8_t candidate[kBiosIdRecordSize];
        for (uint16_t at = 0;;) {
            at = (uint16_t)(at + FarFindByte(bytes + at, '$', (uint16_t)(last + 1 - at)));
            if (at > last) break;
            FarCopyToNear(candidate, bytes + at, kBiosIdSignatureLength);
            if (CompareBytes(candidate, signature.bytes, kBiosIdSignatureLength) == 0) {
                FarCopyToNear(candidate, bytes + at, kBiosIdRecordSize);
                Examine(candidate);
            }
            if (at == last) break;
            ++at;
        }
    }

    // The last bytes, whose candidates are not complete yet: none of them
    // has been examined.
    if (count >= kTail) {
        FarCopyToNear(window, bytes + (count - kTail), kTail);
        tailLength = kTail;
    } else {
        const uint16_t keep = joined < kTail ? joined : kTail;
        MoveBytes(window, window + (joined - keep), keep);
        tailLength = keep;
    }
}

PackageCheckResult CheckPackage(DosHandle package, uint16_t minMajor, uint16_t minMinor,
                                const TextString& runningModel) {
    PackageScan scan(minMajor, minMinor, runningModel);
    PackageReader reader(package);
    reader.Seek(0);
    FarAddress bytes;
    uint16_t count;
    while (reader.Take(&bytes, &count)) scan.Scan(bytes, count);
    return scan.Result();
}

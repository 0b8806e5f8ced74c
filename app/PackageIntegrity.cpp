#include "app/PackageIntegrity.h"

#include "app/DosRom.h"
#include "app/PackageReader.h"
#include "seam/Bytes.h"

namespace {

// The last 32 bytes of the package into trailer; false when they cannot be
// read. The reader asks again after a short read.
bool ReadTrailer(DosHandle package, uint32_t packageSize, PackageTrailer* trailer) {
    PackageReader reader(package);
    reader.Seek(packageSize - sizeof(PackageTrailer));
    const uint8_t* bytes = reader.Peek(sizeof(PackageTrailer));
    if (!bytes) return false;
    CopyBytes(trailer, bytes, sizeof(PackageTrailer));
    return true;
}

}  // namespace

PackageIntegrity CheckPackageTrailer(DosHandle file, uint32_t size, PackageTrailer* trailer) {
    if (size < sizeof(PackageTrailer)) return PackageNoTrailer;
    if (!ReadTrailer(file, size, trailer)) return PackageUnreadable;
    const PackageTrailer& expected = TrailerTemplate();
    if (CompareBytes(trailer->Signature, expected.Signature, sizeof(trailer->Signature)) != 0) return PackageNoTrailer;
    if (trailer->Version != expected.Version || trailer->Size != expected.Size ||
        trailer->CheckSum != PackageTrailerChecksum(*trailer))
        return PackageTrailerDamaged;
    return PackageSound;
}

PackageIntegrity CheckPackageIntegrity(DosHandle package, uint32_t packageSize, Place_Offset* record) {
    PackageTrailer trailer;
    const PackageIntegrity ending = CheckPackageTrailer(package, packageSize, &trailer);
    if (ending != PackageSound) return ending;

    if (!FindPlaceOffset(package, record)) return PackageNoPlaceOffset;
    if (record->Offset != trailer.Offset) return PackageOffsetMismatch;
    if (trailer.Offset >= packageSize - sizeof(PackageTrailer)) return PackageNoImage;
    return PackageSound;
}

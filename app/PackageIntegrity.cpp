#include "app/PackageIntegrity.h"

#include "app/DosRom.h"
#include "app/PackageReader.h"
#include "seam/Bytes.h"

namespace {

constexpr uint8_t kSignatureSize = sizeof(PackageTrailer::Signature);
constexpr uint16_t kMzHeaderSize = 6;  // signature, bytes in the last page, pages
constexpr uint16_t kPageSize = 512;

// The count bytes at position, valid until the reader's next read; null
// when they cannot be read.
const uint8_t* BytesAt(PackageReader& reader, uint32_t position, int16_t count) {
    reader.Seek(position);
    return reader.Peek(count);
}

bool IsTrailerSignature(const uint8_t* bytes) {
    return CompareBytes(bytes, TrailerTemplate().Signature, kSignatureSize) == 0;
}

// "MZ", or "ZM", which DOS loads as well.
bool IsMzSignature(const uint8_t* bytes) {
    return (bytes[0] == 'M' && bytes[1] == 'Z') || (bytes[0] == 'Z' && bytes[1] == 'M');
}

// The length of the executable's file image as its MZ header states it:
// whole pages, the last one holding the count of bytes in the last page
// (0 for a whole page).
uint32_t ExecutableLength(const uint8_t* header) {
    const uint16_t lastPage = LoadLe16(header + 2);
    const uint16_t pages = LoadLe16(header + 4);
    if (pages == 0) return 0;
    return (uint32_t)(pages - 1) * kPageSize + (lastPage == 0 ? kPageSize : lastPage);
}

// The marker: the record's own signature, then zero bytes.
bool IsMarker(const uint8_t* bytes) {
    if (CompareBytes(bytes, OwnPlaceOffset().Signature, sizeof(Place_Offset::Signature)) != 0) return false;
    for (uint16_t i = sizeof(Place_Offset::Signature); i < kPackageMarkerSize; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The bytes where a trailer's signature would stand at the image's end,
// read by the caller before it reads nearer the file's start; read is
// false when they could not be read.
struct ImageEnd {
    bool read = false;
    uint8_t bytes[kSignatureSize];
};

// The image from imageOffset to imageEnd (at least one byte) lies where
// the package's layout puts it, behind a whole marker, and does not end in
// a trailer of its own (end: the bytes at imageEnd - the trailer's size).
PackageIntegrity CheckLayout(PackageReader& reader, uint32_t imageOffset, uint32_t imageEnd, const ImageEnd& end) {
    const uint8_t* header = BytesAt(reader, 0, kMzHeaderSize);
    if (!header) return PackageUnreadable;
    const uint32_t executableLength = ExecutableLength(header);
    if (!IsMzSignature(header) || imageOffset != executableLength + kPackageMarkerSize) return PackageOffsetNotLayout;
    const uint8_t* marker = BytesAt(reader, executableLength, kPackageMarkerSize);
    if (!marker) return PackageUnreadable;
    if (!IsMarker(marker)) return PackageMarkerDamaged;
    if (imageEnd - imageOffset < sizeof(PackageTrailer)) return PackageSound;
    if (!end.read) return PackageUnreadable;
    return IsTrailerSignature(end.bytes) ? PackageImageEndsInTrailer : PackageSound;
}

}  // namespace

PackageIntegrity CheckPackageTrailer(DosHandle file, uint32_t size, PackageTrailer* trailer) {
    if (size < sizeof(PackageTrailer)) return PackageNoTrailer;
    {
        // The reader asks again after a short read.
        PackageReader reader(file);
        const uint8_t* bytes = BytesAt(reader, size - sizeof(PackageTrailer), sizeof(PackageTrailer));
        if (!bytes) return PackageUnreadable;
        CopyBytes(trailer, bytes, sizeof(PackageTrailer));
    }
    const PackageTrailer& expected = TrailerTemplate();
    if (!IsTrailerSignature(trailer->Signature)) return PackageNoTrailer;
    if (trailer->Version != expected.Version || trailer->Size != expected.Size ||
        trailer->CheckSum != PackageTrailerChecksum(*trailer))
        return PackageTrailerDamaged;
    return PackageSound;
}

PackageIntegrity CheckPackageIntegrity(DosHandle package, uint32_t packageSize, Place_Offset* record) {
    PackageTrailer trailer;
    const PackageIntegrity ending = CheckPackageTrailer(package, packageSize, &trailer);
    if (ending != PackageSound) return ending;

    // The bytes in front of the trailer are read now, next to it, and
    // judged last: DOS finds a place near a file's end by walking the
    // file's clusters from its start again after every read nearer the
    // start, which for a large package costs as much as a stretch of the
    // copy.
    const uint32_t imageEnd = packageSize - sizeof(PackageTrailer);
    PackageReader layout(package);
    ImageEnd end;
    if (imageEnd >= sizeof(PackageTrailer)) {
        const uint8_t* bytes = BytesAt(layout, imageEnd - sizeof(PackageTrailer), kSignatureSize);
        end.read = bytes != nullptr;
        if (bytes) CopyBytes(end.bytes, bytes, kSignatureSize);
    }

    if (!FindPlaceOffset(package, record)) return PackageNoPlaceOffset;
    if (record->Offset != trailer.Offset) return PackageOffsetMismatch;
    if (trailer.Offset >= imageEnd) return PackageNoImage;
    return CheckLayout(layout, trailer.Offset, imageEnd, end);
}

RomFileContent CheckRomFile(DosHandle file, uint32_t size) {
    if (size == 0) return RomFileEmpty;
    PackageReader reader(file);
    if (size >= sizeof(PackageTrailer)) {
        const uint8_t* end = BytesAt(reader, size - sizeof(PackageTrailer), kSignatureSize);
        if (!end) return RomFileUnreadable;
        if (IsTrailerSignature(end)) return RomFileIsPackage;
    }
    if (size >= 2) {
        const uint8_t* header = BytesAt(reader, 0, 2);
        if (!header) return RomFileUnreadable;
        if (IsMzSignature(header)) return RomFileIsProgram;
    }
    return size < kMinFirmwareImageSize ? RomFileTooSmall : RomFileImage;
}

#include "app/DosRom.h"

#include "app/PackageCheck.h"
#include "app/PackageIntegrity.h"
#include "app/PackageReader.h"
#include "seam/Bytes.h"
#include "lib/Crc32.h"
#include "lib/DosFile.h"
#include "lib/FarBuffer.h"
#include "lib/ProgressLine.h"
#include "lib/TextString.h"

// The program's own record, in a section of its own that the DOS link puts
// first in the data, behind a zero guard: so it is the first "$OFFSET$" in
// SETZRU.EXE and no "$" lies in the 23 bytes in front of it, and the search
// that skips 24 bytes after a lone "$" cannot pass over it. The comparisons
// use this record's own Signature, so no second copy of the text exists.
// Not const: the package builder patches Offset and RomName in the file,
// and the program must read them from memory as loaded.
__attribute__((section(".placeoffset"), used)) PlaceOffsetArea gPlaceOffsetArea = {
    {0},
    {{'$', 'O', 'F', 'F', 'S', 'E', 'T', '$'}, 0, {0}},
};

namespace {

const PackageTrailer kTrailerTemplate = {
    {'#', 'O', 'v', 'n', 'Z', 'R', '1', '2'}, kPackageTrailerVersion, kPackageTrailerSize, 0, {0}, 0,
};

// The texts are equal with a-z folded to A-Z.
bool SameTextFolded(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char x = UpperAscii(*a);
        const char y = UpperAscii(*b);
        if (x != y) return false;
        if (x == 0) return true;
    }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The path in path (NUL-terminated, changed in place) as DOS resolves it
// when it looks the name up: "/" read as "\", "." dropped, ".." going up
// one level, and the trailing dots and blanks of every other component
// dropped ("DOSROM." is DOSROM). A drive, a leading "\" and ".." above
// what the text holds stay as they are. The text never grows.
void ResolveInPlace(char* path) {
    char* out = path;
    const char* in = path;
    if (in[0] && in[1] == ':') {
        *out++ = *in++;
        *out++ = *in++;
    }
    if (IsSeparator(*in)) {
        *out++ = '\\';
        ++in;
    }
    char* const top = out;  // components start here
    while (*in) {
        const char* start = in;
        while (*in && !IsSeparator(*in)) ++in;
        size_t length = (size_t)(in - start);
        const bool more = *in != 0;  // read before the separator below may overwrite it
        const bool dot = length == 1 && start[0] == '.';
        const bool dotDot = length == 2 && start[0] == '.' && start[1] == '.';
        // Every component written so far ends in its backslash.
        const bool lastIsDotDot =
            out - top >= 3 && out[-2] == '.' && out[-3] == '.' && (out - top == 3 || out[-4] == '\\');
        if (dotDot && out > top && !lastIsDotDot) {
            --out;  // the separator after the last component
            while (out > top && out[-1] != '\\') --out;
        } else if (length != 0 && !dot) {
            if (!dotDot)
                while (length > 0 && (start[length - 1] == '.' || start[length - 1] == ' ')) --length;
            for (size_t i = 0; i < length; ++i) *out++ = start[i];
            *out++ = '\\';
        }
        if (!more) break;
        ++in;
    }
    if (out > top) --out;  // no separator after the last component
    *out = 0;
}

// Copies text into out (capacity bytes); false when it does not fit.
bool CopyText(const char* text, char* out, size_t capacity) {
    size_t n = TextLength(text);
    if (n >= capacity) return false;
    CopyBytes(out, text, n + 1);
    return true;
}

// False only when DOS says the drive of path has too little room for a new
// DOSROM of romSize bytes beside the one there now, which stays until the
// request is stored.
bool RoomFor(const TextString& path, uint32_t romSize) {
    uint8_t drive = 0;
    if (path.Length() >= 2 && path.At(2) == ':') {
        const char letter = UpperAscii(path.At(1));
        if (letter < 'A' || letter > 'Z') return true;
        drive = (uint8_t)(letter - 'A' + 1);
    }
    uint32_t freeBytes;
    if (!DosFreeSpace(drive, &freeBytes)) return true;
    return romSize <= freeBytes;
}


bool WriteAll(DosHandle file, const void* bytes, uint16_t count) { return DosWrite(file, bytes, count) == count; }

// Reads count bytes, asking again after a short read; the count delivered,
// short only at the end of the file or on a read error.
uint16_t ReadAll(DosHandle file, FarAddress bytes, uint16_t count) {
    uint16_t got = 0;
    while (got < count) {
        const int32_t n = DosReadFar(file, bytes + got, (uint16_t)(count - got));
        if (n <= 0) break;
        got = (uint16_t)(got + n);
    }
    return got;
}

// The verified new copy becomes DOSROM; the earlier DOSROM first moves to a
// free temporary name, whose name is left in earlier. On failure the new
// copy is removed and the earlier DOSROM is given its name back; earlier is
// then empty, unless DOS refused that too and the earlier DOSROM stays there.
DosRomResult PutInPlace(const TextString& path, const TextString& newName, bool hadEarlier, TextString* earlier) {
    bool aside = false;
    for (uint8_t n = 0; hadEarlier && n < kTemporaryNames && !aside; ++n) {
        *earlier = DosRomTemporaryName(path, DosRomEarlier, n);
        aside = !earlier->IsEmpty() && DosRename(path.Text(), earlier->Text());
    }
    if (hadEarlier && !aside) {
        *earlier = TextString();
        (void)DosDelete(newName.Text());
        return DosRomCannotReplace;
    }
    if (DosRename(newName.Text(), path.Text())) return DosRomWritten;
    (void)DosDelete(newName.Text());
    if (aside && DosRename(earlier->Text(), path.Text())) *earlier = TextString();
    return DosRomCannotReplace;
}

// What the recovery finds in a file beside DOSROM.
enum Leftover : uint8_t {
    LeftoverForeign,  // not recognised, or not readable
    LeftoverEmpty,
    LeftoverPart,     // holds a Place_Offset record, but does not end in a trailer
    LeftoverStaged,   // ends in a package trailer
};
Leftover Recognise(const TextString& name) {
    DosFile file(DosOpenRead(name.Text()));
    if (!file.IsOpen()) return LeftoverForeign;
    const uint32_t size = DosSeek(file.Handle(), 0, SeekEnd);
    if (size == 0) return LeftoverEmpty;
    if (size == kDosSeekFailed) return LeftoverForeign;
    PackageTrailer trailer;
    if (CheckPackageTrailer(file.Handle(), size, &trailer) == PackageSound) return LeftoverStaged;
    Place_Offset record;
    return FindPlaceOffset(file.Handle(), &record) ? LeftoverPart : LeftoverForeign;
}

}  // namespace

TextString DosRomTemporaryName(const TextString& dosRomPath, DosRomTemporary kind, uint8_t n) {
    const char* letters = kind == DosRomNewCopy ? "NEW" : "OLD";
    const char extension[] = {'.', letters[0], letters[1], n == 0 ? letters[2] : (char)('0' + n), 0};
    return dosRomPath + extension;
}

namespace {

// The temporary names a directory search found beside DOSROM: bit n for the
// new copy's name n, bit kTemporaryNames + n for the earlier DOSROM's.
struct TemporariesFound {
    uint32_t bits = 0;
    static uint32_t Bit(DosRomTemporary kind, uint8_t n) {
        return 1ul << (kind == DosRomNewCopy ? n : kTemporaryNames + n);
    }
};

void NoteTemporary(const char* name, void* context) {
    TemporariesFound& found = *static_cast<TemporariesFound*>(context);
    for (uint8_t k = 0; k < 2; ++k) {
        const DosRomTemporary kind = k == 0 ? DosRomNewCopy : DosRomEarlier;
        for (uint8_t n = 0; n < kTemporaryNames; ++n)
            if (SameTextFolded(name, DosRomTemporaryName(TextString(kDosRomName), kind, n).Text()))
                found.bits |= TemporariesFound::Bit(kind, n);
    }
}

}  // namespace

DosRomRecovery RecoverDosRom(const TextString& dosRomPath, const TextString& packFilePath) {
    DosRomRecovery done;
    if (dosRomPath.IsEmpty()) return done;
    // One search of DOSROM's directory finds the files under temporary
    // names, where an attribute query of each name would cost a DOS call of
    // its own. What it found holds through the recovery, which alone
    // renames or removes them.
    TemporariesFound found;
    const TextString pattern = dosRomPath + ".*";
    if (pattern.IsEmpty() || !DosFindFiles(pattern.Text(), NoteTemporary, &found)) found.bits = 0;
    // A leftover under temporary name n of kind: a file, and not the package.
    auto leftover = [&](DosRomTemporary kind, uint8_t n, TextString* name) {
        if (!(found.bits & TemporariesFound::Bit(kind, n))) return false;
        *name = DosRomTemporaryName(dosRomPath, kind, n);
        return !name->IsEmpty() && !SameFile(packFilePath, *name);
    };
    TextString name;
    // A new copy was never put in place, so no request describes it.
    for (uint8_t n = 0; n < kTemporaryNames; ++n)
        if (leftover(DosRomNewCopy, n, &name) && Recognise(name) != LeftoverForeign && DosDelete(name.Text()))
            done.newRemoved |= (uint16_t)(1u << n);
    // No DOSROM: the earlier one was set aside and not put back. The writer
    // takes the first free name, so the last one taken is the latest.
    uint16_t attributes = 0;
    if (!DosGetAttributes(dosRomPath.Text(), &attributes)) {
        for (int8_t n = kTemporaryNames - 1; n >= 0 && done.putBack < 0; --n)
            if (leftover(DosRomEarlier, (uint8_t)n, &name) && DosRename(name.Text(), dosRomPath.Text()))
                done.putBack = n;
        if (done.putBack < 0) return done;
    }
    // Earlier DOSROMs beside a staged DOSROM are older than it, and a
    // request stored for it describes it: it stays, and they go. DOSROM is
    // read only when there is one to judge.
    int8_t staged = -1;  // DOSROM ends in a package trailer: -1 not yet asked, 0 no, 1 yes
    for (uint8_t n = 0; n < kTemporaryNames; ++n) {
        if (n == done.putBack || !leftover(DosRomEarlier, n, &name)) continue;
        if (staged < 0) staged = Recognise(dosRomPath) == LeftoverStaged ? 1 : 0;
        if (staged == 1 && Recognise(name) == LeftoverStaged && DosDelete(name.Text()))
            done.earlierRemoved |= (uint16_t)(1u << n);
    }
    return done;
}

const PackageTrailer& TrailerTemplate() { return kTrailerTemplate; }

bool SameFile(const TextString& a, const TextString& b) {
    char formA[128];
    char formB[128];
    if (!DosTrueName(a.Text(), formA) || !DosTrueName(b.Text(), formB)) {
        if (!CopyText(a.Text(), formA, sizeof formA) || !CopyText(b.Text(), formB, sizeof formB))
            return SameTextFolded(a.Text(), b.Text());
    }
    ResolveInPlace(formA);
    ResolveInPlace(formB);
    return SameTextFolded(formA, formB);
}

bool FindPlaceOffset(DosHandle file, Place_Offset* record) {
    const uint8_t* signature = OwnPlaceOffset().Signature;
    PackageReader reader(file);
    reader.Seek(0);
    while (reader.SkipTo(signature[0])) {
        const uint8_t* candidate = reader.Peek(sizeof(Place_Offset));
        if (!candidate) return false;  // fewer than 24 bytes left: no whole record
        if (CompareBytes(candidate, signature, sizeof(Place_Offset::Signature)) == 0) {
            CopyBytes(record, candidate, sizeof(Place_Offset));
            return true;
        }
        reader.Advance(sizeof(Place_Offset));
    }
    return false;
}

TextString DosRomPathFor(const TextString& packFilePath) {
    // The characters before the last "\" or "/", which DOS takes alike
    // (BeforeLast, without its search texts), then "\DOSROM", with every
    // "/" read as "\": the path the request carries names directories with
    // "\" only. A result of another length means a string could not get
    // its buffer: no path then.
    int16_t before = 0;
    const char* text = packFilePath.Text();
    for (int16_t i = 0; i < packFilePath.Length(); ++i)
        if (IsSeparator(text[i])) before = i;
    TextString path = TextString(text, before) + "\\" + kDosRomName;
    if (path.Length() != before + 1 + (int16_t)(sizeof(kDosRomName) - 1)) return TextString();
    for (int16_t pos = 1; pos <= before; ++pos)
        if (path.At(pos) == '/') path.At(pos) = '\\';
    return path;
}

DosRomWriter::DosRomWriter(DosHandle package, uint32_t packageSize, const TextString& packFilePath,
                           const TextString& dosRomPath, bool useRomFile, ProgressLine* progress)
    : package(package), packageSize(packageSize), useRomFile(useRomFile), packFilePath(packFilePath),
      dosRomPath(dosRomPath), hadEarlier(false), writtenCrc(0), hidden(false), progress(progress ? progress : &hidden) {
    CopyBytes(&header, &OwnPlaceOffset(), sizeof(header));
    CopyBytes(&trailer, &TrailerTemplate(), sizeof(trailer));
}

void DosRomWriter::Discard() {
    (void)rom.Close();
    if (!newName.IsEmpty() && !DosDelete(newName.Text())) notRemoved = newName;
    newName = TextString();
    chunk = FarBuffer();
}

DosRomResult DosRomWriter::Prepare(const Place_Offset* record) {
    path = TextString(dosRomPath);
    if (path.IsEmpty()) return DosRomNoMemory;
    if (SameFile(packFilePath, path)) return DosRomSameFile;

    if (useRomFile) {
        // A DOS file holds at most 4 GiB - 1 bytes, and so does every size here.
        if (packageSize > kMaxDosRomSize - kRomFileWrapping) return DosRomTooLarge;
        header.Offset = kRomFileImageOffset;
        trailer.Offset = kRomFileImageOffset;
        trailer.CheckSum = PackageTrailerChecksum(trailer);
    } else if (record) {
        CopyBytes(&header, record, sizeof(header));
    } else if (!FindPlaceOffset(package, &header)) {
        return DosRomNoPlaceOffset;
    }
    // The earlier DOSROM: a directory of that name cannot be replaced, and
    // a read-only file is refused here because DOSes differ in whether they
    // rename one.
    uint16_t attributes = 0;
    hadEarlier = DosGetAttributes(path.Text(), &attributes);
    if (hadEarlier && (attributes & (kAttributeDirectory | kAttributeVolume))) return DosRomCannotCreate;
    if (hadEarlier && (attributes & kAttributeReadOnly)) return DosRomReadOnly;
    if (!RoomFor(path, RomSize())) return DosRomNoSpace;

    chunk = FarBuffer::Take(kCopyChunkSize, kMinCopyChunkSize);
    if (chunk.IsEmpty()) return DosRomNoMemory;
    // The first free temporary name: a name that is taken is never truncated.
    for (uint8_t n = 0; n < kTemporaryNames && !rom.IsOpen(); ++n) {
        newName = DosRomTemporaryName(path, DosRomNewCopy, n);
        if (!newName.IsEmpty()) rom = DosFile(DosCreateNew(newName.Text()));
    }
    if (!rom.IsOpen()) {
        newName = TextString();
        chunk = FarBuffer();
        return DosRomCannotCreate;
    }
    return DosRomStepOk;
}

uint16_t DosRomWriter::ChunkOf(uint32_t remaining) const {
    return remaining < chunk.Size() ? (uint16_t)remaining : chunk.Size();
}

uint32_t DosRomWriter::RomSize() const { return useRomFile ? packageSize + kRomFileWrapping : packageSize; }

DosRomResult DosRomWriter::Copy(PackageScan* scan) {
    Crc32 crc;
    DosRomResult result = DosRomStepOk;
    if (useRomFile) {
        if (WriteAll(rom.Handle(), &header, sizeof(header)))
            crc.Add(&header, sizeof(header));
        else
            result = DosRomWriteFailed;
    }
    bool readable = DosSeek(package, 0, SeekSet) == 0;
    if (!readable && result == DosRomStepOk) result = DosRomReadFailed;
    const FarAddress bytes = chunk.Address();
    progress->Start("Copying", packageSize);
    // After a failure the new copy is written no more, but the scan reads
    // on to the end (or to a read error, which ends it like the end of the
    // file): its verdict is the same as if it had read the package alone.
    for (uint32_t done = 0; readable && done < packageSize && (result == DosRomStepOk || scan);) {
        if (result == DosRomStepOk && DosBreakRequested()) result = DosRomInterrupted;
        const uint16_t count = ChunkOf(packageSize - done);
        const uint16_t ignored = DosIgnoredErrorCount();
        const uint16_t got = ReadAll(package, bytes, count);
        // The read-back checks what was written against these bytes, so it
        // cannot see a package read that DOS reported done after a disk
        // error the critical-error handler ignored, nor can the scan: such
        // a read ends the copy and the scan.
        if (DosIgnoredErrorCount() != ignored) {
            result = DosRomReadIgnored;
            break;
        }
        if (got != count && result == DosRomStepOk) result = DosRomReadFailed;
        if (scan) scan->Scan(bytes, got);
        if (got != count) break;
        if (result == DosRomStepOk) {
            if (DosWriteFar(rom.Handle(), bytes, count) == count)
                crc.AddFar(bytes, count);
            else
                result = DosRomWriteFailed;
        }
        done += count;
        progress->Update(done);
    }
    if (result == DosRomStepOk && useRomFile) {
        if (WriteAll(rom.Handle(), &trailer, sizeof(trailer)))
            crc.Add(&trailer, sizeof(trailer));
        else
            result = DosRomWriteFailed;
    }
    writtenCrc = crc.Value();
    // A break noted meanwhile ends the run as a break, whatever else failed.
    if (result != DosRomStepOk && DosBreakRequested()) result = DosRomInterrupted;
    if (result != DosRomStepOk) Discard();
    return result;
}

bool DosRomWriter::Verify() {
    DosFile copy(DosOpenRead(newName.Text()));
    if (!copy.IsOpen()) return false;
    const uint32_t size = RomSize();
    bool same = DosSeek(copy.Handle(), 0, SeekEnd) == size && DosSeek(copy.Handle(), 0, SeekSet) == 0;
    Crc32 crc;
    const FarAddress bytes = chunk.Address();
    progress->Start("Verifying", size);
    for (uint32_t done = 0; same && done < size;) {
        uint16_t count = ChunkOf(size - done);
        same = !DosBreakRequested() && DosReadFar(copy.Handle(), bytes, count) == count;
        crc.AddFar(bytes, count);
        done += count;
        progress->Update(done);
    }
    (void)copy.Close();
    same = same && crc.Value() == writtenCrc;
    if (same) progress->Verified();
    return same;
}

DosRomResult DosRomWriter::Finish(StagedDosRom* staged) {
    DosRomResult result = rom.Close() ? DosRomWritten : DosRomWriteFailed;
    if (result == DosRomWritten && !Verify()) result = DosRomVerifyFailed;
    // A break during the copy or the read-back stops the run here, before
    // anything is put in place.
    if (DosBreakRequested()) result = DosRomInterrupted;
    chunk = FarBuffer();  // given back before the renames and the request
    staged->earlier = TextString();
    if (result == DosRomWritten)
        result = PutInPlace(path, newName, hadEarlier, &staged->earlier);
    else
        Discard();
    // PutInPlace has renamed the new copy, or removed it.
    newName = TextString();
    if (result == DosRomWritten) {
        staged->path = static_cast<TextString&&>(path);
        staged->imageOffset = header.Offset;
    }
    return result;
}

bool DropEarlierDosRom(const StagedDosRom& staged) {
    return staged.earlier.IsEmpty() || DosDelete(staged.earlier.Text());
}

DosRomPutBack PutBackEarlierDosRom(const StagedDosRom& staged) {
    if (!DosDelete(staged.path.Text())) return DosRomNewNotRemoved;
    if (staged.earlier.IsEmpty()) return DosRomNewRemoved;
    return DosRename(staged.earlier.Text(), staged.path.Text()) ? DosRomEarlierPutBack : DosRomEarlierNotPutBack;
}

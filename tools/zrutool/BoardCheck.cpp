/*
 * Answers two questions on the host with the core's own code: which identification record a BIOS
 * area yields, and whether a package is whole and suits that record. A source is first turned into
 * a 128 KiB area, FindRunningFirmware runs FirmwareInfo over it, and CheckPackageFor hands the
 * resulting minimum version and model name to PackageScan. FindRunningFirmware and
 * CheckPackageSoundness share the one SimMachine and reset it before and after use, so neither may
 * run while the other is at work.
 */
#include "tools/zrutool/BoardCheck.h"

#include <algorithm>
#include <stdlib.h>

#include <cstdio>

#include "firmware/FirmwareInfo.h"
#include "lib/TextString.h"
#include "platform/PlatformIo.h"
#include "platform/sim/SimMachine.h"
#include "seam/DosServices.h"
#include "seam/FarMemory.h"
#include "tools/common/InspectParts.h"

namespace zru {

namespace {

std::string Str(const TextString& text) { return text.IsEmpty() ? "" : std::string(text.Text(), (size_t)text.Length()); }

// The largest piece PackageScan takes at once (a 16-bit count).
constexpr size_t kScanPiece = 0x8000;

}  // namespace

// Lines up the two ends: a 64 KiB image fills 0xF0000-0xFFFFF and leaves the lower 0x10000 bytes
// at 0xFF, and an empty image leaves the whole area at 0xFF.
Bytes BiosAreaOfImage(ByteView image) {
    Bytes area(kBiosAreaSize, 0xFF);
    const size_t take = std::min<size_t>(image.size(), kBiosAreaSize);
    std::copy(image.end() - (ptrdiff_t)take, image.end(), area.end() - (ptrdiff_t)take);
    return area;
}

Bytes BiosAreaOfRecord(ByteView record) {
    Bytes area(kBiosAreaSize, 0xFF);
    // 0xF5000 - 0xE0000 = 0x15000, which leaves 0xB000 bytes of room; the copy below is cut to
    // that, so a longer input cannot run past the end of the area.
    const size_t at = kLoneRecordAddress - kBiosAreaBase;
    std::copy(record.begin(), record.begin() + (ptrdiff_t)std::min(record.size(), area.size() - at),
              area.begin() + (ptrdiff_t)at);
    return area;
}

std::string RunningFirmware::MinimumText() const {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02u", minMajor, minMinor);
    return text;
}

std::optional<RunningFirmware> FindRunningFirmware(const Bytes& area) {
    // The program's own search, on a simulated PC whose BIOS area is the
    // file's; the machine is left fresh for whoever comes next.
    SimMachine& m = SimMachine::Get();
    m.Reset();
    m.LoadBlob(kBiosAreaBase, area);
    std::optional<RunningFirmware> found;
    {
        // This scope ends before the Reset below, so info and io are gone by the time the machine
        // is cleared; whatever is wanted from info has to be copied into f in here.
        const PlatformIo io;
        FirmwareInfo info(io);
        if (info.supported) {
            RunningFirmware f;
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&info.record);
            f.record.assign(bytes, bytes + kRecordSize);
            const std::vector<size_t> at = FindAll(area, kBiosIdSignature);
            // FirmwareInfo's copy of the record is looked up again in the area to learn its
            // address. The bound is tested first so the comparison stays inside the area; address
            // keeps its 0 when nothing matches.
            for (size_t a : at)
                if (a + kRecordSize <= area.size() && std::equal(f.record.begin(), f.record.end(), area.begin() + a)) {
                    f.address = kBiosAreaBase + (uint32_t)a;
                    break;
                }
            f.modelName = Str(info.modelName);
            f.modelNameNoDots = Str(info.modelNameNoDots);
            f.versionText = Str(info.versionText);
            f.dateText = Str(info.dateText);
            f.minMajor = info.CurBIOSMinMajor;
            f.minMinor = info.CurBIOSMinMinor;
            found = std::move(f);
        }
    }
    m.Reset();
    return found;
}

std::vector<size_t> ValidRecordsAt(ByteView data) {
    std::vector<size_t> valid;
    // The length test must come before the checksum: a signature near the end of the data may have
    // fewer than 64 bytes left to sum.
    for (size_t at : FindAll(data, kBiosIdSignature))
        if (at + kRecordSize <= data.size() && RecordChecksumOk(&data[at], (int16_t)kRecordSize)) valid.push_back(at);
    return valid;
}

PackageIdentity IdentifyPackage(ByteView package) {
    PackageIdentity id;
    const std::optional<MzLength> mz = ReadMzLength(package);
    // Without an MZ length, or with one larger than the file, the search starts at 0 and covers
    // the whole package.
    const size_t from = mz && mz->length <= package.size() ? mz->length : 0;
    // There is no break, so each later record overwrites the fields of the one before and the last
    // one stands. The checksum is not consulted here, unlike in ValidRecordsAt.
    for (size_t at : FindAll(package, kBiosIdSignature))
        if (at >= from && at + kRecordSize <= package.size()) {
            const BiosIdRecord r = DecodeRecord(&package[at]);
            id.modelName = FieldText(reinterpret_cast<const uint8_t*>(r.ModelName), kModelNameSize);
            const std::string version = VersionText(r);
            id.versionText = Printable(reinterpret_cast<const uint8_t*>(version.data()), version.size());
            id.dateText = DateText(r);
        }
    return id;
}

namespace {

// The empty text for PackageSound ends up as the finding's message, where VerdictText takes it to
// mean there is nothing to add. A value without a case gets the general wording at the end.
const char* SoundnessText(PackageIntegrity result) {
    switch (result) {
        case PackageSound:
            return "";
        case PackageUnreadable:
            return "it cannot be read";
        case PackageNoTrailer:
            return "it does not end in its trailer (cut short, or bytes appended)";
        case PackageTrailerDamaged:
            return "its trailer's version, size or checksum is wrong";
        case PackageNoPlaceOffset:
            return "it holds no Place_Offset record";
        case PackageOffsetMismatch:
            return "its trailer gives another image offset than its Place_Offset record";
        case PackageNoImage:
            return "it holds no firmware image";
        case PackageOffsetNotLayout:
            return "its image offset is not where the image follows the program and its marker";
        case PackageMarkerDamaged:
            return "the marker in front of its image is damaged";
        case PackageImageEndsInTrailer:
            return "its image ends in a trailer (a trailer twice, or a package packed as the image)";
    }
    return "it is damaged";
}

}  // namespace

PackageSoundness CheckPackageSoundness(const std::filesystem::path& package, uint64_t size) {
    namespace fs = std::filesystem;
    // The size is handed on as 32 bits below, so a larger one is refused here before the cast
    // could cut it.
    if (size > 0xFFFFFFFFu) return {PackageUnreadable, SoundnessText(PackageUnreadable)};
    // Drive C: is a scratch directory holding PKG.EXE, a link to the file:
    // its own name may be none DOS can give.
    std::string pattern = (fs::temp_directory_path() / "zrutool-check-XXXXXX").string();
    // mkdtemp writes the final name over the XXXXXX in place, so it needs a writable buffer with
    // its own terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return {PackageUnreadable, SoundnessText(PackageUnreadable)};
    const fs::path dir(name.data());
    std::error_code ec;
    // The target is made absolute because a relative link would be resolved from the scratch
    // directory, not from the caller's.
    fs::create_symlink(fs::absolute(package), dir / "PKG.EXE", ec);
    // Stays as it is when the link cannot be made or the open fails, so both are reported as a
    // package that cannot be read.
    PackageIntegrity result = PackageUnreadable;
    if (!ec) {
        SimMachine& m = SimMachine::Get();
        m.Reset();
        m.MapDrive('C', dir);
        const DosHandle handle = DosOpenRead("C:\\PKG.EXE");
        if (handle != kNoHandle) {
            Place_Offset record;
            result = CheckPackageIntegrity(handle, (uint32_t)size, &record);
            (void)DosClose(handle);
        }
        m.Reset();
    }
    // remove_all deletes the link itself and does not follow it, so the package stays. An error
    // here is dropped and leaves the result as it was.
    fs::remove_all(dir, ec);
    return {result, SoundnessText(result)};
}

PackageCheckResult CheckPackageFor(ByteView package, const RunningFirmware& board) {
    PackageScan scan((uint16_t)board.minMajor, (uint16_t)board.minMinor, TextString(board.modelNameNoDots.c_str()));
    // One scan object gets the pieces in file order, and Result is asked for after the last:
    // 0x12345 bytes go in as 0x8000, 0x8000 and 0x2345.
    for (size_t at = 0; at < package.size(); at += kScanPiece) {
        const size_t count = std::min(kScanPiece, package.size() - at);
        scan.Scan(FarAddressOf(package.data() + at), (uint16_t)count);
    }
    return scan.Result();
}

// These words are also keys: CheckCommand.cpp compares them as literals to choose its text, list
// the packages that fit and set the exit code, so a change here must be made there too.
const char* VerdictName(PackageCheckResult result) {
    switch (result) {
        case PackageOk:
            return "fits";
        case PackageTooOld:
            return "too-old";
        case PackageWrongModel:
            return "another-model";
    }
    return "?";
}

// An unlisted value gives the same empty text as PackageOk, so an empty message alone does not
// mean that the package fits.
const char* VerdictMessage(PackageCheckResult result) {
    switch (result) {
        case PackageOk:
            return "";
        case PackageTooOld:
            return "The version of BIOS does not support this function!!";
        case PackageWrongModel:
            return "The BIOS file does not support this model!!";
    }
    return "";
}

}  // namespace zru

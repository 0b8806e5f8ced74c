// The board check from the host: the running firmware's identification
// record found in a BIOS area (0xE0000-0xFFFFF) as the program finds it,
// and the program's verdict on a package for that board, both by the core's
// own code (FirmwareInfo on the simulated PC, PackageScan over the
// package's bytes). zrutool check and zrutool record --extract use it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/PackageCheck.h"
#include "app/PackageIntegrity.h"
#include "tools/common/Layouts.h"

namespace zru {

constexpr uint32_t kBiosAreaBase = 0xE0000;
constexpr uint32_t kBiosAreaSize = 0x20000;
// Where a lone record is put in the BIOS area (setzru-sim --record too).
constexpr uint32_t kLoneRecordAddress = 0xF5000;

// The BIOS area a file gives: a dump is the area itself; a firmware image
// is mapped with its last byte at 0xFFFFF, so its last 128 KiB are the area
// (a shorter image ends there, the bus reads 0xFF below it).
Bytes BiosAreaOfImage(ByteView image);
// The area of a board that holds only this record, at kLoneRecordAddress.
Bytes BiosAreaOfRecord(ByteView record);

// What FirmwareInfo makes of the running record.
struct RunningFirmware {
    uint32_t address = 0;        // where the record lies
    Bytes record;                // its 64 bytes
    std::string modelName;       // blanks and tabs trimmed
    std::string modelNameNoDots; // what the package check compares
    std::string versionText;     // T1.07B
    std::string dateText;        // 2021/06/09
    unsigned minMajor = 0, minMinor = 0;
    std::string MinimumText() const;  // "1.05"
};

// The running record of the area (kBiosAreaSize bytes at 0xE0000): the
// first "$CN1368$" whose 64 bytes sum to zero. nullopt: the program says
// "This utility is not for this platform!".
std::optional<RunningFirmware> FindRunningFirmware(const Bytes& area);

// Every valid record of a file, in file order, with its position: what a
// failed search names as records that lie elsewhere.
std::vector<size_t> ValidRecordsAt(ByteView data);

// What a package's image says of itself: its last record after the
// program part (the one the check goes by among records of one model).
// Empty texts when it holds none.
struct PackageIdentity {
    std::string modelName, versionText, dateText;
};
PackageIdentity IdentifyPackage(ByteView package);

// The program's own check that the package is whole (the trailer, the
// Place_Offset record, the offsets, the marker, the image's end), run on
// the simulated PC over the file, which it reaches through a link in a
// scratch directory. The text: what the program's refusal says, or empty
// for PackageSound.
struct PackageSoundness {
    PackageIntegrity result = PackageSound;
    std::string text;
};
PackageSoundness CheckPackageSoundness(const std::filesystem::path& package, uint64_t size);

// The program's verdict on a package (its whole bytes) for the board.
PackageCheckResult CheckPackageFor(ByteView package, const RunningFirmware& board);

// The words of the verdicts: "fits", "another-model", "too-old", and the
// program's message for a refusal (empty for PackageOk).
const char* VerdictName(PackageCheckResult result);
const char* VerdictMessage(PackageCheckResult result);
constexpr const char* kNotThisPlatformMessage = "This utility is not for this platform!";

}  // namespace zru

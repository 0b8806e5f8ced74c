// A raw hard-disk image with one FAT partition, as FreeDOS boots it: an
// MBR whose one primary partition is active and starts at LBA 2048, with
// CHS fields of a 16-head, 63-sector geometry (the kernel distrusts a
// partition whose CHS and LBA disagree), formatted by mkfs.fat, optionally
// with MBR code and a volume boot sector that keeps the BPB mkfs.fat wrote;
// files are put on it and read back with mtools. The programs run from
// PATH with argument vectors, never through a shell. zrutool medium and the
// FreeDOS test bed make their disks here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/common/Layouts.h"

namespace zru {

constexpr uint32_t kDiskSector = 512;
constexpr uint32_t kPartitionLba = 2048;  // 1 MiB into the disk
// The MBR code of Debian's syslinux-common: loads the active partition's
// boot sector.
constexpr const char* kSyslinuxMbr = "/usr/lib/syslinux/mbr/mbr.bin";

// Runs a program found in PATH (or /usr/sbin, /sbin) with these arguments,
// standard input from /dev/null, mtools without its checks and questions;
// returns what it printed on standard output and error. ToolError
// (kExitUnusable) with that text when it cannot be started or fails.
std::string RunProgram(const std::vector<std::string>& argv);
// Whether RunProgram can find the program.
bool ProgramAvailable(const std::string& name);

struct FatDiskLayout {
    uint32_t partitionSectors = 0;
    int fatBits = 16;  // 12 or 16
    Bytes mbrCode;     // at most 440 bytes, or empty: no code
    Bytes bootSector;  // one sector, or empty: mkfs.fat's own
    std::string label; // volume label, or empty
};

// Makes image (created or truncated) as the layout says. The partition type
// is 0x01 for FAT12, 0x04 for FAT16 below 32 MiB, 0x06 above. ToolError on
// failure.
void MakeFatDisk(const std::filesystem::path& image, const FatDiskLayout& layout);

// The partition as mtools names it (IMAGE@@1M).
std::string PartitionOf(const std::filesystem::path& image);

// Copies a host file onto the partition as dosPath ("TOOLS/PKG.EXE");
// the directory must exist. An existing file is overwritten.
void CopyOnto(const std::filesystem::path& image, const std::filesystem::path& file, const std::string& dosPath);
// Makes a directory on the partition.
void MakeDirectoryOn(const std::filesystem::path& image, const std::string& dosPath);

// The partition's bytes per cluster and free bytes (whole clusters).
uint32_t ClusterBytes(const std::filesystem::path& image);
uint64_t FreeBytes(const std::filesystem::path& image);

// Overwrites bytes of a file in place, and reads them; ToolError on failure.
void PatchFile(const std::filesystem::path& path, uint64_t offset, const uint8_t* data, size_t size);
Bytes ReadFileAt(const std::filesystem::path& path, uint64_t offset, size_t size);

}  // namespace zru

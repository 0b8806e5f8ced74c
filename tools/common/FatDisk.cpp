/*
 * Builds and inspects a partitioned FAT disk image by mixing direct byte writes with runs of
 * external programs. MakeFatDisk lays down the empty image and its MBR, lets mkfs.fat format the
 * partition, and only then merges in a caller's boot sector. The mtools helpers address the
 * partition through PartitionOf and need an image that is already formatted. They and mkfs.fat go
 * through RunProgram, while PatchFile and ReadFileAt work on the raw file. No state is kept
 * between calls except the image itself, and failures surface as ToolError.
 */
#include "tools/common/FatDisk.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "tools/common/FileIo.h"

namespace zru {

namespace fs = std::filesystem;

namespace {

// A name with a slash is tested as given and never searched for. Otherwise the first executable
// match wins, with the sbin directories tried last, so an entry in PATH takes precedence over
// them.
std::optional<fs::path> FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), X_OK) == 0) return fs::path(name);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::stringstream dirs(std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH element, as in "/bin::/usr/bin", means the current directory.
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// CHS of an LBA on a disk of 16 heads and 63 sectors a track, as the MBR
// stores it; cylinders beyond 1023 are given as 1023/15/63.
void PutChs(uint8_t* at, uint32_t lba) {
    // LBA 2048 gives cylinder 2, head 0, sector 33, since sectors count from 1; the stored bytes
    // are 00 21 02.
    uint32_t cylinder = lba / (16 * 63), head = lba / 63 % 16, sector = lba % 63 + 1;
    if (cylinder > 1023) cylinder = 1023, head = 15, sector = 63;
    at[0] = (uint8_t)head;
    // Bits 8 and 9 of the cylinder share this byte with the six-bit sector; the low eight bits
    // follow in the next one.
    at[1] = (uint8_t)((cylinder >> 2 & 0xC0) | sector);
    at[2] = (uint8_t)cylinder;
}

// Least significant byte first whatever the host's byte order: 2048 is stored as 00 08 00 00.
void PutLe32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = (uint8_t)(v >> (8 * i));
}

}  // namespace

bool ProgramAvailable(const std::string& name) { return FindProgram(name).has_value(); }

std::string RunProgram(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    // The lookup happens before the fork, so a missing program gets its own message instead of a
    // bare exit status. An empty argv throws std::out_of_range here.
    const std::optional<fs::path> program = FindProgram(argv.at(0));
    if (!program) throw ToolError("cannot run " + argv[0] + ": it is not installed", kExitUnusable);
    int out[2];
    if (pipe(out) != 0) throw ToolError("cannot run " + argv[0] + ": " + std::strerror(errno), kExitUnusable);
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        throw ToolError("cannot run " + argv[0] + ": " + std::strerror(errno), kExitUnusable);
    }
    // In the child, both output streams share one pipe, so error text stays with the normal
    // output. The environment changes below do not reach the parent.
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        // mtools: no geometry checks on the partition's BPB, no questions,
        // no user configuration.
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        setenv("MTOOLSRC", "/dev/null", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(program->c_str(), args.data());
        // Reached only if execv failed. _exit skips the parent's exit handlers and buffered output
        // that the fork copied; the parent sees 127 as a failure.
        _exit(127);
    }
    // The parent must drop its own write end, or the read loop would never see end of file.
    close(out[1]);
    std::string text;
    char buffer[4096];
    // The pipe is drained before waitpid: a child with more output than the pipe holds would
    // otherwise block while the parent waited for it.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, (size_t)n);
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit status and counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw ToolError("failed: " + line + "\n" + text, kExitUnusable);
    return text;
}

// Neither creates nor truncates the file, so the bytes around the patch survive. A short write
// counts as failure.
void PatchFile(const fs::path& path, uint64_t offset, const uint8_t* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && pwrite(fd, data, size, (off_t)offset) == (ssize_t)size;
    // Saved now because close may overwrite errno.
    const int error = errno;
    if (fd >= 0 && close(fd) != 0 && ok) throw ToolError("cannot write " + path.string(), kExitUnusable);
    if (!ok) throw ToolError("cannot write " + path.string() + ": " + std::strerror(error), kExitUnusable);
}

// All or nothing: a range that runs past the end of the file throws instead of returning fewer
// bytes.
Bytes ReadFileAt(const fs::path& path, uint64_t offset, size_t size) {
    Bytes b(size);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : pread(fd, b.data(), size, (off_t)offset);
    if (fd >= 0) close(fd);
    if (got != (ssize_t)size) throw ToolError("cannot read " + path.string(), kExitUnusable);
    return b;
}

void MakeFatDisk(const fs::path& image, const FatDiskLayout& layout) {
    // Keeps the code clear of bytes 440 to 445, the disk signature area, and of the partition
    // table at 446.
    if (layout.mbrCode.size() > 440) throw ToolError("MBR code of more than 440 bytes", kExitUnusable);
    if (!layout.bootSector.empty() && layout.bootSector.size() != kDiskSector)
        throw ToolError("a boot sector has 512 bytes", kExitUnusable);
    {
        const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The file grows from empty, so unwritten sectors read as zeros. The sum and product are
        // 64-bit: 65536 partition sectors make (2048 + 65536) * 512 = 34603008 bytes.
        const bool ok = fd >= 0 && ftruncate(fd, (off_t)((uint64_t)kPartitionLba + layout.partitionSectors) *
                                                    kDiskSector) == 0;
        const int error = errno;
        if (fd >= 0) close(fd);
        if (!ok) throw ToolError("cannot create " + image.string() + ": " + std::strerror(error), kExitUnusable);
    }
    uint8_t mbr[kDiskSector] = {};
    std::copy(layout.mbrCode.begin(), layout.mbrCode.end(), mbr);
    uint8_t* entry = mbr + 446;
    entry[0] = 0x80;
    PutChs(entry + 1, kPartitionLba);
    // At 512 bytes a sector, 65536 sectors are exactly 32 MiB, so 65535 still gets 0x04 and 65536
    // gets 0x06.
    entry[4] = layout.fatBits == 12 ? 0x01 : layout.partitionSectors < 65536 ? 0x04 : 0x06;
    // The end field names the last sector inclusively, hence the minus one: with 65536 sectors it
    // is LBA 67583, or 67/0/48.
    PutChs(entry + 5, kPartitionLba + layout.partitionSectors - 1);
    PutLe32(entry + 8, kPartitionLba);
    PutLe32(entry + 12, layout.partitionSectors);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    PatchFile(image, 0, mbr, sizeof mbr);
    // --offset counts sectors and places the file system; -h records the same number in the BPB as
    // hidden sectors, and -g matches the geometry PutChs uses.
    std::vector<std::string> argv = {"mkfs.fat", "-F", std::to_string(layout.fatBits), "--offset",
                                     std::to_string(kPartitionLba), "-h", std::to_string(kPartitionLba), "-g",
                                     "16/63"};
    if (!layout.label.empty()) argv.insert(argv.end(), {"-n", layout.label});
    // mkfs.fat takes the size in blocks of 1024 bytes, so the sector count is halved.
    argv.insert(argv.end(), {image.string(), std::to_string(layout.partitionSectors / 2)});
    RunProgram(argv);
    if (!layout.bootSector.empty()) {
        // The boot code around the BPB mkfs.fat wrote (bytes 3 to 0x3D),
        // and the signature at the end.
        Bytes boot = layout.bootSector;
        // Read back only after mkfs.fat has run, since these fields describe the volume it just
        // made. The caller's jump in bytes 0 to 2 stays, and its code from 0x3E on.
        const Bytes written = ReadFileAt(image, (uint64_t)kPartitionLba * kDiskSector, kDiskSector);
        std::copy(written.begin() + 3, written.begin() + 0x3E, boot.begin() + 3);
        boot[510] = 0x55;
        boot[511] = 0xAA;
        PatchFile(image, (uint64_t)kPartitionLba * kDiskSector, boot.data(), boot.size());
    }
}

std::string PartitionOf(const fs::path& image) {
    // mtools reads what follows "@@" as the partition's offset.
    if (image.string().find("@@") != std::string::npos)
        throw ToolError("mtools cannot reach a disk image whose path holds \"@@\": " + image.string(), kExitUnusable);
    // 1M is kPartitionLba * kDiskSector, 2048 * 512 bytes; the two must change together.
    return image.string() + "@@1M";
}

// "-D o" settles a name clash by overwriting, since with input from /dev/null no question could be
// answered.
void CopyOnto(const fs::path& image, const fs::path& file, const std::string& dosPath) {
    // Absolute: mcopy reads a source that begins with a letter and a colon
    // ("c:PKG.EXE", "::X") as a file of a DOS drive.
    RunProgram({"mcopy", "-D", "o", "-i", PartitionOf(image), fs::absolute(file).string(), "::" + dosPath});
}

void MakeDirectoryOn(const fs::path& image, const std::string& dosPath) {
    RunProgram({"mmd", "-i", PartitionOf(image), "::" + dosPath});
}

uint32_t ClusterBytes(const fs::path& image) {
    const Bytes bpb = ReadFileAt(image, (uint64_t)kPartitionLba * kDiskSector, 32);
    // Bytes per sector is a little-endian word at 11, sectors per cluster a byte at 13: 00 02 04
    // gives 512 * 4 = 2048.
    return (uint32_t)(bpb[11] | bpb[12] << 8) * bpb[13];
}

uint64_t FreeBytes(const fs::path& image) {
    // mdir's last line: "  N bytes free" (digits grouped by blanks).
    const std::string listing = RunProgram({"mdir", "-i", PartitionOf(image), "::"});
    // Searched from the end, because the total stands after the directory entries.
    const size_t at = listing.rfind("bytes free");
    if (at == std::string::npos) throw ToolError("mdir shows no free space:\n" + listing, kExitUnusable);
    const size_t lineStart = listing.rfind('\n', at);
    std::string digits;
    // Starting at the line's own beginning keeps digits of earlier lines out; "33 454 080 bytes
    // free" becomes 33454080.
    for (size_t i = lineStart == std::string::npos ? 0 : lineStart + 1; i < at; ++i)
        if (listing[i] >= '0' && listing[i] <= '9') digits.push_back(listing[i]);
    if (digits.empty()) throw ToolError("mdir shows no free space:\n" + listing, kExitUnusable);
    return std::stoull(digits);
}

}  // namespace zru

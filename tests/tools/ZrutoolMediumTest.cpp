// zrutool medium through its command line: the disk's layout (partition
// table, the boot sector's BPB, the files, read back with mtools) and the
// refusals. The FreeDOS files are stand-ins: the layout does not depend on
// what they hold, and booting the medium is the FreeDOS suite's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/ZrutoolSupport.h"

namespace {

using namespace tooltest;

constexpr const char* kMbrCode = "/usr/lib/syslinux/mbr/mbr.bin";
constexpr size_t kMiB = 1024 * 1024;

Bytes Pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = (uint8_t)(seed + i * 7);
    return b;
}

// A FreeDOS directory of stand-ins, and a package whose image holds the
// record (imageSize bytes of image).
struct MediumInputs {
    ScratchDir dir;
    Bytes kernel = Pattern(3000, 1), shell = Pattern(5000, 2), boot = Pattern(512, 3);

    explicit MediumInputs(const std::string& imageSize = "64K",
                          const fixtures::IdFields& fields = {.major = 1, .minor = 8, .revision = 'A'}) {
        WriteBytes(dir / "FREEDOS/KERNEL.SYS", kernel);
        WriteBytes(dir / "FREEDOS/COMMAND.COM", shell);
        WriteBytes(dir / "FREEDOS/BOOT16.BIN", boot);
        WriteBytes(dir / "EXE.TMP", fixtures::Executable(2000, 600));
        WriteBytes(dir / "REC.TMP", fixtures::IdRecord(fields));
        EXPECT_EQ(Zrutool({"image", "--record", dir / "REC.TMP", "--size", imageSize, "-o", dir / "IMG.TMP"}).exitCode,
                  0);
        RunResult r = Zrutool({"pack", "--exe", dir / "EXE.TMP", "--image", dir / "IMG.TMP", "-o", dir / "PKG.EXE"});
        EXPECT_EQ(r.exitCode, 0) << r.Describe();
        for (const char* tmp : {"EXE.TMP", "REC.TMP", "IMG.TMP"}) fs::remove(dir / tmp);
    }
    std::vector<std::string> Args(const std::vector<std::string>& more) const {
        std::vector<std::string> a = {"medium", "--package", dir / "PKG.EXE", "--freedos", dir / "FREEDOS"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
};

// A file of the medium's partition, through mtools.
Bytes FileOnMedium(const std::string& image, const std::string& dosPath, const std::string& into) {
    fs::remove(into);
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    setenv("MTOOLSRC", "/dev/null", 1);
    RunResult r = Run("/usr/bin/mcopy", {"-n", "-i", image + "@@1M", "::" + dosPath, into});
    EXPECT_EQ(r.exitCode, 0) << dosPath << r.Describe();
    return ReadBytes(into);
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

uint32_t Chs(const Bytes& disk, size_t at) {
    const uint32_t head = disk[at], sector = disk[at + 1] & 0x3F, cylinder = disk[at + 2] | (disk[at + 1] & 0xC0) << 2;
    return (cylinder * 16 + head) * 63 + sector - 1;
}

TEST(ZrutoolMedium, PartitionTableBootSectorAndFiles) {
    MediumInputs in;
    struct SizeCase {
        const char* size;
        uint64_t bytes;
        uint8_t type;
    } sizes[] = {{"16M", 16 * kMiB, 0x04}, {"64M", 64 * kMiB, 0x06}};
    for (const SizeCase& s : sizes) {
        SCOPED_TRACE(s.size);
        const std::string image = in.dir / (std::string("STICK-") + s.size + ".IMG");
        RunResult r = Zrutool(in.Args({"--options", "/c /NR", "--size", s.size, "-o", image}));
        ASSERT_EQ(r.exitCode, 0) << r.Describe();
        const Bytes disk = ReadBytes(image);
        ASSERT_EQ(disk.size(), s.bytes);

        // The MBR: syslinux's code, one active entry at LBA 2048 to the end,
        // CHS of 16 heads and 63 sectors that say the same LBAs, no other.
        const Bytes code = ReadBytes(kMbrCode);
        ASSERT_GE(code.size(), 440u);
        EXPECT_TRUE(std::equal(code.begin(), code.begin() + 440, disk.begin()));
        const size_t e = 446;
        EXPECT_EQ(disk[e], 0x80);
        EXPECT_EQ(disk[e + 4], s.type);
        EXPECT_EQ(Le32(disk, e + 8), 2048u);
        const uint32_t sectors = (uint32_t)(s.bytes / 512 - 2048);
        EXPECT_EQ(Le32(disk, e + 12), sectors);
        EXPECT_EQ(Chs(disk, e + 1), 2048u);
        EXPECT_EQ(Chs(disk, e + 5), 2048u + sectors - 1);
        for (size_t i = e + 16; i < 510; ++i) EXPECT_EQ(disk[i], 0) << "byte " << i << " of the MBR";
        EXPECT_EQ(disk[510], 0x55);
        EXPECT_EQ(disk[511], 0xAA);

        // The boot sector: FreeDOS's code around the BPB mkfs.fat wrote.
        const size_t b = 2048 * 512;
        EXPECT_TRUE(std::equal(in.boot.begin(), in.boot.begin() + 3, disk.begin() + b));
        EXPECT_TRUE(std::equal(in.boot.begin() + 0x3E, in.boot.begin() + 510, disk.begin() + b + 0x3E));
        EXPECT_EQ(disk[b + 510], 0x55);
        EXPECT_EQ(disk[b + 511], 0xAA);
        EXPECT_EQ(disk[b + 11] | disk[b + 12] << 8, 512);       // bytes per sector
        EXPECT_EQ(disk[b + 0x18] | disk[b + 0x19] << 8, 63);    // sectors per track
        EXPECT_EQ(disk[b + 0x1A] | disk[b + 0x1B] << 8, 16);    // heads
        EXPECT_EQ(Le32(disk, b + 0x1C), 2048u);                 // hidden sectors
        EXPECT_EQ(Text(Bytes(disk.begin() + b + 0x36, disk.begin() + b + 0x3E)), "FAT16   ");

        // The files: KERNEL.SYS the root's first entry, as the boot sector
        // loads it.
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        setenv("MTOOLSRC", "/dev/null", 1);
        RunResult dir = tooltest::Run("/usr/bin/mdir", {"-b", "-i", image + "@@1M", "::"});
        ASSERT_EQ(dir.exitCode, 0) << dir.Describe();
        EXPECT_EQ(dir.out.substr(0, dir.out.find('\n')), "::/KERNEL.SYS") << dir.out;
        const std::string into = in.dir / "GOT";
        EXPECT_EQ(FileOnMedium(image, "KERNEL.SYS", into), in.kernel);
        EXPECT_EQ(FileOnMedium(image, "COMMAND.COM", into), in.shell);
        EXPECT_EQ(FileOnMedium(image, "TOOLS/PKG.EXE", into), ReadBytes(in.dir / "PKG.EXE"));

        const std::string config = Text(FileOnMedium(image, "CONFIG.SYS", into));
        EXPECT_NE(config.find("SHELL=C:\\COMMAND.COM /E:512 /P\r\n"), std::string::npos) << config;
        EXPECT_EQ(config.find("DEVICE"), std::string::npos) << "no driver, no memory manager:\n" << config;
        const std::string autoexec = Text(FileOnMedium(image, "AUTOEXEC.BAT", into));
        EXPECT_NE(autoexec.find("\r\nC:\\TOOLS\\PKG.EXE /C /NR\r\nIF ERRORLEVEL 1 GOTO FAILED\r\n"), std::string::npos)
            << autoexec;
        EXPECT_NE(autoexec.find("TYPE C:\\MEDIUM.TXT\r\n"), std::string::npos) << autoexec;
        const std::string shown = Text(FileOnMedium(image, "MEDIUM.TXT", into));
        for (const char* line : {"Board:    DEMO-BOARD\r\n", "Package:  C:\\TOOLS\\PKG.EXE", "Version:  T1.08A of 2021/06/09\r\n",
                                 "Options:  /C /NR\r\n"})
            EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
        const std::string readme = Text(FileOnMedium(image, "README.TXT", into));
        for (const char* words : {"Set Varible Successfully !!", "Do not switch the machine off",
                                  "The BIOS file does not support this model!!", "Set Varible Fail !!"})
            EXPECT_NE(readme.find(words), std::string::npos) << words;
    }
}

TEST(ZrutoolMedium, Refusals) {
    MediumInputs in;
    MediumInputs big("7M");
    const Bytes package = ReadBytes(in.dir / "PKG.EXE");
    WriteBytes(in.dir / "CUT.EXE", Bytes(package.begin(), package.end() - 1));
    WriteBytes(in.dir / "long-package-name.exe", package);
    WriteBytes(in.dir / "PKG.BIN", package);
    fs::create_directories(in.dir / "EMPTYDOS");
    WriteBytes(in.dir / "SHORTBOOT/KERNEL.SYS", in.kernel);
    WriteBytes(in.dir / "SHORTBOOT/COMMAND.COM", in.shell);
    WriteBytes(in.dir / "SHORTBOOT/BOOT16.BIN", Bytes(511, 0));
    const std::string out = in.dir / "STICK.IMG";
    const std::string pkg = in.dir / "PKG.EXE", dos = in.dir / "FREEDOS";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* words;
    } cases[] = {
        {{"medium", "--package", in.dir / "CUT.EXE", "--freedos", dos, "-o", out}, 1, "would not stage"},
        {{"medium", "--package", in.dir / "long-package-name.exe", "--freedos", dos, "-o", out}, 1,
         "is not a DOS 8.3 name"},
        {{"medium", "--package", in.dir / "PKG.BIN", "--freedos", dos, "-o", out}, 1, "does not end in .EXE"},
        {{"medium", "--package", pkg, "--freedos", in.dir / "EMPTYDOS", "-o", out}, 2, "holds no KERNEL.SYS"},
        {{"medium", "--package", pkg, "--freedos", in.dir / "SHORTBOOT", "-o", out}, 1, "a boot sector has 512"},
        {{"medium", "--package", pkg, "--freedos", dos, "--options", "/Q", "-o", out}, 1, "not an option"},
        {{"medium", "--package", pkg, "--freedos", dos, "--options", "/C >NUL", "-o", out}, 1, "not an option"},
        {{"medium", "--package", pkg, "--freedos", dos, "--options", "/C|DEL", "-o", out}, 1, "not an option"},
        {{"medium", "--package", pkg, "--freedos", dos, "--options", "/ROM:NEW.ROM", "-o", out}, 1,
         "carries no other ROM file"},
        {{"medium", "--package", pkg, "--freedos", dos, "--size", "8M", "-o", out}, 2, "at least 16 MiB"},
        {{"medium", "--package", pkg, "--freedos", dos, "--size", "4G", "-o", out}, 2, "needs FAT32"},
        {{"medium", "--package", pkg, "--freedos", dos, "--size", "20000K", "-o", out}, 2, "whole number of MiB"},
        // 7 MiB of image: the package and its two copies do not fit 16 MiB.
        {{"medium", "--package", big.dir / "PKG.EXE", "--freedos", big.dir / "FREEDOS", "--size", "16M", "-o", out},
         1, "its DOSROM copy and the temporary copy beside an earlier DOSROM"},
        {{"medium", "--package", pkg, "--freedos", dos, "-o", pkg}, 2, "is the package"},
    };
    const size_t entries = EntryCount(in.dir.Path());
    for (const Case& c : cases) {
        RunResult r = Zrutool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.words << "\n" << r.Describe();
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.Describe();
        EXPECT_FALSE(fs::exists(out)) << c.words;
        EXPECT_EQ(EntryCount(in.dir.Path()), entries) << c.words << ": a temporary file was left";
    }
    EXPECT_EQ(ReadBytes(pkg), package);

    // Host paths that mtools would read as a DOS drive's ("c:dir/...") are
    // copied as the host files they are.
    fs::create_directories(in.dir / "c:dir");
    fs::copy(in.dir / "PKG.EXE", in.dir / "c:dir/PKG.EXE");
    fs::copy(in.dir / "FREEDOS", in.dir / "a:dos");
    RunResult colon = Zrutool({"medium", "--package", "c:dir/PKG.EXE", "--freedos", "a:dos", "--size", "16M", "-o",
                               "COLON.IMG"},
                              in.dir.Path());
    ASSERT_EQ(colon.exitCode, 0) << colon.Describe();
    EXPECT_EQ(FileOnMedium(in.dir / "COLON.IMG", "TOOLS/PKG.EXE", in.dir / "GOT"), package);
    EXPECT_EQ(FileOnMedium(in.dir / "COLON.IMG", "KERNEL.SYS", in.dir / "GOT"), in.kernel);

    // The 7 MiB package fits 32 MiB; a medium already there is replaced.
    WriteBytes(out, Bytes{'o', 'l', 'd'});
    RunResult r = Zrutool({"medium", "--package", big.dir / "PKG.EXE", "--freedos", big.dir / "FREEDOS", "--size", "32M",
                           "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(fs::file_size(out), 32 * kMiB);
}

}  // namespace

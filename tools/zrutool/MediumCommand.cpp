// zrutool medium: a raw disk image that boots FreeDOS and stages one
// package, for dd onto a USB stick. The disk (tools/common/FatDisk.h): one
// active FAT16 partition at LBA 2048, syslinux's MBR code, FreeDOS's FAT16
// volume boot sector over the BPB mkfs.fat wrote. On it, in this order (the
// boot sector loads KERNEL.SYS from the root directory): KERNEL.SYS and
// COMMAND.COM from the user's FreeDOS directory, CONFIG.SYS (no memory
// manager: the program refuses virtual 8086 mode), MEDIUM.TXT (what the
// medium stages), AUTOEXEC.BAT, README.TXT and TOOLS\<package>.
//
// AUTOEXEC.BAT shows MEDIUM.TXT and runs the package with the options. It
// leaves C:\TOOLS\STAGED.TXT behind before the run and removes it when the
// program fails: a machine that comes back to the medium after a staged
// update (the firmware restarts it after flashing) is not staged and
// flashed again and again; the medium says so and stops.
//
// The disk is made in a temporary file beside the output and put in place
// only when complete; it must leave room for the DOSROM copy and the
// temporary copy the program writes beside an earlier DOSROM on a second
// run.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/zrutool/BoardCheck.h"
#include "tools/zrutool/Commands.h"
#include "tools/common/FatDisk.h"
#include "tools/common/FileIo.h"
#include "tools/common/Inspect.h"
#include "tools/common/InspectReport.h"

namespace zru {

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kMinMediumSize = 16 * kMiB;
// The largest FAT16 partition with clusters of 32 KiB, which DOS reads (a
// larger one needs FAT32, whose FreeDOS boot sector the medium does not
// write).
constexpr uint64_t kMaxMediumSize = 2048 * kMiB;
// DOS passes a program at most 126 characters after its name.
constexpr size_t kMaxCommandTail = 126;

struct MediumOptions {
    std::string package, freedos, output, options;
    uint64_t size = 64 * kMiB;
};

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return text;
}

// A text file for DOS: CR LF line ends.
std::string DosText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The package's name on the medium: its file name, upper-cased, a DOS 8.3
// name ending in .EXE.
std::string PackageName(const std::string& path) {
    const std::string name = Upper(fs::path(path).filename().string());
    if (std::string why = WhyNotDos83(name); !why.empty())
        throw ToolError("the package's name \"" + name + "\" is not a DOS 8.3 name: " + why +
                        "; copy it to a name DOS can run (e.g. SETZRU.EXE)");
    if (fs::path(name).extension() != ".EXE")
        throw ToolError("the package's name \"" + name + "\" does not end in .EXE; DOS runs the package only as a .EXE");
    return name;
}

// The options as they go on the program's command line: words of the
// program's options, so nothing that the batch language would act on (a
// redirection, a pipe, a %).
std::vector<std::string> CheckedOptions(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    std::vector<std::string> known = {"/S", "/NR"};
    for (const FlagName& f : kRequestFlags) known.push_back(f.option);
    for (const std::string& w : words) {
        const std::string upper = Upper(w);
        if (upper.rfind("/ROM:", 0) == 0)
            throw ToolError("--options " + w + ": the medium stages the package itself; it carries no other ROM file");
        bool found = false;
        for (const std::string& k : known) found |= upper == k;
        if (!found) {
            std::string list;
            for (const std::string& k : known) list += (list.empty() ? "" : " ") + k;
            throw ToolError("--options " + w + ": not an option of the program on a medium (" + list + ")");
        }
    }
    // The program takes its options in any case; the medium shows them in
    // upper case as its usage text does.
    for (std::string& w : words) w = Upper(w);
    std::string tail;
    for (const std::string& w : words) tail += " " + w;
    if (tail.size() > kMaxCommandTail)
        throw ToolError("--options: " + std::to_string(tail.size()) + " characters; DOS passes a program at most 126");
    return words;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

fs::path FreeDosFileIn(const std::string& dir, const std::string& name) {
    for (const std::string& candidate : {name, [&] {
             std::string lower = name;
             for (char& c : lower) c = (char)std::tolower((unsigned char)c);
             return lower;
         }()}) {
        const fs::path path = fs::path(dir) / candidate;
        std::error_code ec;
        if (fs::is_regular_file(path, ec)) return path;
    }
    throw ToolError("--freedos " + dir + " holds no " + name +
                        " (the FreeDOS kernel KERNEL.SYS, its shell COMMAND.COM and its FAT16 boot sector BOOT16.BIN)",
                    kExitUnusable);
}

struct Texts {
    std::string config, medium, autoexec, readme;
};

Texts MakeTexts(const std::string& packageName, const PackageIdentity& id, const std::string& banner,
                const std::vector<std::string>& options) {
    const std::string run = "C:\\TOOLS\\" + packageName + (options.empty() ? "" : " " + Joined(options));
    Texts t;
    t.config =
        "SWITCHES=/N\n"
        "FILES=20\n"
        "BUFFERS=20\n"
        "SHELL=C:\\COMMAND.COM /E:512 /P\n";
    t.medium = "\nSetZRU firmware update medium\n\n"
               "  Board:    " +
               id.modelName + "\n" + "  Package:  C:\\TOOLS\\" + packageName + " (" + banner + ")\n" +
               "  Version:  " + id.versionText + " of " + id.dateText + "\n" +
               "  Options:  " + (options.empty() ? "(none)" : Joined(options)) + "\n\n" +
               "Do not switch the machine off until it restarts by itself.\n"
               "C:\\README.TXT says what the messages mean.\n\n";
    t.autoexec = "@ECHO OFF\n"
                 "IF EXIST C:\\TOOLS\\STAGED.TXT GOTO STAGED\n"
                 "TYPE C:\\MEDIUM.TXT\n"
                 "ECHO This medium staged its update on an earlier boot. > C:\\TOOLS\\STAGED.TXT\n" +
                 run +
                 "\n"
                 "IF ERRORLEVEL 1 GOTO FAILED\n"
                 "GOTO END\n"
                 ":FAILED\n"
                 "DEL C:\\TOOLS\\STAGED.TXT\n"
                 "ECHO.\n"
                 "ECHO The update was NOT staged. The message above says why; C:\\README.TXT lists them.\n"
                 "GOTO END\n"
                 ":STAGED\n"
                 "TYPE C:\\MEDIUM.TXT\n"
                 "ECHO This medium staged its update on an earlier boot, so it does nothing now.\n"
                 "ECHO Take the medium out and restart to use the machine.\n"
                 "ECHO To stage the update once more, type DEL C:\\TOOLS\\STAGED.TXT and restart.\n"
                 ":END\n";
    t.readme =
        "SetZRU firmware update medium\n"
        "=============================\n\n"
        "Board " + id.modelName + ", firmware " + id.versionText + " of " + id.dateText + ".\n"
        "This medium boots FreeDOS and runs " + run + ".\n\n"
        "What happens\n"
        "------------\n"
        "The program checks that the firmware is meant for this board and is not\n"
        "older than the board accepts, copies the package to C:\\TOOLS\\DOSROM, asks\n"
        "the firmware to flash it (\"Set Varible Successfully !!\") and restarts the\n"
        "machine. The firmware then flashes the new image on its own.\n\n"
        "Do not switch the machine off or take the medium out while the program\n"
        "copies (\"Copying file... please wait.\") or while the firmware flashes.\n"
        "Take the medium out when the machine restarts: booted from it again after\n"
        "the update, the medium says it has already staged it and does nothing.\n"
        "To stage once more (after the firmware refused or nothing was flashed),\n"
        "type DEL C:\\TOOLS\\STAGED.TXT at the prompt and restart.\n\n"
        "When it fails\n"
        "-------------\n"
        "The program stops with one of these messages and nothing is flashed:\n\n"
        "This utility is not for this platform!\n"
        "    The board has no identification record SetZRU knows: wrong machine.\n"
        "The BIOS file does not support this model!!\n"
        "    The package is for another board model.\n"
        "The version of BIOS does not support this function!!\n"
        "    The package's firmware is older than this board accepts.\n"
        "Set Varible Fail !!\n"
        "    The firmware did not take the flash request. Restart and try once\n"
        "    more; if it fails again, the board's firmware cannot be updated this way.\n"
        "Not enough disk space ... / Cannot write all of the new DOSROM ...\n"
        "    The medium is full or damaged: make it again.\n"
        "... is read-only ... / Cannot create ...\n"
        "    The medium is write-protected: unlock it and restart.\n"
        "Virtual 8086 mode (a memory manager)\n"
        "    The medium loads none; boot from the medium itself, not from another DOS.\n\n"
        "Any other message: note it and the board's model and version.\n";
    return t;
}

void RunMedium(const MediumOptions& o) {
    const OutputFile output(o.output, {{"package", o.package}});
    if (o.size % kMiB != 0)
        throw ToolError("--size " + std::to_string(o.size) + ": a medium is a whole number of MiB (e.g. 64M)",
                        kExitUnusable);
    if (o.size < kMinMediumSize) throw ToolError("--size: a medium has at least 16 MiB", kExitUnusable);
    if (o.size > kMaxMediumSize)
        throw ToolError("--size " + std::to_string(o.size / kMiB) +
                            "M needs FAT32, and the medium boots through FreeDOS's FAT16 boot sector (BOOT16.BIN): "
                            "at most 2048M",
                        kExitUnusable);
    const std::vector<std::string> options = CheckedOptions(o.options);
    const std::string packageName = PackageName(o.package);
    const fs::path kernel = FreeDosFileIn(o.freedos, "KERNEL.SYS");
    const fs::path shell = FreeDosFileIn(o.freedos, "COMMAND.COM");
    const Bytes bootSector = InputFile(FreeDosFileIn(o.freedos, "BOOT16.BIN"), "boot sector", 4096).Copy();
    if (bootSector.size() != kDiskSector)
        throw ToolError(o.freedos + "/BOOT16.BIN has " + std::to_string(bootSector.size()) +
                        " bytes; a boot sector has 512");
    Bytes mbrCode = InputFile(kSyslinuxMbr, "MBR code (Debian package syslinux-common)", 4096).Copy();
    if (mbrCode.size() > 440) mbrCode.resize(440);
    for (const char* program : {"mkfs.fat", "mcopy", "mmd", "mdir"})
        if (!ProgramAvailable(program))
            throw ToolError(std::string("cannot make a medium without ") + program +
                                " (Debian packages dosfstools and mtools)",
                            kExitUnusable);

    // The package: one that inspect finds well formed and pack would write.
    const InputFile packageFile(o.package, "package", kMaxFileSize, true);
    const ByteView package = packageFile.View();
    const InspectVerdict verdict = InspectBytes(package, packageName);
    if (verdict.kind != "update-package" || !verdict.problems.empty()) {
        std::string list;
        if (verdict.kind != "update-package") list += "\n  not an update package (inspect: " + verdict.kind + ")";
        for (const std::string& p : verdict.problems) list += "\n  " + p;
        throw ToolError(o.package + " would not stage, so no medium is written:" + list);
    }
    const PackageIdentity id = IdentifyPackage(package);
    const std::string banner = ProgramBanner(package).value_or("SetZRU");
    if (!options.empty())
        for (const std::string& w : options)
            if (Upper(w) == "/X" || Upper(w) == "/ALL")
                std::fprintf(stderr, "zrutool: warning: --options %s: the program stages the package without "
                                     "checking that it is for the board\n",
                             w.c_str());
    const Texts texts = MakeTexts(packageName, id, banner, options);

    uint64_t freeBytes = 0, needed = 0;
    output.Make([&](int, const fs::path& disk) {
        FatDiskLayout layout;
        layout.partitionSectors = (uint32_t)((o.size - (uint64_t)kPartitionLba * kDiskSector) / kDiskSector);
        layout.fatBits = 16;
        layout.mbrCode = mbrCode;
        layout.bootSector = bootSector;
        layout.label = "SETZRU";
        MakeFatDisk(disk, layout);

        // The texts go through files of their own, beside the disk.
        const fs::path texts_dir = disk.string() + ".files";
        fs::create_directory(texts_dir);
        struct Cleanup {
            fs::path dir;
            ~Cleanup() {
                std::error_code ec;
                fs::remove_all(dir, ec);
            }
        } cleanup{texts_dir};
        auto put = [&](const std::string& name, const std::string& text) {
            const std::string dos = DosText(text);
            const fs::path file = texts_dir / name;
            OutputFile(file, {}).Write({ByteView(reinterpret_cast<const uint8_t*>(dos.data()), dos.size())});
            CopyOnto(disk, file, name);
        };
        CopyOnto(disk, kernel, "KERNEL.SYS");
        CopyOnto(disk, shell, "COMMAND.COM");
        put("CONFIG.SYS", texts.config);
        put("MEDIUM.TXT", texts.medium);
        put("AUTOEXEC.BAT", texts.autoexec);
        put("README.TXT", texts.readme);
        MakeDirectoryOn(disk, "TOOLS");
        CopyOnto(disk, o.package, "TOOLS/" + packageName);

        // Room for the DOSROM copy, the temporary copy beside an earlier
        // DOSROM, and STAGED.TXT.
        const uint64_t cluster = ClusterBytes(disk);
        const uint64_t copy = (package.size() + cluster - 1) / cluster * cluster;
        needed = 2 * copy + cluster;
        freeBytes = FreeBytes(disk);
        if (freeBytes < needed)
            throw ToolError(Format("--size %lluM leaves %llu bytes free after the package, and the program needs "
                                   "%llu: its DOSROM copy and the temporary copy beside an earlier DOSROM (%llu "
                                   "bytes each); a medium of %lluM holds them",
                                   (unsigned long long)(o.size / kMiB), (unsigned long long)freeBytes,
                                   (unsigned long long)needed, (unsigned long long)copy,
                                   (unsigned long long)((o.size + (needed - freeBytes) + kMiB - 1) / kMiB)));
    });
    std::fprintf(stderr,
                 "zrutool: %s: %lluM FAT16 medium: boots FreeDOS and runs C:\\TOOLS\\%s%s%s (model %s, version "
                 "%s); %llu bytes free, %llu needed\n",
                 IsStandardStream(o.output) ? "standard output" : o.output.c_str(),
                 (unsigned long long)(o.size / kMiB), packageName.c_str(), options.empty() ? "" : " ",
                 Joined(options).c_str(), id.modelName.c_str(), id.versionText.c_str(),
                 (unsigned long long)freeBytes, (unsigned long long)needed);
}

}  // namespace

void AddMediumCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<MediumOptions>();
    CLI::App* sub = app.add_subcommand(
        "medium",
        "Make a raw disk image that boots FreeDOS and stages one package (dd it onto a USB stick):\n"
        "an MBR (syslinux's code) with one active FAT16 partition at LBA 2048, FreeDOS's boot\n"
        "sector, kernel and shell from --freedos, a CONFIG.SYS without a memory manager, an\n"
        "AUTOEXEC.BAT that shows the board, package, version and options and runs\n"
        "C:\\TOOLS\\<package> <options>, and a README.TXT for the technician.\n"
        "Example: zrutool medium --package SETZRU.EXE --freedos ../shared/freedos --options /C -o STICK.IMG");
    sub->add_option("--package", o->package, "the update package (a DOS 8.3 name ending in .EXE)")->required();
    sub->add_option("--freedos", o->freedos, "directory with FreeDOS's KERNEL.SYS, COMMAND.COM and BOOT16.BIN")
        ->required();
    sub->add_option("--options", o->options, "the program's options, e.g. \"/C\" (default: none)");
    sub->add_option("--size", o->size, "disk size, whole MiB from 16M to 2048M (default 64M)")
        ->transform(CLI::AsSizeValue(false));
    sub->add_option("-o,--output", o->output, "disk image to write (never left half-written; - for standard output)")
        ->required();
    sub->callback([o, &exitCode] {
        RunMedium(*o);
        exitCode = 0;
    });
}

}  // namespace zru

#include "app/Staging.h"

#include "app/DosRom.h"
#include "app/FlashRequest.h"
#include "app/PackageCheck.h"
#include "app/PackageIntegrity.h"
#include "app/StagingOptions.h"
#include "firmware/FirmwareInfo.h"
#include "firmware/VariableChannel.h"
#include "lib/ArgList.h"
#include "lib/ConsoleStream.h"
#include "lib/DosFile.h"
#include "lib/Print.h"
#include "lib/ProgressLine.h"
#include "lib/Stream.h"
#include "lib/TextString.h"
#include "platform/PlatformIo.h"
#include "seam/Cpu.h"
#include "seam/DosServices.h"

ArgList* gArgList = nullptr;
FirmwareInfo* gFirmwareInfo = nullptr;
VariableChannel* gVariableChannel = nullptr;

namespace {

constexpr int16_t kExitFailure = 1;
constexpr int16_t kExitSuccess = 0;

constexpr uint16_t kColourStatusPort = 0x3DA;
constexpr uint8_t kNoAdapter = 0xFF;
constexpr uint16_t kWarmBootFlagOffset = 0x72;  // 0040:0072
constexpr uint16_t kWarmBoot = 0x1234;
constexpr uint32_t kSeekFailed = 0xFFFFFFFF;

// The first line after a Ctrl-C or Ctrl-Break.
constexpr char kStoppedByBreak[] = "Stopped by Ctrl-C or Ctrl-Break: no update was staged!";

// A streamed message: on the standard output stream, a line end, a flush.
void Stream(const char* message) { StdOut() << message << Endl; }

// A device name (NUL, CON, COM1, CLOCK$, also NUL.ROM or C:\SUB\NUL) opens
// a character device, not a file: reading one waits for input or never
// ends, and its size reads as 0. Only a handle DOS says is a file will do.
bool IsDiskFile(DosHandle handle) {
    uint16_t info = 0;
    return DosDeviceInfo(handle, &info) && (info & kDeviceInfoCharDevice) == 0;
}

// The path of the "/ROM:" file: value, taken relative to the program's
// directory unless it holds a colon.
TextString RomFilePath(const TextString& programPath, const TextString& value) {
    if (value.Find(":") != 0) return value;
    return programPath.BeforeLast("\\") + "\\" + value;
}

// The package path: argument 0, or with "/ROM:" the path of its value in
// args.
TextString ResolvePackFilePath(const TextString& programPath, bool useRomFile, ArgList& args) {
    if (!useRomFile) return programPath;
    return RomFilePath(programPath, args.ValueAfter(kRomOption));
}

// The index of the first "/ROM:" argument that names another file than the
// first one does; -1 when they all name one file (or there are fewer than
// two).
int16_t OtherRomFile(const TextString& programPath, const ArgList& args) {
    const int16_t first = args.IndexOfPrefix(kRomOption);
    if (first == -1) return -1;
    constexpr int16_t kPrefixLength = sizeof(kRomOption) - 1;
    const TextString meant = RomFilePath(programPath, args.At(first).Text() + kPrefixLength);
    for (int16_t i = first + 1; i < args.Count(); ++i)
        if (args.BeginsWith(i, kRomOption) &&
            !SameFile(meant, RomFilePath(programPath, args.At(i).Text() + kPrefixLength)))
            return i;
    return -1;
}

// The message for a package that is not whole; the package without a
// Place_Offset record keeps its streamed message.
void ReportDamagedPackage(PackageIntegrity integrity, const TextString& packFilePath) {
    const char* path = packFilePath.Text();
    switch (integrity) {
        case PackageUnreadable:
            Printf("%s cannot be read!\n", path);
            break;
        case PackageNoTrailer:
            Printf(
                "%s is not a whole update package: it does not end in its trailer (cut short, or bytes "
                "appended)!\n",
                path);
            break;
        case PackageTrailerDamaged:
            Printf("The trailer of %s is damaged: its version, size or checksum is wrong!\n", path);
            break;
        case PackageNoPlaceOffset:
            Stream("Could not find Place_Offset sturct !!");
            break;
        case PackageOffsetMismatch:
            Printf("The trailer of %s gives another image offset than its Place_Offset record!\n", path);
            break;
        case PackageNoImage:
            Printf("%s holds no firmware image!\n", path);
            break;
        case PackageOffsetNotLayout:
            Printf("The image offset of %s is not where its image follows the program and its marker!\n", path);
            break;
        case PackageMarkerDamaged:
            Printf("The marker in front of the image of %s is damaged!\n", path);
            break;
        case PackageImageEndsInTrailer:
            Printf(
                "The image of %s ends in a package trailer: a trailer appended twice, or a package packed as the "
                "image!\n",
                path);
            break;
        case PackageSound:
            break;
    }
}

// The message for a "/ROM:" file that is no firmware image.
void ReportNoRomImage(RomFileContent content, uint32_t size, const TextString& packFilePath) {
    const char* path = packFilePath.Text();
    switch (content) {
        case RomFileUnreadable:
            Printf("%s cannot be read!\n", path);
            break;
        case RomFileEmpty:
            Printf("The ROM file %s is empty!\n", path);
            break;
        case RomFileIsPackage:
            Printf("The ROM file %s ends in a package trailer: it is an update package or a DOSROM, not a firmware "
                   "image!\n",
                   path);
            break;
        case RomFileIsProgram:
            Printf("The ROM file %s begins with an MZ header: it is a DOS program, not a firmware image!\n", path);
            break;
        case RomFileTooSmall:
            Printf("The ROM file %s has only %lu bytes: a firmware image has at least %lu!\n", path, size,
                   kMinFirmwareImageSize);
            break;
        case RomFileImage:
            break;
    }
}

// The message for a DOSROM of romSize bytes at dosRomPath that was not
// written; the package without a Place_Offset record keeps its streamed
// message.
void ReportDosRomFailure(DosRomResult result, const TextString& dosRomPath, const TextString& packFilePath,
                         uint32_t romSize, const TextString& earlierKeptAs) {
    const TextString& path = dosRomPath;
    switch (result) {
        case DosRomNoPlaceOffset:
            Stream("Could not find Place_Offset sturct !!");
            break;
        case DosRomPathTooLong:
            Printf("The path %s is too long: the flash request holds at most %d characters!\n", path.Text(),
                   (int)kRequestMaxPath);
            break;
        case DosRomSameFile:
            Printf("The ROM file %s is the DOSROM file itself: copy it to another name first!\n", packFilePath.Text());
            break;
        case DosRomTooLarge:
            Printf("The ROM file %s is too large: with its header and trailer DOSROM would pass %lu bytes!\n",
                   packFilePath.Text(), kMaxDosRomSize);
            break;
        case DosRomNoSpace: {
            Printf("Not enough disk space for %s (%lu bytes)!\n", path.Text(), romSize);
            uint16_t attributes;
            if (DosGetAttributes(path.Text(), &attributes))
                Printf(
                    "The new copy is written beside the earlier %s, which stays until the update is "
                    "staged.\n",
                    path.Text());
            break;
        }
        case DosRomNoMemory:
            Printf("Not enough memory to copy the file!\n");
            break;
        case DosRomReadOnly:
            Printf("%s is read-only: clear its read-only attribute (ATTRIB -R %s) and run SetZRU again!\n", path.Text(),
                   path.Text());
            break;
        case DosRomCannotCreate:
            Printf("Cannot create %s!\n", path.Text());
            break;
        case DosRomReadFailed:
        case DosRomReadIgnored:
            Printf("Cannot read all of %s: %s was not changed!\n", packFilePath.Text(), path.Text());
            break;
        case DosRomWriteFailed:
            Printf("Cannot write all of the new DOSROM (disk full?): %s was not changed!\n", path.Text());
            break;
        case DosRomVerifyFailed:
            Printf("The new DOSROM does not read back as written: %s was not changed!\n", path.Text());
            break;
        case DosRomCannotReplace:
            if (earlierKeptAs.IsEmpty())
                Printf("Cannot put the new DOSROM in place: %s was not changed!\n", path.Text());
            else
                Printf("Cannot put the new DOSROM in place: the earlier %s is kept as %s!\n", path.Text(),
                       earlierKeptAs.Text());
            break;
        case DosRomInterrupted:
            Printf("%s\n%s was not changed.\n", kStoppedByBreak, path.Text());
            break;
        case DosRomWritten:
            break;
    }
}

// The one line that says what the recovery of an interrupted run's
// leftovers did, if anything. Shown with "/S" too: it tells of files this
// run was not asked to touch, as a failure message does.
void ReportRecovery(const DosRomRecovery& done, const TextString& dosRomPath) {
    if (!done.Any()) return;
    Printf("Recovered from an interrupted run:");
    const char* separator = " ";
    auto clause = [&](CheckedFormat<const char*, const char*> form, DosRomTemporary kind, uint8_t n) {
        Printf(form, separator, DosRomTemporaryName(dosRomPath, kind, n).Text());
        separator = ", ";
    };
    if (done.putBack >= 0) clause("%sthe earlier DOSROM put back from %s", DosRomEarlier, (uint8_t)done.putBack);
    for (uint8_t n = 0; n < kTemporaryNames; ++n)
        if (done.newRemoved & (1u << n)) clause("%sthe new copy %s removed", DosRomNewCopy, n);
    for (uint8_t n = 0; n < kTemporaryNames; ++n)
        if (done.earlierRemoved & (1u << n)) clause("%sthe older DOSROM %s removed", DosRomEarlier, n);
    Printf(".\n");
}

// A new copy the writer could not remove stays beside DOSROM: the user is
// told where (the next run's recovery removes it).
void ReportNotRemoved(const DosRomWriter& writer) {
    if (!writer.NotRemoved().IsEmpty())
        Printf("The new copy could not be removed: it stays as %s.\n", writer.NotRemoved().Text());
}

// True, with the message, when Ctrl-C or Ctrl-Break was pressed; nothing
// has been written yet.
bool Stopped(const TextString& dosRomPath) {
    if (!DosBreakRequested()) return false;
    Printf("%s\n%s was not changed.\n", kStoppedByBreak, dosRomPath.Text());
    return true;
}

// No request: DOSROM goes back to what it was, and a second line says what
// was done.
void PutBackAndReport(const StagedDosRom& staged) {
    const char* path = staged.path.Text();
    const char* earlier = staged.earlier.Text();
    switch (PutBackEarlierDosRom(staged)) {
        case DosRomEarlierPutBack:
            Printf("The earlier %s was put back.\n", path);
            break;
        case DosRomNewRemoved:
            Printf("The new %s was removed: there was none before.\n", path);
            break;
        case DosRomNewNotRemoved:
            if (staged.earlier.IsEmpty())
                Printf("The new %s could not be removed!\n", path);
            else
                Printf("The new %s could not be removed; the earlier one is kept as %s!\n", path, earlier);
            break;
        case DosRomEarlierNotPutBack:
            Printf("The new %s was removed, but the earlier one could not be put back: it is kept as %s!\n", path,
                   earlier);
            break;
    }
}

// How the staging steps end: the exit code, or a warm reboot, after a
// "pause" when pause is set.
struct StageResult {
    int16_t exitCode;
    bool reboot;
    bool pause;
};
constexpr StageResult kFailed = {kExitFailure, false, false};

// Steps 1 to 16 of the run.
StageResult Stage(int16_t argc, char** argv) {
    // Every argument must count: a "/NR" or "/ROM:" left out would mean a
    // reboot nobody asked for or the wrong file staged. The list holds 16,
    // and a tail that fills DOS's 126 characters may have lost its end.
    if (argc - 1 > ArgList::kSlots) {
        Printf("Too many arguments: SetZRU takes at most %d!\n", (int)ArgList::kSlots);
        return kFailed;
    }
    if (DosCommandTailFull()) {
        Printf("The command line is too long: DOS passes only its first %d characters!\n", (int)kCommandTailLimit);
        return kFailed;
    }
    gArgList = new ArgList(argc, argv);
    // An option that was given must not go unseen for want of memory: "/NR"
    // lost is a reboot nobody asked for.
    if (!gArgList || !gArgList->AllStored()) {
        Printf("Not enough memory!\n");
        return kFailed;
    }
    const StagingOptions o = ReadStagingOptions(*gArgList);
    if (gArgList->Has("/?")) {
        PrintUsage();
        return kFailed;
    }
    // What was typed is what runs: a mistyped "/NR" would reboot, a
    // mistyped "/ROM:" stage the program's own image, and of two "/ROM:"
    // files one would be dropped.
    const int16_t unknown = FirstUnknownOption(*gArgList);
    if (unknown != -1) {
        Printf("Unknown option %s: nothing was done. SETZRU /? lists the options.\n",
               gArgList->At(unknown).Printable().Text());
        return kFailed;
    }
    TextString programPath(argc > 0 ? argv[0] : nullptr);
    const int16_t other = OtherRomFile(programPath, *gArgList);
    if (other != -1) {
        Printf("%s and %s name two different ROM files: nothing was done. Give one /ROM: only.\n",
               gArgList->At(gArgList->IndexOfPrefix(kRomOption)).Printable().Text(),
               gArgList->At(other).Printable().Text());
        return kFailed;
    }

    // The flat addressing that PlatformIo opens needs a brief switch into
    // protected mode, which a processor already in virtual-8086 mode must
    // not be put through.
    if (CpuInProtectedMode()) {
        Printf(
            "The processor runs in virtual 8086 mode under a memory manager: boot DOS without "
            "the memory manager and run SetZRU again.\n");
        return kFailed;
    }
    // Ctrl-C and Ctrl-Break are only noted; the run looks at the note where
    // it can stop cleanly, up to the store of the request (SetzruMain puts
    // the vector back on every ending).
    DosInstallBreakHandler();

    gPlatformIo = new PlatformIo;
    if (!gPlatformIo) {
        Printf("Not enough memory!\n");
        return kFailed;
    }
    if (gPlatformIo->InByte(kColourStatusPort) != kNoAdapter) gConsoleStream = new ConsoleStream;
    if (!o.silent) ShowBanner();

    gFirmwareInfo = new FirmwareInfo;
    if (!gFirmwareInfo) {
        Printf("Not enough memory!\n");
        return kFailed;
    }
    if (!gFirmwareInfo->supported) {
        Printf("%s\n\r", "This utility is not for this platform!");
        return kFailed;
    }
    TextString runningModel = gFirmwareInfo->modelNameNoDots;
    uint16_t minMajor = gFirmwareInfo->CurBIOSMinMajor;
    uint16_t minMinor = gFirmwareInfo->CurBIOSMinMinor;

    TextString packFilePath = ResolvePackFilePath(programPath, o.useRomFile, *gArgList);
    if (!o.silent) Printf("PackFilePath=%s\n", packFilePath.Text());
    // DOSROM goes next to the package. What an interrupted run left there
    // is put right first, whatever this run goes on to do.
    const TextString dosRomPath = DosRomPathFor(packFilePath);
    ReportRecovery(RecoverDosRom(dosRomPath, packFilePath), dosRomPath);

    // Closed on every way out of the run.
    DosFile package(DosOpenRead(packFilePath.Text()));
    if (!package.IsOpen() || !IsDiskFile(package.Handle())) {
        Printf("Cannot get the correct path!\n");
        return kFailed;
    }
    uint32_t packageSize = DosSeek(package.Handle(), 0, SeekEnd);
    if (packageSize == kSeekFailed) {
        Printf("%s cannot be read!\n", packFilePath.Text());
        return kFailed;
    }
    // A damaged package is never staged, with "/X" and "/ALL" too. A "/ROM:"
    // file has no trailer; it must be a firmware image, not empty, not a
    // package, a DOSROM or a program. The DOSROM file itself is refused as
    // such by the writer, whatever it holds.
    Place_Offset placeOffset;
    if (o.useRomFile) {
        const RomFileContent content =
            SameFile(packFilePath, dosRomPath) ? RomFileImage : CheckRomFile(package.Handle(), packageSize);
        if (content != RomFileImage) {
            ReportNoRomImage(content, packageSize, packFilePath);
            return kFailed;
        }
    } else {
        PackageIntegrity integrity = CheckPackageIntegrity(package.Handle(), packageSize, &placeOffset);
        if (integrity != PackageSound) {
            ReportDamagedPackage(integrity, packFilePath);
            return kFailed;
        }
    }

    // DOSROM's path must be one the request can describe; a path the
    // request cannot carry is refused where the writer refuses, so that the
    // package check's verdict comes first.
    if (Stopped(dosRomPath)) return kFailed;
    ProgressLine progress(gConsoleStream != nullptr && !o.silent);
    DosRomWriter writer(package.Handle(), packageSize, packFilePath, dosRomPath, o.useRomFile, &progress);
    DosRomResult written = RequestPathLength(dosRomPath) > kRequestMaxPath
                               ? DosRomPathTooLong
                               : writer.Prepare(o.useRomFile ? nullptr : &placeOffset);
    if (!o.noCheck) {
        if (!o.silent) Printf("Finding model name...\n");
        // The check reads the package as it is copied into the new copy, so
        // the package is read once; the new copy becomes DOSROM only after
        // the check has passed. When the writer refused before the copy,
        // the check reads the package alone: its verdict comes first.
        PackageScan scan(minMajor, minMinor, runningModel);
        PackageCheckResult check;
        if (written == DosRomWritten) {
            written = writer.Copy(&scan);
            check = scan.Result();
        } else {
            check = CheckPackage(package.Handle(), minMajor, minMinor, runningModel);
        }
        progress.Clear();
        // The bytes of a read that met an ignored disk error may be wrong:
        // whatever the check saw in them, the run fails for the read.
        const char* refusal = written == DosRomReadIgnored ? nullptr
                              : check == PackageWrongModel ? "The BIOS file does not support this model!!"
                              : check == PackageTooOld     ? "The version of BIOS does not support this function!!"
                                                           : nullptr;
        if (refusal) {
            writer.Discard();
            Stream(refusal);
            ReportNotRemoved(writer);
            return kFailed;
        }
    }

    if (Stopped(dosRomPath)) {
        writer.Discard();
        ReportNotRemoved(writer);
        return kFailed;
    }
    if (!o.silent) Printf("Copying file... please wait.\n");
    if (written == DosRomWritten && o.noCheck) written = writer.Copy(nullptr);
    StagedDosRom staged;
    if (written == DosRomWritten) written = writer.Finish(&staged);
    progress.Clear();
    if (written != DosRomWritten) {
        ReportDosRomFailure(written, dosRomPath, packFilePath, writer.RomSize(), staged.earlier);
        ReportNotRemoved(writer);
        return kFailed;
    }
    (void)package.Close();
    // The last moment to stop: from the store on a break is ignored.
    if (DosBreakRequested()) {
        Printf("%s\n", kStoppedByBreak);
        PutBackAndReport(staged);
        return kFailed;
    }

    // A path the request cannot describe was refused above, so this holds.
    FlashRequest request;
    bool stored = BuildFlashRequest(staged.path, o, staged.imageOffset, &request);
    if (stored) {
        gVariableChannel = new VariableChannel;
        stored = gVariableChannel &&
                 gVariableChannel->SetVariable(kFlashVariableName, kFlashVariableGuid, kFlashVariableAttributes,
                                               (uint32_t)request.size, request.bytes);
    }
    if (!stored) {
        Printf("Set Varible Fail !!\n\r");
        PutBackAndReport(staged);
        return kFailed;
    }
    if (!DropEarlierDosRom(staged))
        Printf("The earlier DOSROM could not be removed: it stays as %s.\n", staged.earlier.Text());
    if (!o.silent) Printf("Set Varible Successfully !!\n\r");
    return {kExitSuccess, o.reboot, o.reboot && !o.qtAging && !o.silent};
}

}  // namespace

void ExitCleanup() {
    delete gArgList;
    delete gVariableChannel;
    delete gFirmwareInfo;
    delete gPlatformIo;
    delete gConsoleStream;
    // No pointer outlives its object: the host runs the program many times
    // in one process, and other code there reaches gPlatformIo too.
    gArgList = nullptr;
    gVariableChannel = nullptr;
    gFirmwareInfo = nullptr;
    gPlatformIo = nullptr;
    gConsoleStream = nullptr;
}

int16_t SetzruMain(int16_t argc, char** argv) {
    gArgList = nullptr;
    gPlatformIo = nullptr;
    gConsoleStream = nullptr;
    gFirmwareInfo = nullptr;
    gVariableChannel = nullptr;

    const StageResult result = Stage(argc, argv);
    ExitCleanup();
    if (result.pause) {
        FlushStandardOutput();
        // The prompt belongs on the screen while the machine waits for the
        // key, also when standard output goes to a file: the transcript
        // there stays the program's own.
        const bool onConsole = DosStdoutToConsole();
        (void)DosRunCommand("pause");
        if (onConsole) DosStdoutBack();
    }
    // The break vector goes back after the last output, which DOS may
    // interrupt for a break too.
    FlushStandardOutput();
    DosRestoreBreakHandler();
    if (!result.reboot) return result.exitCode;
    BiosWriteDataWord(kWarmBootFlagOffset, kWarmBoot);
    JumpToResetEntry();
}

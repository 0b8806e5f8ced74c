#include "app/StagingRun.h"

#include "app/FlashRequest.h"
#include "app/PackageCheck.h"
#include "app/PackageIntegrity.h"
#include "app/Staging.h"
#include "firmware/FirmwareInfo.h"
#include "firmware/VariableChannel.h"
#include "lib/ArgList.h"
#include "lib/ConsoleStream.h"
#include "lib/Print.h"
#include "lib/Stream.h"
#include "platform/PlatformIo.h"
#include "seam/Cpu.h"
#include "seam/DosServices.h"

namespace {

constexpr int16_t kExitFailure = 1;
constexpr int16_t kExitSuccess = 0;

constexpr uint16_t kColourStatusPort = 0x3DA;
constexpr uint8_t kNoAdapter = 0xFF;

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
    return RomFilePath(programPath, args.CutValueAfter(kRomOption));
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

// The ending for a package that is not whole.
RunOutcome OfIntegrity(PackageIntegrity integrity) {
    switch (integrity) {
        case PackageSound:
            return RunGoesOn;
        case PackageUnreadable:
            return RunUnreadable;
        case PackageNoTrailer:
            return RunNoTrailer;
        case PackageTrailerDamaged:
            return RunTrailerDamaged;
        case PackageNoPlaceOffset:
            return RunNoPlaceOffset;
        case PackageOffsetMismatch:
            return RunOffsetMismatch;
        case PackageNoImage:
            return RunNoImage;
        case PackageOffsetNotLayout:
            return RunOffsetNotLayout;
        case PackageMarkerDamaged:
            return RunMarkerDamaged;
        case PackageImageEndsInTrailer:
            return RunImageEndsInTrailer;
    }
    return RunUnreadable;
}

// The ending for a "/ROM:" file that is no firmware image.
RunOutcome OfRomFile(RomFileContent content) {
    switch (content) {
        case RomFileImage:
            return RunGoesOn;
        case RomFileUnreadable:
            return RunUnreadable;
        case RomFileEmpty:
            return RunRomFileEmpty;
        case RomFileIsPackage:
            return RunRomFileIsPackage;
        case RomFileIsProgram:
            return RunRomFileIsProgram;
        case RomFileTooSmall:
            return RunRomFileTooSmall;
    }
    return RunUnreadable;
}

// The ending for what the writer's steps returned.
RunOutcome OfWriter(DosRomResult result) {
    switch (result) {
        case DosRomWritten:
        case DosRomStepOk:
            return RunGoesOn;
        case DosRomNoPlaceOffset:
            return RunNoPlaceOffset;
        case DosRomSameFile:
            return RunSameFile;
        case DosRomTooLarge:
            return RunRomTooLarge;
        case DosRomNoSpace:
            return RunNoSpace;
        case DosRomNoMemory:
            return RunNoCopyMemory;
        case DosRomReadOnly:
            return RunReadOnly;
        case DosRomCannotCreate:
            return RunCannotCreate;
        case DosRomReadFailed:
        case DosRomReadIgnored:
            return RunReadFailed;
        case DosRomWriteFailed:
            return RunWriteFailed;
        case DosRomVerifyFailed:
            return RunVerifyFailed;
        case DosRomCannotReplace:
            return RunCannotReplace;
        case DosRomInterrupted:
            return RunStopped;
    }
    return RunWriteFailed;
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

// The refusal of the argument named of the command line (with "/ROM:" the
// first one too), each shown with its control characters as '?'.
void ReportRefusedArgument(RunOutcome ending, const ArgList& args, int16_t named) {
    if (ending == RunUnknownOption)
        Printf("Unknown option %s: nothing was done. SETZRU /? lists the options.\n",
               args.At(named).Printable().Text());
    else
        Printf("%s and %s name two different ROM files: nothing was done. Give one /ROM: only.\n",
               args.At(args.IndexOfPrefix(kRomOption)).Printable().Text(), args.At(named).Printable().Text());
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

}  // namespace

StagingRun::HeapObjects::~HeapObjects() {
    delete args;
    delete channel;
    delete firmware;
}

StagingRun::StagingRun(int16_t argc, char** argv) : argc(argc), argv(argv) {}

StagingRun::~StagingRun() {
    if (copy) copy->~DosRomCopy();
}

// Every argument must count: a "/NR" or "/ROM:" left out would mean a
// reboot nobody asked for or the wrong file staged. The list holds 16, and
// a tail that fills DOS's 126 characters may have lost its end. What was
// typed is what runs: a mistyped "/NR" would reboot, a mistyped "/ROM:"
// stage the program's own image, and of two "/ROM:" files one would be
// dropped.
RunOutcome StagingRun::ReadCommandLine() {
    if (argc - 1 > ArgList::kSlots) return RunTooManyArguments;
    if (DosCommandTailFull()) return RunCommandLineTooLong;
    heap.args = new ArgList(argc, argv);
    // An option that was given must not go unseen for want of memory: "/NR"
    // lost is a reboot nobody asked for.
    if (!heap.args || !heap.args->AllStored()) return RunNoMemory;
    options = ReadStagingOptions(*heap.args);
    if (heap.args->Has("/?")) return RunUsage;
    named = FirstUnknownOption(*heap.args);
    if (named != -1) return RunUnknownOption;
    programPath = TextString(argc > 0 ? argv[0] : nullptr);
    named = OtherRomFile(programPath, *heap.args);
    if (named != -1) return RunTwoRomFiles;
    return RunGoesOn;
}

// The processor in real mode, the break handler, the hardware object, the
// console, the banner, and the running firmware's identification.
RunOutcome StagingRun::PrepareMachine() {
    // The flat addressing that PlatformIo opens needs a brief switch into
    // protected mode, which a processor already in virtual-8086 mode must
    // not be put through.
    if (CpuInProtectedMode()) return RunVirtual8086;
    // Ctrl-C and Ctrl-Break are only noted; the run looks at the note where
    // it can stop cleanly, at the start of each step that writes and in the
    // writer, up to the store of the request (SetzruMain puts the vector
    // back on every ending).
    DosInstallBreakHandler();

    gPlatformIo = new PlatformIo;
    if (!gPlatformIo) return RunNoMemory;
    if (gPlatformIo->InByte(kColourStatusPort) != kNoAdapter) gConsoleStream = new ConsoleStream;
    if (!options.silent) ShowBanner();

    heap.firmware = new FirmwareInfo(*gPlatformIo);
    if (!heap.firmware) return RunNoMemory;
    if (!heap.firmware->supported) return RunNotThisPlatform;
    runningModel = heap.firmware->modelNameNoDots;
    minMajor = heap.firmware->CurBIOSMinMajor;
    minMinor = heap.firmware->CurBIOSMinMinor;
    return RunGoesOn;
}

// The package's path, and DOSROM's next to it: what an interrupted run left
// there is put right first, whatever this run goes on to do. Then the
// package is opened and its size read.
RunOutcome StagingRun::OpenPackage() {
    packFilePath = ResolvePackFilePath(programPath, options.useRomFile, *heap.args);
    if (!options.silent) Printf("PackFilePath=%s\n", packFilePath.Text());
    dosRomPath = DosRomPathFor(packFilePath);
    ReportRecovery(RecoverDosRom(dosRomPath, packFilePath), dosRomPath);

    package = DosFile(DosOpenRead(packFilePath.Text()));
    if (!package.IsOpen() || !IsDiskFile(package.Handle())) return RunNoPackage;
    packageSize = DosSeek(package.Handle(), 0, SeekEnd);
    if (packageSize == kDosSeekFailed) return RunUnreadable;
    return RunGoesOn;
}

// A damaged package is never staged, with "/X" and "/ALL" too. A "/ROM:"
// file has no trailer; it must be a firmware image, not empty, not a
// package, a DOSROM or a program. The DOSROM file itself is refused as such
// by the writer, whatever it holds.
RunOutcome StagingRun::CheckIntegrity() {
    if (!options.useRomFile) return OfIntegrity(CheckPackageIntegrity(package.Handle(), packageSize, &placeOffset));
    return OfRomFile(SameFile(packFilePath, dosRomPath) ? RomFileImage : CheckRomFile(package.Handle(), packageSize));
}

// The writer prepares the new copy; DOSROM's path must be one the request
// can describe. Unless "/X", the check then reads the package as it is
// copied into the new copy, so the package is read once; the new copy
// becomes DOSROM only after the check has passed. A refusal of the writer
// waits in writerOutcome: the check then reads the package alone, and its
// verdict comes first.
RunOutcome StagingRun::CopyWhileChecking() {
    if (DosBreakRequested()) return RunStopped;
    copy = new (copyRoom) DosRomCopy(gConsoleStream != nullptr && !options.silent, package.Handle(), packageSize,
                                     packFilePath, dosRomPath, options.useRomFile);
    DosRomWriter& writer = copy->writer;
    writerOutcome = RequestPathLength(dosRomPath) > kRequestMaxPath
                        ? RunPathTooLong
                        : OfWriter(writer.Prepare(options.useRomFile ? nullptr : &placeOffset));
    if (options.noCheck) return RunGoesOn;

    if (!options.silent) Printf("Finding model name...\n");
    PackageScan scan(minMajor, minMinor, runningModel);
    PackageCheckResult check;
    bool readIgnored = false;
    if (writerOutcome == RunGoesOn) {
        const DosRomResult copied = writer.Copy(&scan);
        readIgnored = copied == DosRomReadIgnored;
        writerOutcome = OfWriter(copied);
        check = scan.Result();
    } else {
        check = CheckPackage(package.Handle(), minMajor, minMinor, runningModel);
    }
    copy->progress.Clear();
    // The bytes of a read that met an ignored disk error may be wrong:
    // whatever the check saw in them, the run fails for the read.
    if (readIgnored || check == PackageOk) return RunGoesOn;
    writer.Discard();
    return check == PackageWrongModel ? RunWrongModel : RunTooOld;
}

// "Copying file... please wait." comes after the checked copy, and before
// the copy with "/X", which is this step's. Then the new copy is read back
// and put in place as DOSROM, the earlier DOSROM kept aside.
RunOutcome StagingRun::VerifyAndPutInPlace() {
    if (DosBreakRequested()) return RunStopped;
    if (!options.silent) Printf("Copying file... please wait.\n");
    DosRomWriter& writer = copy->writer;
    if (writerOutcome == RunGoesOn && options.noCheck) writerOutcome = OfWriter(writer.Copy(nullptr));
    if (writerOutcome == RunGoesOn) writerOutcome = OfWriter(writer.Finish(&staged));
    copy->progress.Clear();
    if (writerOutcome != RunGoesOn) return writerOutcome;
    (void)package.Close();
    return RunGoesOn;
}

// The last moment to stop: from the store on a break is ignored. A path
// the request cannot describe was refused before the copy, so the request
// can be built.
RunOutcome StagingRun::StoreRequest() {
    if (DosBreakRequested()) return RunStopped;
    FlashRequest request;
    bool stored = BuildFlashRequest(staged.path, options, staged.imageOffset, &request);
    if (stored) {
        heap.channel = new VariableChannel(*gPlatformIo);
        stored =
            heap.channel && heap.channel->SetVariable(kFlashVariableName, kFlashVariableGuid, kFlashVariableAttributes,
                                                      (uint32_t)request.size, request.bytes);
    }
    if (!stored) return RunStoreFailed;
    earlierStays = !DropEarlierDosRom(staged);
    return RunStaged;
}

// Every ending's message. Those of "Could not find Place_Offset sturct !!"
// and of the board check's refusals are streamed, the others printed.
void StagingRun::PrintEnding(RunOutcome ending) {
    const char* path = packFilePath.Text();
    const char* rom = dosRomPath.Text();
    switch (ending) {
        case RunGoesOn:
            break;
        case RunTooManyArguments:
            Printf("Too many arguments: SetZRU takes at most %d!\n", (int)ArgList::kSlots);
            break;
        case RunCommandLineTooLong:
            Printf("The command line is too long: DOS passes only its first %d characters!\n", (int)kCommandTailLimit);
            break;
        case RunNoMemory:
            Printf("Not enough memory!\n");
            break;
        case RunUsage:
            PrintUsage();
            break;
        case RunUnknownOption:
        case RunTwoRomFiles:
            ReportRefusedArgument(ending, *heap.args, named);
            break;
        case RunVirtual8086:
            Printf(
                "The processor runs in virtual 8086 mode under a memory manager: boot DOS without "
                "the memory manager and run SetZRU again.\n");
            break;
        case RunNotThisPlatform:
            Printf("%s\n\r", "This utility is not for this platform!");
            break;
        case RunNoPackage:
            Printf("Cannot get the correct path!\n");
            break;
        case RunUnreadable:
            Printf("%s cannot be read!\n", path);
            break;
        case RunNoTrailer:
            Printf(
                "%s is not a whole update package: it does not end in its trailer (cut short, or bytes "
                "appended)!\n",
                path);
            break;
        case RunTrailerDamaged:
            Printf("The trailer of %s is damaged: its version, size or checksum is wrong!\n", path);
            break;
        case RunNoPlaceOffset:
            Stream("Could not find Place_Offset sturct !!");
            break;
        case RunOffsetMismatch:
            Printf("The trailer of %s gives another image offset than its Place_Offset record!\n", path);
            break;
        case RunNoImage:
            Printf("%s holds no firmware image!\n", path);
            break;
        case RunOffsetNotLayout:
            Printf("The image offset of %s is not where its image follows the program and its marker!\n", path);
            break;
        case RunMarkerDamaged:
            Printf("The marker in front of the image of %s is damaged!\n", path);
            break;
        case RunImageEndsInTrailer:
            Printf(
                "The image of %s ends in a package trailer: a trailer appended twice, or a package packed as the "
                "image!\n",
                path);
            break;
        case RunRomFileEmpty:
            Printf("The ROM file %s is empty!\n", path);
            break;
        case RunRomFileIsPackage:
            Printf(
                "The ROM file %s ends in a package trailer: it is an update package or a DOSROM, not a firmware "
                "image!\n",
                path);
            break;
        case RunRomFileIsProgram:
            Printf("The ROM file %s begins with an MZ header: it is a DOS program, not a firmware image!\n", path);
            break;
        case RunRomFileTooSmall:
            Printf("The ROM file %s has only %lu bytes: a firmware image has at least %lu!\n", path, packageSize,
                   kMinFirmwareImageSize);
            break;
        case RunWrongModel:
            Stream("The BIOS file does not support this model!!");
            break;
        case RunTooOld:
            Stream("The version of BIOS does not support this function!!");
            break;
        case RunPathTooLong:
            Printf("The path %s is too long: the flash request holds at most %d characters!\n", rom,
                   (int)kRequestMaxPath);
            break;
        case RunSameFile:
            Printf("The ROM file %s is the DOSROM file itself: copy it to another name first!\n", path);
            break;
        case RunRomTooLarge:
            Printf("The ROM file %s is too large: with its header and trailer DOSROM would pass %lu bytes!\n", path,
                   kMaxDosRomSize);
            break;
        case RunNoSpace: {
            Printf("Not enough disk space for %s (%lu bytes)!\n", rom, copy->writer.RomSize());
            uint16_t attributes;
            if (DosGetAttributes(rom, &attributes))
                Printf(
                    "The new copy is written beside the earlier %s, which stays until the update is "
                    "staged.\n",
                    rom);
            break;
        }
        case RunNoCopyMemory:
            Printf("Not enough memory to copy the file!\n");
            break;
        case RunReadOnly:
            Printf("%s is read-only: clear its read-only attribute (ATTRIB -R %s) and run SetZRU again!\n", rom, rom);
            break;
        case RunCannotCreate:
            Printf("Cannot create %s!\n", rom);
            break;
        case RunReadFailed:
            Printf("Cannot read all of %s: %s was not changed!\n", path, rom);
            break;
        case RunWriteFailed:
            Printf("Cannot write all of the new DOSROM (disk full?): %s was not changed!\n", rom);
            break;
        case RunVerifyFailed:
            Printf("The new DOSROM does not read back as written: %s was not changed!\n", rom);
            break;
        case RunCannotReplace:
            if (staged.earlier.IsEmpty())
                Printf("Cannot put the new DOSROM in place: %s was not changed!\n", rom);
            else
                Printf("Cannot put the new DOSROM in place: the earlier %s is kept as %s!\n", rom,
                       staged.earlier.Text());
            break;
        case RunStopped:
            if (staged.path.IsEmpty())
                Printf("%s\n%s was not changed.\n", kStoppedByBreak, rom);
            else
                Printf("%s\n", kStoppedByBreak);
            break;
        case RunStoreFailed:
            Printf("Set Varible Fail !!\n\r");
            break;
        case RunStaged:
            if (earlierStays)
                Printf("The earlier DOSROM could not be removed: it stays as %s.\n", staged.earlier.Text());
            if (!options.silent) Printf("Set Varible Successfully !!\n\r");
            break;
    }
}

StageResult StagingRun::End(RunOutcome ending) {
    PrintEnding(ending);
    if (ending == RunStaged)
        return {kExitSuccess, options.reboot, options.reboot && !options.qtAging && !options.silent};
    if (!staged.path.IsEmpty()) {
        PutBackAndReport(staged);
    } else if (copy) {
        copy->writer.Discard();
        ReportNotRemoved(copy->writer);
    }
    return {kExitFailure, false, false};
}

// One run of the staging command, as its steps in run order. Each step
// returns RunGoesOn, or the ending that stops the run; End then prints the
// ending's message, puts right what the ending leaves behind and says how
// the program ends. Stage (app/Staging.cpp) runs the steps.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "app/DosRom.h"
#include "app/PackageLayout.h"
#include "app/StagingOptions.h"
#include "lib/DosFile.h"
#include "lib/ProgressLine.h"
#include "lib/TextString.h"

class ArgList;
class FirmwareInfo;
class VariableChannel;

// How a step leaves the run: RunGoesOn, or one of the ways a run ends, each
// with its message (StagingRun::End).
enum RunOutcome : uint8_t {
    RunGoesOn,  // not an ending: the next step runs
    // The command line or the machine: nothing was touched.
    RunTooManyArguments,
    RunCommandLineTooLong,
    RunNoMemory,
    RunUsage,  // "/?"
    RunUnknownOption,
    RunTwoRomFiles,
    RunVirtual8086,
    RunNotThisPlatform,
    // The package or "/ROM:" file: it cannot be opened or read, or is not
    // whole (PackageIntegrity), or is no firmware image (RomFileContent).
    RunNoPackage,
    RunUnreadable,
    RunNoTrailer,
    RunTrailerDamaged,
    RunNoPlaceOffset,
    RunOffsetMismatch,
    RunNoImage,
    RunOffsetNotLayout,
    RunMarkerDamaged,
    RunImageEndsInTrailer,
    RunRomFileEmpty,
    RunRomFileIsPackage,
    RunRomFileIsProgram,
    RunRomFileTooSmall,
    // The board check's refusals.
    RunWrongModel,
    RunTooOld,
    // The flow's refusal of a DOSROM path the request cannot describe, and
    // the writer's refusals and failures (DosRomResult): DOSROM as it was.
    RunPathTooLong,
    RunSameFile,
    RunRomTooLarge,
    RunNoSpace,
    RunNoCopyMemory,
    RunReadOnly,
    RunCannotCreate,
    RunReadFailed,
    RunWriteFailed,
    RunVerifyFailed,
    RunCannotReplace,
    // Ctrl-C or Ctrl-Break, seen at the start of a step or by the writer:
    // DOSROM as it was, or put back when it was in place already.
    RunStopped,
    RunStoreFailed,  // the firmware did not store the request: DOSROM goes back
    RunStaged,       // the request is stored
};

// How the program ends after the run: the exit code, or a warm reboot, after
// a "pause" when pause is set.
struct StageResult {
    int16_t exitCode;
    bool reboot;
    bool pause;
};

class StagingRun {
public:
    StagingRun(int16_t argc, char** argv);
    ~StagingRun();
    StagingRun(const StagingRun&) = delete;
    StagingRun& operator=(const StagingRun&) = delete;

    // The steps, in run order.
    [[nodiscard]] RunOutcome ReadCommandLine();
    [[nodiscard]] RunOutcome PrepareMachine();
    [[nodiscard]] RunOutcome OpenPackage();
    [[nodiscard]] RunOutcome CheckIntegrity();
    [[nodiscard]] RunOutcome CopyWhileChecking();
    [[nodiscard]] RunOutcome VerifyAndPutInPlace();
    [[nodiscard]] RunOutcome StoreRequest();

    // The ending's message, then what it leaves put right: a new copy not
    // in place goes (or is named where it stays), a DOSROM put in place
    // without a request goes back.
    [[nodiscard]] StageResult End(RunOutcome ending);

private:
    // The progress line and the writer, made once the package is open and
    // sound: the writer takes its handle and size.
    struct DosRomCopy {
        DosRomCopy(bool shown, DosHandle package, uint32_t packageSize, const TextString& packFilePath,
                   const TextString& dosRomPath, bool useRomFile)
            : progress(shown), writer(package, packageSize, packFilePath, dosRomPath, useRomFile, &progress) {}
        static void* operator new(size_t, void* room) noexcept { return room; }
        static void operator delete(void*, void*) noexcept {}
        ProgressLine progress;
        DosRomWriter writer;
    };
    // The run's objects on the heap, released after all else of the run, in
    // this order.
    struct HeapObjects {
        ~HeapObjects();
        ArgList* args = nullptr;
        VariableChannel* channel = nullptr;
        FirmwareInfo* firmware = nullptr;
    };

    void PrintEnding(RunOutcome ending);

    HeapObjects heap;
    int16_t argc;
    char** argv;
    int16_t named = -1;  // the argument a refusal of the command line names
    StagingOptions options;
    TextString programPath;
    TextString runningModel;
    uint16_t minMajor = 0;
    uint16_t minMinor = 0;
    TextString packFilePath;
    TextString dosRomPath;
    DosFile package;  // closed on every way out of the run
    uint32_t packageSize = 0;
    Place_Offset placeOffset{};  // the package's record, without "/ROM:"
    alignas(DosRomCopy) uint8_t copyRoom[sizeof(DosRomCopy)];
    DosRomCopy* copy = nullptr;  // in copyRoom once made
    // The writer's ending so far: RunGoesOn while its steps go well. The
    // refusal of a DOSROM path the request cannot describe, a refusal of
    // Prepare or a failure of the checked copy waits here for the check's
    // verdict, which is printed first.
    RunOutcome writerOutcome = RunGoesOn;
    StagedDosRom staged;        // DOSROM once in place
    bool earlierStays = false;  // the request is stored, and DOS would not remove the earlier DOSROM
};

#include "app/Staging.h"

#include "app/StagingRun.h"
#include "lib/ConsoleStream.h"
#include "lib/Print.h"
#include "platform/PlatformIo.h"
#include "seam/Cpu.h"
#include "seam/DosServices.h"

PlatformIo* gPlatformIo = nullptr;

namespace {

constexpr uint16_t kWarmBootFlagOffset = 0x72;  // 0040:0072
constexpr uint16_t kWarmBoot = 0x1234;

// The run, step by step, as far as the first step that ends it.
StageResult Stage(int16_t argc, char** argv) {
    StagingRun run(argc, argv);
    // Every argument stored, the options read, and none unknown or at odds.
    RunOutcome outcome = run.ReadCommandLine();
    // Real mode, the break handler, the hardware object, the console, the
    // banner, and the running firmware's record.
    if (outcome == RunGoesOn) outcome = run.PrepareMachine();
    // The package's path, an interrupted run's leftovers put right, the
    // package opened.
    if (outcome == RunGoesOn) outcome = run.OpenPackage();
    // The package whole (its trailer, its Place_Offset record, its image),
    // or the "/ROM:" file a firmware image.
    if (outcome == RunGoesOn) outcome = run.CheckIntegrity();
    // The new copy prepared and, unless "/X", written while the board check
    // reads the package.
    if (outcome == RunGoesOn) outcome = run.CopyWhileChecking();
    // The copy with "/X", the read-back, and the new copy in place as
    // DOSROM.
    if (outcome == RunGoesOn) outcome = run.VerifyAndPutInPlace();
    // The flash request stored in the firmware variable; the earlier DOSROM
    // removed.
    if (outcome == RunGoesOn) outcome = run.StoreRequest();
    // The ending's message, and DOSROM put right when the run ends without
    // a request.
    return run.End(outcome);
}

}  // namespace

void ExitCleanup() {
    delete gPlatformIo;
    delete gConsoleStream;
    // No pointer outlives its object: the host runs the program many times
    // in one process, and other code there reaches gPlatformIo too.
    gPlatformIo = nullptr;
    gConsoleStream = nullptr;
}

int16_t SetzruMain(int16_t argc, char** argv) {
    gPlatformIo = nullptr;
    gConsoleStream = nullptr;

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

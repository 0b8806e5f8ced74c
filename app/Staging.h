// The staging command: options, board check, package check, DOSROM, flash
// request, reboot. Returns the exit code; a warm reboot does not return.
#pragma once
#include <stdint.h>

class PlatformIo;

// The run's hardware object, exactly one for the whole run: the staging run
// makes it and hands it to the firmware classes, ExitCleanup releases it.
// Only the program reaches it.
extern PlatformIo* gPlatformIo;

// SetzruMain sets the two program-wide pointers to null when it starts.
int16_t SetzruMain(int16_t argc, char** argv);

// Releases the program-wide objects, PlatformIo and then ConsoleStream
// (which gives standard output its buffer back), and sets the pointers to
// null, after the run has released its own (StagingRun). Runs exactly once
// at every ending of a run.
void ExitCleanup();

// The staging command run on the simulated PC: the host build's entry, as
// app/dos/DosMain.cpp is the DOS build's. The machine is not reset before or
// after a run: set it up first, read its recordings afterwards.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/sim/SimMachine.h"

struct SimRunResult {
    bool rebooted = false;                // the run ended through the reset entry
    bool aborted = false;                 // DOS ended the program after a critical error
    bool fastReset = false;               // ... through port 0x92 bit 0 instead
    int exitCode = -1;                    // SetzruMain's result; -1 when rebooted
    std::string stdoutText;               // everything written to handle 1 during the run
    bool pauseRan = false;                // "pause" was run during the run
    uint16_t warmBootFlag = 0;            // the BIOS data area word at 0x472 at the end
    const SimMachine* machine = nullptr;  // the recordings
};

// Runs SetzruMain with args (args[0] the program path, e.g.
// "C:\\SETZRU.EXE") with the heap armed; SetzruMain flushes standard
// output on every way it returns and before its reset jump, and after a
// reboot from inside the run the runner flushes it (FlushStandardOutput).
// A SimReboot ends the run as "rebooted". The arguments reach SetzruMain whole; the command tail DOS
// would pass for them (a blank before each) counts as full
// (DosCommandTailFull) when it has 126 characters or more.
//
// An Abort after a critical error (SimAbort) ends the program as DOS does:
// its files are closed where they stand, its vectors put back, what it had
// buffered for standard output is lost. Whatever the ending, the
// program-wide objects (ExitCleanup's) are released before it returns.
SimRunResult RunSimulated(SimMachine& machine, const std::vector<std::string>& args);

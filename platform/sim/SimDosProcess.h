// What the simulated DOS keeps about the running program: its Ctrl-C
// (int 23h) and critical-error (int 24h) handlers, whether its command tail
// was full, and the command processor it runs.
//
// Ctrl-C: with the program's handler installed, a break sets the note that
// DosBreakRequested reads; without one, DOS would end the program there
// (BreakWithoutHandler). A critical error asks the program's handler (by
// CriticalErrorAnswer) and does what DOS does with the answer: Fail fails
// the call where AH allows it (bit 3), and turns into Abort where not;
// Ignore, where allowed (bit 5), reports the call done, and turns into Fail
// where not; Retry of a lasting error would repeat for ever
// (CriticalErrorRetry); Abort ends the program (SimAbort, caught by
// RunSimulated, app/sim/SimRunner.h). Without a handler DOS would prompt
// (CriticalErrorPrompt).
//
// The command processor: DosRunCommand("pause") writes "Press any key to
// continue . . ." and CR LF to standard output and consumes one key (no key
// left records NoKeyForPause and goes on); any other command records
// itself and writes "Bad command or file name" and CR LF. With
// SetCommandProcessor(false) DosRunCommand fails.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "seam/CriticalError.h"
#include "platform/sim/SimErrors.h"

// Thrown when DOS ends the program after a critical error (the handler
// answered Abort, or an answer DOS does not allow turned into Abort);
// caught by RunSimulated (app/sim/SimRunner.h).
struct SimAbort {};

class SimDosProcess {
public:
    void Reset() { *this = {}; }

    void InstallCriticalErrorHandler() { criticalHandler_ = true; }
    bool CriticalErrorHandlerInstalled() const { return criticalHandler_; }
    // A disk error with ah: Fail or Ignore, what the call does now; throws
    // SimAbort when DOS ends the program.
    CriticalErrorAction CriticalError(uint8_t ah, SimErrorLog& errors);
    uint16_t IgnoredErrorCount() const { return ignoredErrors_; }

    void InstallBreakHandler() {
        breakHandler_ = true;
        breakNote_ = false;
        ++breakHandlerInstalls_;
    }
    void RestoreBreakHandler() { breakHandler_ = false; }
    bool BreakHandlerInstalled() const { return breakHandler_; }
    uint32_t BreakHandlerInstalls() const { return breakHandlerInstalls_; }
    void Break(SimErrorLog& errors);
    bool BreakNote() const { return breakNote_; }
    // DOS ends the program: its vectors are put back.
    void End() {
        breakHandler_ = false;
        criticalHandler_ = false;
    }

    void SetCommandTailFull(bool full) { commandTailFull_ = full; }
    bool CommandTailFull() const { return commandTailFull_; }

    void SetCommandProcessor(bool present) { commandProcessor_ = present; }
    bool CommandProcessor() const { return commandProcessor_; }
    void RecordCommand(std::string line) { commands_.push_back(std::move(line)); }
    void NotePause() { ++pauseRuns_; }
    const std::vector<std::string>& Commands() const { return commands_; }
    uint32_t PauseRuns() const { return pauseRuns_; }

private:
    bool criticalHandler_ = false;
    uint16_t ignoredErrors_ = 0;  // Ignore answers since Reset()
    bool breakHandler_ = false;
    bool breakNote_ = false;
    uint32_t breakHandlerInstalls_ = 0;
    bool commandTailFull_ = false;
    bool commandProcessor_ = true;
    std::vector<std::string> commands_;
    uint32_t pauseRuns_ = 0;
};

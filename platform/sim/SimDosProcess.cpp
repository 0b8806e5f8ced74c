/*
 * Decides what a disk error or a Ctrl-C does to the program: the handler's answer is cut down to
 * what AH allows, then returned or thrown as SimAbort.
 */
#include "platform/sim/SimDosProcess.h"

CriticalErrorAction SimDosProcess::CriticalError(uint8_t ah, SimErrorLog& errors) {
    if (!criticalHandler_) {
        errors.Record(SimErrorKind::CriticalErrorPrompt, "a critical error without the program's int 24h handler");
        return CriticalFail;
    }
    CriticalErrorAction action = CriticalErrorAnswer(ah);
    if (action == CriticalRetry && (ah & kCriticalRetryAllowed)) {
        errors.Record(SimErrorKind::CriticalErrorRetry, "Retry answered to a lasting disk error");
        return CriticalFail;
    }
    // An answer DOS does not allow: Ignore and Retry become Fail, Fail
    // becomes Abort.
    if ((action == CriticalIgnore && !(ah & kCriticalIgnoreAllowed)) || action == CriticalRetry) action = CriticalFail;
    // Comes after the step above so that one answer can fall twice: Ignore with neither bit set
    // becomes Fail, then Abort.
    if (action == CriticalFail && !(ah & kCriticalFailAllowed)) action = CriticalAbort;
    if (action == CriticalAbort) throw SimAbort{};
    // Counted only once the Ignore has proved allowed.
    if (action == CriticalIgnore) ++ignoredErrors_;
    return action;
}

void SimDosProcess::Break(SimErrorLog& errors) {
    if (breakHandler_)
        breakNote_ = true;
    else
        errors.Record(SimErrorKind::BreakWithoutHandler, "Ctrl-C without the program's int 23h handler");
}

#include "platform/sim/SimDosProcess.h"

CriticalErrorAction SimDosProcess::CriticalError(uint8_t ah, SimErrorLog& errors) {
    if (!criticalHandler_) {
        errors.Record(SimErrorKind::kCriticalErrorPrompt, "a critical error without the program's int 24h handler");
        return kCriticalFail;
    }
    CriticalErrorAction action = CriticalErrorAnswer(ah);
    if (action == kCriticalRetry && (ah & kCriticalRetryAllowed)) {
        errors.Record(SimErrorKind::kCriticalErrorRetry, "Retry answered to a lasting disk error");
        return kCriticalFail;
    }
    // An answer DOS does not allow: Ignore and Retry become Fail, Fail
    // becomes Abort.
    if ((action == kCriticalIgnore && !(ah & kCriticalIgnoreAllowed)) || action == kCriticalRetry)
        action = kCriticalFail;
    if (action == kCriticalFail && !(ah & kCriticalFailAllowed)) action = kCriticalAbort;
    if (action == kCriticalAbort) throw SimAbort{};
    if (action == kCriticalIgnore) ++ignoredErrors_;
    return action;
}

void SimDosProcess::Break(SimErrorLog& errors) {
    if (breakHandler_)
        breakNote_ = true;
    else
        errors.Record(SimErrorKind::kBreakWithoutHandler, "Ctrl-C without the program's int 23h handler");
}

// The errors the simulated PC records: a program's use of the machine that
// real hardware or DOS would punish (a hang, a prompt, undefined behaviour)
// or that breaks a rule the core keeps. A test asserts on them after every
// run; the log keeps the first kLimit.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum class SimErrorKind : uint8_t {
    FlatReadRefused,         // FlatRead before flat addressing or with A20 off
    BadDescriptorTable,      // CpuLoadFlatFs handed a table without a 4 GB data segment at 0x10
    ModeSwitchInV86,         // CpuLoadFlatFs while the processor is in protected mode
    UnknownMsr,              // RDMSR of an MSR that was never set
    NoKeyForPause,           // "pause" ran with the key queue empty
    ScreenOutOfRange,        // a cell or cursor position outside 80x25
    ConventionalMemoryFull,  // PhysAddrOf ran past 0xA0000
    BadHandle,               // a DOS call with a handle that is not open
    RenameOfOpenFile,        // DosRename of a file that is open (DOS leaves that undefined)
    BreakWithoutHandler,     // a Ctrl-C came with no int 23h handler of the program: DOS would end it there
    CriticalErrorPrompt,     // a critical error with no int 24h handler of the program: DOS would prompt
    CriticalErrorRetry,      // the handler answered Retry to a lasting error: DOS would repeat it for ever
    FarOutOfBlock,           // a far access that starts inside a DOS memory block and runs past its end
    BadMemoryBlock,          // DosFreeMemory of an address that is no live block
    DeviceRead,              // a read from a character device other than NUL
};

struct SimError {
    SimErrorKind kind;
    std::string text;
};

class SimErrorLog {
public:
    void Reset() { *this = {}; }
    void Record(SimErrorKind kind, std::string text) {
        if (errors_.size() < kLimit) errors_.push_back({kind, std::move(text)});
    }
    bool Has(SimErrorKind kind) const {
        for (const SimError& e : errors_)
            if (e.kind == kind) return true;
        return false;
    }
    const std::vector<SimError>& All() const { return errors_; }

private:
    static constexpr size_t kLimit = 1000;
    std::vector<SimError> errors_;
};

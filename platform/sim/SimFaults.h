// Fault injection into the simulated PC's file operations.
//
// File operations on handles 5 and up and on paths (open, create, read,
// write, seek, close, delete, rename, attribute query, directory search)
// are counted, in
// total and per kind, from Reset(), and logged in order. Inject makes the
// nth one (1-based, counted in total or within one kind) fail, or for read
// and write transfer only half the bytes (Short); a failed close still
// releases the handle. A fault of kind CriticalError with an AH makes the
// nth read or write meet a disk error that the program's int 24h answer
// decides (SimDosProcess). InjectBreak(n) presses Ctrl-C during the nth
// operation. An observer, if set, is called at every counted operation
// before it runs.
//
// The heap's faults are the replaced operator new's (SimHeap.h).
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

enum class SimFileOp : uint8_t { Open, Create, Read, Write, Seek, Close, Delete, Rename, Attributes, Find, Any };
// CriticalError: DOS meets a disk error and calls the program's int 24h
// handler with the fault's AH (reads and writes; on any other operation the
// fault is a plain failure, as Fail).
enum class SimFaultKind : uint8_t { Fail, Short, CriticalError };

struct SimFileFault {
    SimFileOp op;
    uint32_t nth;
    SimFaultKind kind;
    uint8_t ah;  // CriticalError: what DOS passes the handler
};

class SimFaults {
public:
    void Reset() { *this = {}; }

    void Inject(SimFileOp op, uint32_t nth, SimFaultKind kind, uint8_t ah) { faults_.push_back({op, nth, kind, ah}); }
    void InjectBreak(uint32_t nth) { breakAt_ = nth; }
    void OnFileOp(std::function<void(SimFileOp)> observer) { observer_ = std::move(observer); }

    struct Hit {
        const SimFileFault* fault = nullptr;  // the fault that hits the operation, if any
        bool breakPressed = false;            // Ctrl-C comes during it
    };
    // Counts the operation, tells the observer and returns what hits it.
    Hit Count(SimFileOp op);

    uint32_t Counted(SimFileOp op) const { return counts_[(size_t)op]; }
    const std::vector<SimFileOp>& Log() const { return log_; }

private:
    uint32_t counts_[(size_t)SimFileOp::Any + 1] = {};
    std::vector<SimFileOp> log_;
    std::vector<SimFileFault> faults_;
    uint32_t breakAt_ = 0;
    std::function<void(SimFileOp)> observer_;
};

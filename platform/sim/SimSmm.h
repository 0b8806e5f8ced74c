// The SMM variable service of the simulated PC's firmware.
//
// CpuSmiWrite(ebx, esi, dx, ax) with dx the SMI port (SetSmiPort, default
// 0xB2), AL 0xEF and AH 0x03 reads the 80-byte block at EBX from simulated
// memory (GUID at 0, name address at 16, attributes at 20, data size at 24,
// data address at 28, command/status at 32, self address at 36), reads the
// UCS-2 name and the data at their physical addresses and stores the
// variable, then writes its status to block + 32. The status comes from the
// queued answers in turn (QueueStatus); once they are used up, every call
// succeeds with status 0. A status whose bits 8-15 are not zero stores
// nothing. A block whose offset 36 does not hold EBX is no block: the
// service answers nothing. A name without a terminating zero within 1024 code units, or a
// data size above 64 KiB, is answered with error 0x02 (invalid parameter)
// and stores nothing. With SetPresent(false) nothing answers and the block
// keeps what the program wrote. Every SMI write (to any port) is recorded
// (Calls()); every stored variable is kept (Variables()).
//
// A late SMI (SetLateness): a chipset may take the SMI some instructions
// after the port write, as QEMU under TCG does at the end of its
// translation block. The primitive keeps its registers loaded while the
// status field holds the command word, for at most kSimSmiWaitPolls polls
// of it (the stand-in for the DOS primitive's bounded wait); an SMI that
// lateness n polls after the write is taken during the wait sees the
// program's EBX and ESI. One later than the wait (kSmiAfterTheWait) is taken
// once the primitive has given its registers back: it sees EBX and ESI of
// 0, finds no block that names itself there, and answers nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "platform/sim/SimBus.h"

struct SimSmiCall {
    uint32_t ebx, esi;
    uint16_t dx, ax;
    bool onSmiPort;                 // dx was the SMI command port
    bool answered;                  // the variable service handled it and wrote a status
    uint32_t commandWord;           // block + 32 as the program left it
    uint32_t status;                // block + 32 after the call (== commandWord when not answered)
    std::array<uint8_t, 80> block;  // the parameter block as the program left it
};

struct SimVariable {
    std::u16string name;
    std::string nameAscii;         // the name's code units narrowed (each below 0x100)
    std::array<uint8_t, 16> guid;  // in memory order
    uint32_t attributes;
    std::vector<uint8_t> data;
};

class SimSmm {
public:
    void Reset() { *this = {}; }

    void SetSmiPort(uint16_t port) { smiPort_ = port; }
    uint16_t SmiPort() const { return smiPort_; }
    void SetPresent(bool present) { present_ = present; }
    void QueueStatus(uint32_t status) { answers_.push_back(status); }
    static constexpr uint32_t kSimSmiWaitPolls = 16;
    static constexpr uint32_t kSmiAfterTheWait = 0xFFFFFFFF;
    void SetLateness(uint32_t polls) { lateness_ = polls; }
    uint32_t Lateness() const { return lateness_; }

    // The SMI write itself: records the call and runs the service when it is
    // asked for, reading and writing memory through bus.
    void SmiWrite(uint32_t ebx, uint32_t esi, uint16_t dx, uint16_t ax, SimBus& bus);

    const std::vector<SimSmiCall>& Calls() const { return calls_; }
    const std::vector<SimVariable>& Variables() const { return variables_; }
    // The last stored variable of that name (and GUID, when given); null if none.
    const SimVariable* FindVariable(const std::string& nameAscii, const std::array<uint8_t, 16>* guid) const;

private:
    void VariableService(SimSmiCall& call, SimBus& bus);

    uint16_t smiPort_ = 0xB2;
    bool present_ = true;
    uint32_t lateness_ = 0;
    std::vector<uint32_t> answers_;
    size_t answersUsed_ = 0;
    std::vector<SimSmiCall> calls_;
    std::vector<SimVariable> variables_;
};

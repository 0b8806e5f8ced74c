// The simulated PC's I/O ports. Handlers per port (SetHandler) take
// precedence over the built-in devices; every access is recorded
// (Accesses()). Built in here:
//   0x92   System Control Port A: bit 1 is A20; writing bit 0 set is the
//          fast reset and ends the run like JumpToResetEntry (SimReboot).
//   0x3DA  colour adapter status: toggles bits 0 and 3 on each read; 0xFF
//          when SetColourAdapter(false).
// SimMachine routes the PCI ports (SimPci) and the SMI port (SimSmm); any
// other port reads all ones, and writes to it are recorded and dropped.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <vector>

// Thrown by JumpToResetEntry (and the fast reset of port 0x92); caught by
// RunSimulated (app/sim/SimRunner.h).
struct SimReboot {
    bool fastReset = false;  // through port 0x92 bit 0, not the reset entry
};

struct SimPortAccess {
    uint16_t port;
    uint8_t size;  // 1 or 4
    bool isOut;
    uint32_t value;  // written, or read
};

struct SimPortHandler {
    std::function<uint32_t(uint16_t port, uint8_t size)> in;               // null: all ones
    std::function<void(uint16_t port, uint8_t size, uint32_t value)> out;  // null: dropped
};

// What an access of size bytes reads from nothing.
inline uint32_t SimAllOnes(uint8_t size) { return size == 1 ? 0xFFu : 0xFFFFFFFFu; }

class SimPorts {
public:
    void Reset() { *this = {}; }

    void SetHandler(uint16_t port, SimPortHandler handler) { handlers_[port] = std::move(handler); }
    void SetColourAdapter(bool present) { colourAdapter_ = present; }
    bool A20Enabled() const { return (port92_ & 0x02) != 0; }

    // A handler's or a built-in device's answer; false when neither has the
    // port.
    bool In(uint16_t port, uint8_t size, uint32_t* value);
    // false when neither a handler nor a built-in device took the write.
    bool Out(uint16_t port, uint8_t size, uint32_t value);

    void Record(const SimPortAccess& access) { accesses_.push_back(access); }
    const std::vector<SimPortAccess>& Accesses() const { return accesses_; }
    void ClearAccesses() { accesses_.clear(); }

private:
    std::map<uint16_t, SimPortHandler> handlers_;
    std::vector<SimPortAccess> accesses_;
    bool colourAdapter_ = true;
    uint8_t retrace_ = 0;
    uint8_t port92_ = 0;
};

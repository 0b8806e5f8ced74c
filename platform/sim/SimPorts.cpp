/*
 * Answers a port from its registered handler first, then from the built-in 0x92 and 0x3DA, and
 * returns false for the rest so that the caller can decide.
 */
#include "platform/sim/SimPorts.h"

bool SimPorts::In(uint16_t port, uint8_t size, uint32_t* value) {
    auto handler = handlers_.find(port);
    if (handler != handlers_.end()) {
        *value = handler->second.in ? handler->second.in(port, size) : SimAllOnes(size);
    } else if (port == 0x92) {
        *value = port92_;
    } else if (port == 0x3DA) {
        if (colourAdapter_) {
            // Successive reads alternate between 0x09 and 0x00, so a loop waiting for either level
            // ends.
            retrace_ ^= 0x09;
            *value = retrace_;
        } else {
            *value = 0xFF;
        }
    } else {
        return false;
    }
    return true;
}

bool SimPorts::Out(uint16_t port, uint8_t size, uint32_t value) {
    auto handler = handlers_.find(port);
    if (handler != handlers_.end()) {
        if (handler->second.out) handler->second.out(port, size, value);
    } else if (port == 0x92) {
        // Bit 0 is not kept, so reading the port back never shows it set.
        port92_ = (uint8_t)(value & 0xFE);
        if (value & 0x01) throw SimReboot{true};
    } else {
        return false;
    }
    return true;
}

// Client of the firmware's variable service in System Management Mode: a
// parameter block in memory, EBX and ESI pointing at it, and the command byte
// 0xEF written to the SMI command port that the FACP names.
#pragma once
#include <stdint.h>

#include "lib/HeapBuffer.h"

class PlatformIo;

// The parameter block handed to the firmware by physical address.
constexpr int16_t kSmiBlockSize = 80;
constexpr int16_t kSmiBlockGuid = 0;
constexpr int16_t kSmiBlockName = 16;  // physical address of the UCS-2 name
constexpr int16_t kSmiBlockAttributes = 20;
constexpr int16_t kSmiBlockDataSize = 24;
constexpr int16_t kSmiBlockData = 28;    // physical address of the data
constexpr int16_t kSmiBlockStatus = 32;  // command word in, status out
constexpr int16_t kSmiBlockSelf = 36;    // physical address of the block
constexpr int16_t kGuidSize = 16;

constexpr uint8_t kSmiVariableCommand = 0xEF;
constexpr uint8_t kSmiSetVariable = 0x03;
constexpr uint16_t kSmiSetVariableWord = (uint16_t)(kSmiSetVariable << 8 | kSmiVariableCommand);
constexpr uint8_t kSmiErrorRetry = 0x87;  // the firmware asks for one more attempt

// Offset of SMI_CMD (32-bit, the port in the low 16 bits) in the FACP.
constexpr uint16_t kFacpSmiCommand = 48;

class VariableChannel {
public:
    // Takes the SMI command port from the FACP, which it finds through io;
    // 0 when there is none.
    explicit VariableChannel(const PlatformIo& io);

    // Stores a variable; true when the firmware reported success. Error
    // 0x87 on the first attempt earns exactly one more. Without an SMI port
    // nothing is written to any port and the result is false.
    [[nodiscard]] bool SetVariable(const char* name, const uint8_t* guid, uint32_t attributes, uint32_t dataSize,
                                   const void* data);

    [[nodiscard]] uint16_t SmiCommandPort() const { return smiCommandPort; }

    // The name widened to UCS-2 with a 16-bit zero after it, on the heap:
    // (length + 1) * 2 bytes, empty when no buffer can be had.
    [[nodiscard]] static HeapBuffer ToUcs2(const char* name);

private:
    // One attempt. On failure command carries the firmware's error code in
    // its high byte (status & 0xFF00).
    [[nodiscard]] bool SmiVariableCall(const char* name, const uint8_t* guid, uint32_t attributes, uint32_t dataSize,
                                       const void* data, uint16_t& command);

    uint16_t smiCommandPort;
};

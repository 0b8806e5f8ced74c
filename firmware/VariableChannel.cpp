#include "firmware/VariableChannel.h"

#include "firmware/AcpiTables.h"
#include "seam/Bytes.h"
#include "seam/Cpu.h"

VariableChannel::VariableChannel(const PlatformIo& io) : smiCommandPort(0) {
    AcpiTables* tables = new AcpiTables(io);
    if (!tables) return;
    if (tables->found) {
        uint32_t length = 0;
        const uint8_t* facp = tables->GetTable("FACP", &length);
        // The port is the low half of SMI_CMD: a table that holds those two
        // bytes has it, even when it ends before the field's upper half.
        if (facp && length >= kFacpSmiCommand + 2u) smiCommandPort = LoadLe16(facp + kFacpSmiCommand);
    }
    delete tables;
}

HeapBuffer VariableChannel::ToUcs2(const char* name) {
    const uint32_t n = (uint32_t)TextLength(name);
    HeapBuffer buffer((n + 1) * 2);
    uint8_t* wide = buffer.Bytes();
    if (!wide) return buffer;
    for (uint32_t i = 0; i < n; ++i) {
        wide[2 * i] = (uint8_t)name[i];
        wide[2 * i + 1] = 0;
    }
    wide[2 * n] = 0;
    wide[2 * n + 1] = 0;
    return buffer;
}

bool VariableChannel::SmiVariableCall(const char* name, const uint8_t* guid, uint32_t attributes, uint32_t dataSize,
                                      const void* data, uint16_t& command) {
    const HeapBuffer wideName = ToUcs2(name);
    if (wideName.IsEmpty()) {
        command = 0;  // no firmware error code: not worth a retry
        return false;
    }
    // Bytes 40-79 carry nothing; they are cleared rather than left to
    // whatever the stack held.
    uint8_t block[kSmiBlockSize];
    FillBytes(block, 0, sizeof block);
    CopyBytes(block + kSmiBlockGuid, guid, kGuidSize);
    StoreLe32(block + kSmiBlockName, PhysAddrOf(wideName.Bytes(), wideName.Size()));
    StoreLe32(block + kSmiBlockDataSize, dataSize);
    StoreLe32(block + kSmiBlockData, PhysAddrOf(data, dataSize));
    StoreLe32(block + kSmiBlockAttributes, attributes);
    const uint32_t blockAddress = PhysAddrOf(block, sizeof block);
    StoreLe32(block + kSmiBlockStatus, command);
    StoreLe32(block + kSmiBlockSelf, blockAddress);

    CpuSmiWrite(blockAddress, blockAddress + kSmiBlockStatus, smiCommandPort, command, block + kSmiBlockStatus);

    // Only bits 8-15 of the status tell: zero is success.
    const uint32_t status = LoadLe32(block + kSmiBlockStatus);
    const bool ok = (status & 0xFF00) == 0;
    if (!ok) command = (uint16_t)(status & 0xFF00);
    return ok;
}

bool VariableChannel::SetVariable(const char* name, const uint8_t* guid, uint32_t attributes, uint32_t dataSize,
                                  const void* data) {
    // No FACP, or one without an SMI port: there is nobody to ask.
    if (smiCommandPort == 0) return false;
    uint16_t command = kSmiSetVariableWord;
    if (SmiVariableCall(name, guid, attributes, dataSize, data, command)) return true;
    if ((uint8_t)(command >> 8) != kSmiErrorRetry) return false;
    command = kSmiSetVariableWord;
    return SmiVariableCall(name, guid, attributes, dataSize, data, command);
}

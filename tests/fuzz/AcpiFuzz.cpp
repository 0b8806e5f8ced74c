// The ACPI walk over arbitrary memory images (MemoryImage.h: chunks at any
// 32-bit address), then the variable channel that takes its SMI port from
// the FACP and one SetVariable through the simulated SMM service.
//
// What must hold whatever the tables say: the walk ends, the list stays
// within kMaxRecords, every table handed out has a length a whole table can
// have and its copy holds the bytes at its address, the channel's port is
// the FACP's SMI_CMD (or 0 without one) and an SMI is written only to it.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/AcpiTables.h"
#include "firmware/VariableChannel.h"
#include "seam/Bytes.h"
#include "platform/sim/SimMachine.h"
#include "tests/support/AcpiRecords.h"
#include "tests/support/MemoryImage.h"

namespace {

const char* const kSignatures[] = {"RSD ", "RSDT", "FACP", "FACS", "DSDT", "APIC", "XSDT", "FAC", "FACPX", ""};

void CheckTable(AcpiTables& tables, const char* signature) {
    const SimMachine& m = SimMachine::Get();
    uint32_t address = 0xDEAD, length = 0xBEEF;
    const bool found = tables.FindTable(signature, &address, &length);
    if (!found) {
        fuzz::Check(address == 0xDEAD && length == 0xBEEF, "FindTable leaves its outputs alone when it fails");
        fuzz::Check(std::strlen(signature) != 4 || tables.GetTable(signature) == nullptr,
                    "GetTable is null when FindTable fails");
        return;
    }
    fuzz::Check(std::strlen(signature) == 4, "only four-character signatures match");
    fuzz::Check(m.PeekBytes(address, 4) == std::vector<uint8_t>(signature, signature + 4),
                "the table found carries the signature");
    fuzz::Check(length <= AcpiTables::kMaxTableLength, "a table's length is bounded");
    uint32_t copyLength = 0;
    const uint8_t* copy = tables.GetTable(signature, &copyLength);
    fuzz::Check(copy != nullptr && copyLength == length, "GetTable copies what FindTable found");
    fuzz::Check(std::vector<uint8_t>(copy, copy + copyLength) == m.PeekBytes(address, copyLength),
                "the copy holds the table's bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::MachineRun run;
    fuzz::Input in(data, size);
    const uint8_t smiAnswer = in.U8();
    fuzz::PokeChunks(in, [](uint32_t a) { return a; });
    SimMachine& m = SimMachine::Get();
    if (smiAnswer & 1) m.QueueSmiError(smiAnswer);

    fuzz::PlatformScope platform;
    uint16_t facpPort = 0;
    {
        AcpiTables tables(platform.Io());
        fuzz::Check(AcpiRecordCount(tables) <= AcpiTables::kMaxRecords, "the list is bounded");
        fuzz::Check(!tables.found || AcpiRecordCount(tables) >= 2, "an RSDP brings its RSDT record");
        fuzz::Check(tables.found || AcpiRecordCount(tables) == 0, "no RSDP, no records");
        for (const char* signature : kSignatures) CheckTable(tables, signature);
        uint32_t length = 0;
        const uint8_t* facp = tables.GetTable("FACP", &length);
        if (facp && length >= kFacpSmiCommand + 2u) facpPort = LoadLe16(facp + kFacpSmiCommand);
    }

    VariableChannel channel(platform.Io());
    fuzz::Check(channel.SmiCommandPort() == facpPort, "the channel's port is the FACP's SMI_CMD");
    const uint8_t guid[16] = {0x96, 0xFC, 0xD1, 0xBB, 0x5D, 0x03, 0xE6, 0x41,
                              0xA7, 0x9C, 0x7C, 0x5F, 0x9D, 0xAC, 0x51, 0x08};
    const uint8_t request[9] = {2, 0, 0, 9, 24, 0, 0, 0, 0};
    m.SetSmiPort(facpPort);
    const size_t callsBefore = m.SmiCalls().size();
    const bool stored = channel.SetVariable("OvnZRUtility", guid, 7, sizeof request, request);
    const size_t calls = m.SmiCalls().size() - callsBefore;
    fuzz::Check(facpPort != 0 || (!stored && calls == 0), "no port: no SMI and no success");
    fuzz::Check(calls <= 2, "at most two SMI writes");
    for (size_t i = callsBefore; i < m.SmiCalls().size(); ++i)
        fuzz::Check(m.SmiCalls()[i].dx == facpPort, "the SMI goes to the FACP's port");
    fuzz::Check(stored == (m.FindVariable("OvnZRUtility") != nullptr), "success means the variable is stored");
    return 0;
}

// Firmware structures planted in the simulated PC's BIOS area: the ACPI
// tables that lead to the SMI command port (RSDP, RSDT, FACP with its FACS
// and DSDT), with valid checksums.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

class SimMachine;

struct SimAcpiLayout {
    uint32_t rsdp = 0;
    uint32_t rsdt = 0;
    uint32_t facp = 0;
    uint32_t facs = 0;
    uint32_t dsdt = 0;
};

struct SimAcpiOptions {
    uint32_t base = 0xF0000;     // the RSDP; the tables follow it (base must be 16-aligned)
    uint8_t rsdpRevision = 0;    // 0: a 20-byte RSDP; otherwise 36 bytes with Length
    uint32_t smiCommand = 0xB2;  // the FACP's SMI_CMD field (offset 48)
};

// A table: the 36-byte header (signature, Length, revision 1, OEM fields)
// followed by body, with its checksum byte set so that all bytes sum to 0.
std::vector<uint8_t> SimAcpiTable(const std::string& signature, const std::vector<uint8_t>& body);

// Writes RSDP, RSDT (one entry: the FACP), FACP (FIRMWARE_CTRL = FACS,
// DSDT = DSDT, SMI_CMD), FACS and DSDT at options.base and upwards, each at a
// 16-byte boundary; the whole set takes less than 0x200 bytes.
SimAcpiLayout PlantAcpiTables(SimMachine& machine, const SimAcpiOptions& options = {});

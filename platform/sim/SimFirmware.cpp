/*
 * Builds a chain of ACPI tables as byte vectors and copies them into the machine's memory. All
 * addresses are worked out first, because each table holds the address of the next: RSDP to RSDT
 * to FACP, and from there to FACS and DSDT. SimAcpiTable adds header and checksum where the common
 * layout applies; the RSDP and FACS are laid out by hand.
 */
#include "platform/sim/SimFirmware.h"

#include "seam/Bytes.h"
#include "platform/sim/SimMachine.h"

namespace {

// Overwrites four bytes in place, so the vector must already reach offset + 4.
void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) { StoreLe32(bytes.data() + offset, value); }

uint8_t Sum(const std::vector<uint8_t>& bytes, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum = (uint8_t)(sum + bytes[i]);
    return sum;
}

uint32_t Align16(uint32_t address) { return (address + 15) & ~15u; }

}  // namespace

std::vector<uint8_t> SimAcpiTable(const std::string& signature, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> table(36, 0);
    for (size_t i = 0; i < 4 && i < signature.size(); ++i) table[i] = (uint8_t)signature[i];
    table.insert(table.end(), body.begin(), body.end());
    Put32(table, 4, (uint32_t)table.size());
    table[8] = 1;  // revision
    const char* oem = "SIMPC SIMBOARD";
    for (size_t i = 0; i < 14; ++i) table[10 + i] = (uint8_t)oem[i];  // OEMID, OEM table ID
    // Comes last: byte 9 is still zero here, so a sum of 0x34 over the rest stores 0xCC, and any
    // later change would break the total.
    table[9] = (uint8_t)(0 - Sum(table, table.size()));
    return table;
}

SimAcpiLayout PlantAcpiTables(SimMachine& machine, const SimAcpiOptions& options) {
    SimAcpiLayout layout;
    uint32_t rsdpLength = options.rsdpRevision == 0 ? 20 : 36;
    layout.rsdp = options.base;
    // With the default base and a 20-byte RSDP, 0xF0014 rounds up to 0xF0020.
    layout.rsdt = Align16(layout.rsdp + rsdpLength);
    layout.facp = Align16(layout.rsdt + 40);
    layout.facs = Align16(layout.facp + 116);
    layout.dsdt = Align16(layout.facs + 64);

    std::vector<uint8_t> rsdp(rsdpLength, 0);
    const char* signature = "RSD PTR ";
    for (size_t i = 0; i < 8; ++i) rsdp[i] = (uint8_t)signature[i];
    for (size_t i = 0; i < 6; ++i) rsdp[9 + i] = (uint8_t) "SIMPC "[i];
    rsdp[15] = options.rsdpRevision;
    Put32(rsdp, 16, layout.rsdt);
    if (rsdpLength == 36) Put32(rsdp, 20, 36);
    rsdp[8] = (uint8_t)(0 - Sum(rsdp, 20));
    // Covers all 36 bytes including byte 8, so the first checksum must already be in place.
    if (rsdpLength == 36) rsdp[32] = (uint8_t)(0 - Sum(rsdp, 36));
    machine.LoadBlob(layout.rsdp, rsdp);

    std::vector<uint8_t> rsdtBody(4);
    Put32(rsdtBody, 0, layout.facp);
    machine.LoadBlob(layout.rsdt, SimAcpiTable("RSDT", rsdtBody));

    std::vector<uint8_t> facpBody(116 - 36, 0);
    // Offsets are those in the finished table less the 36-byte header that SimAcpiTable puts in
    // front.
    Put32(facpBody, 36 - 36, layout.facs);
    Put32(facpBody, 40 - 36, layout.dsdt);
    Put32(facpBody, 48 - 36, options.smiCommand);
    machine.LoadBlob(layout.facp, SimAcpiTable("FACP", facpBody));

    // The FACS has no checksum and a 64-byte Length of its own.
    std::vector<uint8_t> facs(64, 0);
    for (size_t i = 0; i < 4; ++i) facs[i] = (uint8_t) "FACS"[i];
    Put32(facs, 4, 64);
    machine.LoadBlob(layout.facs, facs);

    machine.LoadBlob(layout.dsdt, SimAcpiTable("DSDT", {}));
    return layout;
}

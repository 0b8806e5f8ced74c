// Locates the firmware's ACPI tables: the RSDP in the BIOS area, the RSDT it
// points to, every table the RSDT lists and the FACS and DSDT of each FACP.
// Hands out a table's address and length, or a heap copy of it, by its
// four-character signature. Reads physical memory through the PlatformIo it
// is given and never writes it.
#pragma once
#include <stdint.h>

#include "lib/HeapBuffer.h"

class PlatformIo;
class TableList;

// One located structure; owned by the AcpiTables that found it.
struct TableRecord {
    uint32_t address;  // physical address
    uint32_t length;   // the header's Length (for the RSDP: 20, or its Length)
};

class AcpiTables {
public:
    // Searches and walks at once, through io, which must outlive the object.
    explicit AcpiTables(const PlatformIo& io);
    ~AcpiTables();
    AcpiTables(const AcpiTables&) = delete;
    AcpiTables& operator=(const AcpiTables&) = delete;

    // Address and length of the first structure whose header starts with the
    // four characters of signature; false, outputs untouched, when there is
    // none or its length cannot be a whole table (kMinTableLength to
    // kMaxTableLength; for the RSDP, from 20).
    [[nodiscard]] bool FindTable(const char* signature, uint32_t* address, uint32_t* length) const;
    // A copy of that whole table, valid until the next GetTable that returns
    // one or until the object goes; null when absent or when no buffer can be
    // had (an earlier copy then stays valid). length, when given, receives
    // the copy's size.
    [[nodiscard]] const uint8_t* GetTable(const char* signature, uint32_t* length = nullptr);

    static constexpr uint32_t kHeaderLength = 36;
    static constexpr uint32_t kMinTableLength = kHeaderLength;
    static constexpr uint32_t kMaxTableLength = 0x10000;
    // Records beyond this many are not taken: firmware tables that refer to
    // each other without end cannot grow the list past it.
    static constexpr int16_t kMaxRecords = 256;

    bool found;  // an RSDP with a valid checksum was found

private:
    friend struct AcpiTablesProbe;  // the tests' view of the records (tests/support/AcpiRecords.h)

    [[nodiscard]] bool SearchRsdp();
    void WalkTables();
    void AppendRecord(uint32_t address, uint32_t length);
    [[nodiscard]] bool SeenBefore(int16_t index, uint32_t address) const;
    [[nodiscard]] static bool LengthUsable(int16_t index, uint32_t length);

    const PlatformIo& io;
    HeapBuffer tableCopy;
    TableList* tables;
};

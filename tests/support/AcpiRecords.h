// The records an AcpiTables found, in the order it found them (the RSDP
// first, then the RSDT and what each RSDT and FACP names): what the tests of
// the walk look at. The class keeps the list to itself and hands out only
// whole tables; this friend reads the list for the tests and fuzz targets.
#pragma once
#include <stdint.h>

#include "firmware/AcpiTables.h"
#include "firmware/TableList.h"

struct AcpiTablesProbe {
    static int16_t Count(const AcpiTables& t) { return t.tables ? t.tables->Count() : 0; }
    static const TableRecord* At(const AcpiTables& t, int16_t index) {
        return t.tables ? static_cast<const TableRecord*>(t.tables->ItemAt(index)) : nullptr;
    }
};

// How many records t holds, and the record at index (0: the RSDP).
inline int16_t AcpiRecordCount(const AcpiTables& t) { return AcpiTablesProbe::Count(t); }
inline const TableRecord* AcpiRecordAt(const AcpiTables& t, int16_t index) { return AcpiTablesProbe::At(t, index); }

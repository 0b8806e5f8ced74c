// AcpiTables on the simulated PC: the RSDP search, the table walk and its
// list order, FindTable and GetTable, and firmware tables that are malformed
// (lengths out of bounds, tables that list themselves or each other,
// allocations that fail).
#include "firmware/AcpiTables.h"

#include "seam/Bytes.h"
#include "tests/support/AcpiRecords.h"
#include "tests/support/FirmwareTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using fixtures::AcpiTable;
using fixtures::Facp;
using fixtures::Facs;
using fixtures::Rsdp;
using fixtures::Rsdt;

using Records = std::vector<std::pair<uint32_t, uint32_t>>;  // address, length

// Flattens the list into address and length pairs in list order, so that one EXPECT_EQ checks the
// count, the order and any repeated entries together.
Records RecordsOf(const AcpiTables& t) {
    Records out;
    for (int16_t i = 0; i < AcpiRecordCount(t); ++i) out.push_back({AcpiRecordAt(t, i)->address, AcpiRecordAt(t, i)->length});
    return out;
}

class AcpiTablesTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        Io();
    }
    void Load(uint32_t at, const std::vector<uint8_t>& bytes) { sim().LoadBlob(at, bytes); }
};

// The expected order is breadth first: both RSDT entries (FACP, MADT) are listed before the FACS
// and DSDT that the FACP points to. The RSDT's 44 bytes are its 36-byte header and two 4-byte
// entries.
TEST_F(AcpiTablesTest, TheWalkListsRsdpRsdtFacpMadtFacsDsdt) {
    PlantTypicalAcpi();
    AcpiTables t(Io());
    ASSERT_TRUE(t.found);
    const Records expected = {{kRsdpAt, 20},          {kRsdtAt, 44}, {kFacpAt, 116},
                              {kMadtAt, kMadtLength}, {kFacsAt, 64}, {kDsdtAt, kDsdtLength}};
    EXPECT_EQ(RecordsOf(t), expected);
}

TEST_F(AcpiTablesTest, FindTableAndGetTableBySignature) {
    PlantTypicalAcpi(0x1234ABCD);
    AcpiTables t(Io());
    ASSERT_TRUE(t.found);
    // "RSD " finds the RSDP because lookups compare four characters, while the RSDP's own
    // signature is the eight characters "RSD PTR ".
    const struct {
        const char* signature;
        uint32_t address, length;
    } cases[] = {{"FACP", kFacpAt, 116},         {"APIC", kMadtAt, kMadtLength}, {"FACS", kFacsAt, 64},
                 {"DSDT", kDsdtAt, kDsdtLength}, {"RSDT", kRsdtAt, 44},          {"RSD ", kRsdpAt, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        // Start values that no planted table has, so a call that returns true without writing its
        // outputs is caught.
        uint32_t address = 1, length = 2;
        ASSERT_TRUE(t.FindTable(c.signature, &address, &length));
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(length, c.length);
        uint32_t copied = 0;
        const uint8_t* copy = t.GetTable(c.signature, &copied);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copied, c.length);
        EXPECT_EQ(std::vector<uint8_t>(copy, copy + copied), sim().PeekBytes(c.address, c.length));
    }
    const uint8_t* facp = t.GetTable("FACP");
    ASSERT_NE(facp, nullptr);
    // Offset 48 of the FACP is its SMI command port, the value handed to PlantTypicalAcpi above.
    // Reading it back shows that the copy holds the table's body and not just its header.
    EXPECT_EQ(LoadLe32(facp + 48), 0x1234ABCDu);
}

// Besides wrong lengths, the list has two four-character names that must miss: "facp", because
// case counts, and "XSDT", which is not in the list. "FACPX" and "FACP " begin with a real
// signature, so a comparison that stopped after four characters would accept them.
TEST_F(AcpiTablesTest, SignaturesOfOtherLengthsNeverMatch) {
    PlantTypicalAcpi();
    AcpiTables t(Io());
    for (const char* signature : {"FAC", "FACPX", "FACP ", "", "F", "facp", "XSDT"}) {
        SCOPED_TRACE(signature);
        uint32_t address = 0xAAAA, length = 0xBBBB;
        EXPECT_FALSE(t.FindTable(signature, &address, &length));
        EXPECT_EQ(address, 0xAAAAu);  // outputs untouched
        EXPECT_EQ(length, 0xBBBBu);
        EXPECT_EQ(t.GetTable(signature), nullptr);
    }
}

// The pointer from GetTable belongs to the AcpiTables object and lasts until a later call
// succeeds. The failed "SSDT" lookup must therefore leave the FACP copy alone, as it is read again
// right after. Once the DSDT has been fetched, facp must not be used any more.
TEST_F(AcpiTablesTest, GetTableKeepsTheEarlierCopyWhenTheTableIsMissing) {
    PlantTypicalAcpi();
    AcpiTables t(Io());
    const uint8_t* facp = t.GetTable("FACP");
    ASSERT_NE(facp, nullptr);
    EXPECT_EQ(t.GetTable("SSDT"), nullptr);
    EXPECT_EQ(std::memcmp(facp, "FACP", 4), 0);
    const uint8_t* dsdt = t.GetTable("DSDT");
    ASSERT_NE(dsdt, nullptr);
    EXPECT_EQ(std::memcmp(dsdt, "DSDT", 4), 0);
}

TEST_F(AcpiTablesTest, GetTableReleasesTheEarlierCopy) {
    PlantTypicalAcpi();
    sim().ArmHeap(true);
    {
        AcpiTables t(Io());
        // This is the peak reached during construction, not the bytes in use now. The bound below
        // therefore allows for two DSDT-sized copies on top of that peak, while copies kept from
        // 20 rounds would pile up beyond it.
        const uint64_t before = sim().HeapPeakBytes();
        for (int i = 0; i < 20; ++i) {
            ASSERT_NE(t.GetTable("DSDT"), nullptr);
            ASSERT_NE(t.GetTable("FACP"), nullptr);
        }
        // Never more than one copy plus the one being made.
        EXPECT_LE(sim().HeapPeakBytes(), before + 2 * kDsdtLength);
    }
    sim().ArmHeap(false);
}

// One layout of RSDPs in memory, as address and bytes, and the outcome of the search. rsdpAt and
// rsdpLength are compared only when found is true.
struct RsdpCase {
    const char* what;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> rsdps;
    bool found;
    uint32_t rsdpAt;
    uint32_t rsdpLength;
};

TEST_F(AcpiTablesTest, RsdpSearch) {
    // The rows cover both ends of the search from 0xE0000 to 0xFFFF0 in steps of 16. At the last
    // position the RSDT address, at offset 16 of the RSDP, already lies at 0x100000, so reading
    // the record must not stop at 1 MiB.
    const RsdpCase cases[] = {
        {"last position 0xFFFF0", {{0xFFFF0, Rsdp(kRsdtAt)}}, 1, 0xFFFF0, 20},
        {"first position 0xE0000", {{0xE0000, Rsdp(kRsdtAt)}}, 1, 0xE0000, 20},
        {"not on a 16-byte boundary", {{0xF0008, Rsdp(kRsdtAt)}}, 0, 0, 0},
        {"below the BIOS area", {{0xDFFF0, Rsdp(kRsdtAt)}}, 0, 0, 0},
        {"bad checksum only", {{0xF0000, Rsdp(kRsdtAt, 0, 36, false)}}, 0, 0, 0},
        {"lower one wins", {{0xF0000, Rsdp(kRsdtAt)}, {0xE8000, Rsdp(kRsdtAt, 2)}}, 1, 0xE8000, 36},
        {"lower one with a bad checksum is passed over",
         {{0xE8000, Rsdp(kRsdtAt, 0, 36, false)}, {0xE8010, Rsdp(kRsdtAt)}},
         1,
         0xE8010,
         20},
        {"revision 2 takes its Length", {{0xF0000, Rsdp(kRsdtAt, 2, 36, true, 0x7FFF0000)}}, 1, 0xF0000, 36},
        {"revision 0 is 20 whatever its Length says", {{0xF0000, Rsdp(kRsdtAt, 0, 0x99)}}, 1, 0xF0000, 20},
    };
    for (const RsdpCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs empty memory: the RSDP that the second row puts at 0xE0000 would
        // otherwise win the search in all the later ones.
        FreshMachine();
        Io();
        for (const auto& [at, bytes] : c.rsdps) Load(at, bytes);
        // A valid RSDT is present in every row, so a failed search can only come from the RSDP.
        Load(kRsdtAt, Rsdt({}));
        AcpiTables t(Io());
        ASSERT_EQ(t.found, c.found);
        if (!c.found) {
            EXPECT_EQ(AcpiRecordCount(t), 0);
            uint32_t a, l;
            EXPECT_FALSE(t.FindTable("RSDT", &a, &l));
            EXPECT_EQ(t.GetTable("RSDT"), nullptr);
            continue;
        }
        // The 32-bit RSDT is walked, never the XSDT.
        const Records expected = {{c.rsdpAt, c.rsdpLength}, {kRsdtAt, 36}};
        EXPECT_EQ(RecordsOf(t), expected);
    }
}

TEST_F(AcpiTablesTest, ZeroEntriesAndZeroPointers) {
    Load(kRsdpAt, Rsdp(kRsdtAt));
    // Three entries make the RSDT 36 + 3 * 4 = 48 bytes long, and its recorded length counts the
    // zero entries too.
    Load(kRsdtAt, Rsdt({0, kFacpAt, 0}));
    Load(kFacpAt, Facp(0, kDsdtAt, 0xB2));
    Load(kDsdtAt, AcpiTable("DSDT", {1, 2, 3, 4}));
    // RSDT entries of 0 add nothing; an FACS address of 0 is still taken,
    // with whatever Length stands at offset 4 of physical address 0.
    sim().Poke32(4, 0x1234);
    AcpiTables t(Io());
    const Records expected = {{kRsdpAt, 20}, {kRsdtAt, 48}, {kFacpAt, 116}, {0, 0x1234}, {kDsdtAt, 40}};
    EXPECT_EQ(RecordsOf(t), expected);
}

TEST_F(AcpiTablesTest, RsdtOfHeaderLengthOnly) {
    Load(kRsdpAt, Rsdp(kRsdtAt));
    Load(kRsdtAt, Rsdt({}));
    AcpiTables t(Io());
    const Records expected = {{kRsdpAt, 20}, {kRsdtAt, 36}};
    EXPECT_EQ(RecordsOf(t), expected);
}

// facpLength goes into the FACP's Length field; usable says whether FindTable and GetTable must
// then offer the table.
struct LengthCase {
    const char* what;
    uint32_t facpLength;
    bool usable;
};

TEST_F(AcpiTablesTest, ATableWithAnImpossibleLengthIsAbsent) {
    // The accepted range is 36 (a bare header) to 0x10000 inclusive, with rows on both sides of
    // each limit.
    const LengthCase cases[] = {
        {"0", 0, false},
        {"20", 20, false},
        {"35", 35, false},
        {"36", 36, true},
        {"116", 116, true},
        {"64 KiB", 0x10000, true},
        {"64 KiB + 1", 0x10001, false},
        {"16 MiB", 0x01000000, false},
        {"4 GiB - 1", 0xFFFFFFFF, false},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.what);
        FreshMachine();
        Io();
        Load(kRsdpAt, Rsdp(kRsdtAt));
        Load(kRsdtAt, Rsdt({kFacpAt, kMadtAt}));
        Load(kFacpAt, Facp(kFacsAt, kDsdtAt, 0xB2, c.facpLength));
        Load(kMadtAt, AcpiTable("APIC", fixtures::Bytes(8, 0)));
        Load(kFacsAt, Facs());
        Load(kDsdtAt, AcpiTable("DSDT"));
        AcpiTables t(Io());
        ASSERT_TRUE(t.found);
        // The record stays, with the Length as read.
        ASSERT_GE(AcpiRecordCount(t), 4);
        // Index 2 is the first RSDT entry, after the RSDP and the RSDT. An unusable table keeps
        // its place in the list, and it is the lookups that pass over it.
        EXPECT_EQ(AcpiRecordAt(t, 2)->address, kFacpAt);
        EXPECT_EQ(AcpiRecordAt(t, 2)->length, c.facpLength);
        uint32_t address = 0, length = 0;
        EXPECT_EQ(t.FindTable("FACP", &address, &length), c.usable);
        EXPECT_EQ(t.GetTable("FACP") != nullptr, c.usable);
        // A whole FACP is parsed: its FACS and DSDT follow the MADT. One
        // that cannot be whole is not parsed at all, except a short one that
        // still holds both addresses.
        const int16_t expectedCount = c.usable && c.facpLength >= 44 ? 6 : 4;
        // Four records are the RSDP, RSDT, FACP and MADT. Length 36 is usable but still gives
        // four, since the FACS and DSDT addresses stand at offsets 36 and 40, beyond its end.
        EXPECT_EQ(AcpiRecordCount(t), expectedCount);
        // The other tables are still there.
        EXPECT_TRUE(t.FindTable("APIC", &address, &length));
    }
}

// The FACS address fills bytes 36 to 39 and the DSDT address bytes 40 to 43. Length 39 cuts the
// first one short, 40 holds it whole, 43 cuts the second and 44 holds both. Without a MADT the
// count starts at three: RSDP, RSDT and FACP.
TEST_F(AcpiTablesTest, AShortFacpGivesOnlyTheAddressesItHolds) {
    const struct {
        uint32_t length;
        int16_t records;
    } cases[] = {{36, 3}, {39, 3}, {40, 4}, {43, 4}, {44, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        FreshMachine();
        Io();
        Load(kRsdpAt, Rsdp(kRsdtAt));
        Load(kRsdtAt, Rsdt({kFacpAt}));
        // The bytes beyond Length hold addresses that must not be taken.
        Load(kFacpAt, Facp(kFacsAt, kDsdtAt, 0xB2, c.length));
        AcpiTables t(Io());
        EXPECT_EQ(AcpiRecordCount(t), c.records);
        if (c.records >= 4) {
            EXPECT_EQ(AcpiRecordAt(t, 3)->address, kFacsAt);
        }
        if (c.records >= 5) {
            EXPECT_EQ(AcpiRecordAt(t, 4)->address, kDsdtAt);
        }
    }
}

// The self-reference is recorded a second time but not walked again; a second walk would list the
// MADT twice, or never end.
TEST_F(AcpiTablesTest, AnRsdtThatListsItselfEnds) {
    Load(kRsdpAt, Rsdp(kRsdtAt));
    Load(kRsdtAt, Rsdt({kRsdtAt, kMadtAt}));
    Load(kMadtAt, AcpiTable("APIC", fixtures::Bytes(8, 0)));
    AcpiTables t(Io());
    const Records expected = {{kRsdpAt, 20}, {kRsdtAt, 44}, {kRsdtAt, 44}, {kMadtAt, 44}};
    EXPECT_EQ(RecordsOf(t), expected);
}

TEST_F(AcpiTablesTest, LoopsOfTablesEnd) {
    // RSDT A lists RSDT B and the FACP; B lists A; the FACP names A as its
    // FACS and itself as its DSDT.
    const uint32_t rsdtB = 0x07FE0800;
    Load(kRsdpAt, Rsdp(kRsdtAt));
    Load(kRsdtAt, Rsdt({rsdtB, kFacpAt}));
    Load(rsdtB, Rsdt({kRsdtAt}));
    Load(kFacpAt, Facp(kRsdtAt, kFacpAt, 0xB2));
    AcpiTables t(Io());
    // The order traced: the RSDP gives A; A gives B and the FACP; B gives A again; the FACP gives
    // A as its FACS and itself as its DSDT. Repeats get a record, but their entries are not
    // followed again.
    const Records expected = {{kRsdpAt, 20}, {kRsdtAt, 44}, {rsdtB, 40},   {kFacpAt, 116},
                              {kRsdtAt, 44}, {kRsdtAt, 44}, {kFacpAt, 116}};
    EXPECT_EQ(RecordsOf(t), expected);
    uint32_t address = 0, length = 0;
    ASSERT_TRUE(t.FindTable("FACP", &address, &length));
    EXPECT_EQ(address, kFacpAt);
}

TEST_F(AcpiTablesTest, TheListIsBounded) {
    // An RSDT of 64 KiB: 16,375 entries, each naming another RSDT.
    std::vector<uint32_t> entries;
    // The entries cycle through 600 distinct RSDTs, so each is named 27 or 28 times. They stand
    // 0x40 apart, which leaves room for the 36 + 2 * 4 = 44 bytes of each.
    for (uint32_t i = 0; i < (0x10000 - 36) / 4; ++i) entries.push_back(0x08000000 + 0x40 * (i % 600));
    Load(kRsdpAt, Rsdp(kRsdtAt));
    Load(kRsdtAt, Rsdt(entries));
    for (uint32_t i = 0; i < 600; ++i)
        Load(0x08000000 + 0x40 * i, Rsdt({kRsdtAt, 0x08000000 + 0x40 * ((i + 1) % 600)}));
    AcpiTables t(Io());
    EXPECT_TRUE(t.found);
    // Reaching the limit ends the list without failing the whole: found stays true and the records
    // already taken can still be looked up.
    EXPECT_EQ(AcpiRecordCount(t), AcpiTables::kMaxRecords);
    EXPECT_EQ(AcpiRecordAt(t, 1)->length, 0x10000u);
    uint32_t address = 0, length = 0;
    EXPECT_TRUE(t.FindTable("RSDT", &address, &length));
}

TEST_F(AcpiTablesTest, EveryFailedAllocationMeansAbsentNeverACrash) {
    PlantTypicalAcpi();
    // Count the allocations of one construction and one GetTable.
    sim().ArmHeap(true);
    // The number of allocations in a run without faults, which sets how far the loop below goes.
    // The check that it exceeds 10 keeps the loop from passing with next to nothing tried.
    uint32_t total = 0;
    {
        const uint32_t before = sim().AllocCount();
        AcpiTables t(Io());
        ASSERT_NE(t.GetTable("FACP"), nullptr);
        total = sim().AllocCount() - before;
    }
    ASSERT_GT(total, 10u);
    for (uint32_t n = 1; n <= total; ++n) {
        SCOPED_TRACE(n);
        // The fault is set by absolute allocation number, so the current count is added to make
        // the nth allocation from here fail.
        sim().InjectAllocFault(sim().AllocCount() + n);
        AcpiTables t(Io());
        uint32_t address = 0, length = 0;
        const bool facpFound = t.FindTable("FACP", &address, &length);
        const uint8_t* facp = t.GetTable("FACP");
        // A null result is allowed, because the failed allocation may be the copy itself. A copy
        // that is returned must be complete, down to the default command port 0xB2.
        if (facp) {
            EXPECT_TRUE(facpFound);
            EXPECT_EQ(std::memcmp(facp, "FACP", 4), 0);
            EXPECT_EQ(LoadLe32(facp + 48), 0xB2u);
        }
        if (!t.found) {
            EXPECT_EQ(AcpiRecordCount(t), 0);
        }
        for (int16_t i = 0; i < AcpiRecordCount(t); ++i) EXPECT_NE(AcpiRecordAt(t, i), nullptr);
        sim().InjectAllocFault(0);
    }
    sim().ArmHeap(false);
}

struct AllocCase {
    const char* what;
    uint32_t nth;  // of the construction's allocations, 1-based
    bool found;
    int16_t records;
    bool facp;
};

// A failure costs only what depends on it. Without the RSDT record just the RSDP is left; without
// the RSDT copy its entries cannot be read, which leaves two. Losing the FACP record still leaves
// the MADT, so three. Losing the FACP copy, the 11th allocation, leaves four records and drops
// only the FACS and DSDT.
TEST_F(AcpiTablesTest, WhichAllocationFailedDecidesWhatIsAbsent) {
    // Allocations in order: the list; RSDP record and node; RSDT record and
    // node; the RSDT copy; FACP, MADT records and nodes; the FACP copy; ...
    const AllocCase cases[] = {
        {"the list", 1, 0, 0, false},        {"the RSDP record", 2, 0, 0, false}, {"the RSDP node", 3, 0, 0, false},
        {"the RSDT record", 4, 1, 1, false}, {"the RSDT copy", 6, 1, 2, false},   {"the FACP record", 7, 1, 3, false},
        {"the FACP copy", 11, 1, 4, true},
    };
    PlantTypicalAcpi();
    sim().ArmHeap(true);
    for (const AllocCase& c : cases) {
        SCOPED_TRACE(c.what);
        sim().InjectAllocFault(sim().AllocCount() + c.nth);
        AcpiTables t(Io());
        // The fault is cleared before GetTable makes its own copy, so a null there means that the
        // walk lost the FACP. That is why the "FACP copy" row still expects the table.
        sim().InjectAllocFault(0);
        EXPECT_EQ(t.found, c.found);
        EXPECT_EQ(AcpiRecordCount(t), c.records);
        EXPECT_EQ(t.GetTable("FACP") != nullptr, c.facp);
    }
    sim().ArmHeap(false);
}

}  // namespace

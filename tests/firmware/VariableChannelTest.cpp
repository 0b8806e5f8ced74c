// VariableChannel against the simulated SMM variable service: the port from
// the FACP, the parameter block, name copy and registers the firmware sees,
// the one retry after 0x87, and channels that have no port.
#include "firmware/VariableChannel.h"

#include "seam/Bytes.h"
#include "platform/sim/SimFirmware.h"
#include "tests/support/FirmwareTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using fixtures::AcpiTable;
using fixtures::Facp;
using fixtures::Rsdp;
using fixtures::Rsdt;

// {BBD1FC96-035D-41E6-A79C-7C5F9DAC5108} in memory order.
const std::array<uint8_t, 16> kGuid = {0x96, 0xFC, 0xD1, 0xBB, 0x5D, 0x03, 0xE6, 0x41,
                                       0xA7, 0x9C, 0x7C, 0x5F, 0x9D, 0xAC, 0x51, 0x08};
// 25 bytes with zeros from the second byte on, so the data can only travel by its explicit size; a
// copy that treated it as text would stop after one byte.
const std::vector<uint8_t> kRequest = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, '\\', 0, 'D', 0,
                                       'O',  0,    'S',  0,    'R',  0,    'O',  0,    'M',  0,    0, 0};

// Gives the tests a machine with Io() already called but no ACPI tables. Each test plants its
// tables before it constructs a channel, because the port is available from the channel as soon as
// it exists.
class VariableChannelTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        Io();
    }
    void PlantTables(uint32_t smiCommand = 0xB2) {
        SimAcpiOptions options;
        options.smiCommand = smiCommand;
        PlantAcpiTables(sim(), options);
    }
    // A fresh board with the tables and the service's answers queued.
    void FreshBoard(const std::vector<uint32_t>& statuses = {}, uint32_t smiCommand = 0xB2) {
        // The reset comes first, so that the tables and queued answers go into the new machine and
        // nothing stored by an earlier case is left to be found.
        FreshMachine();
        Io();
        PlantTables(smiCommand);
        for (uint32_t s : statuses) sim().QueueSmiStatus(s);
    }
    // Attributes 7 and a size of 25 are the values the tests look for at offsets 20 and 24 of the
    // parameter block.
    bool Store(VariableChannel& channel, const char* name = "OvnZRUtility") {
        return channel.SetVariable(name, kGuid.data(), 7, (uint32_t)kRequest.size(), kRequest.data());
    }
};

TEST_F(VariableChannelTest, ThePortIsTheLowHalfOfSmiCmd) {
    // 0xABCD1234 shows the upper half being dropped. 0x10000 is not zero as a whole, yet its low
    // half is, so it gives port 0, which stands for no port.
    const struct {
        uint32_t smiCommand;
        uint16_t port;
    } cases[] = {{0xB2, 0xB2}, {0xB0, 0xB0}, {0xABCD1234, 0x1234}, {0x10000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.smiCommand);
        FreshBoard({}, c.smiCommand);
        VariableChannel channel(Io());
        EXPECT_EQ(channel.SmiCommandPort(), c.port);
    }
}

// The port is the low 16 bits of SMI_CMD, bytes 48 and 49: an FACP that
// ends inside the upper half of the field still has it.
TEST_F(VariableChannelTest, AnFacpEndingInsideSmiCmdHasThePortWhenItHoldsTheLowHalf) {
    // With length 49 the table ends after byte 48, so only half of the port is there. The result
    // must then be 0 and not a port made from that single byte.
    const struct {
        uint32_t length;
        uint16_t port;
    } cases[] = {{48, 0}, {49, 0}, {50, 0xB2}, {51, 0xB2}, {52, 0xB2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        FreshMachine();
        Io();
        sim().LoadBlob(kRsdpAt, Rsdp(kRsdtAt));
        sim().LoadBlob(kRsdtAt, Rsdt({kFacpAt}));
        sim().LoadBlob(kFacpAt, Facp(kFacsAt, kDsdtAt, 0xB2, c.length));
        VariableChannel channel(Io());
        EXPECT_EQ(channel.SmiCommandPort(), c.port);
        // The store succeeds exactly when there is a port, so a truncated table is seen to affect
        // the call and not just the getter.
        EXPECT_EQ(Store(channel), c.port != 0);
    }
}

TEST_F(VariableChannelTest, TheFirmwareSeesTheBlockNameAndDataAsLaidDown) {
    PlantTables();
    VariableChannel channel(Io());
    // Drops whatever the construction did on the ports, so the count of writes below covers the
    // store alone.
    sim().ClearPortAccesses();
    ASSERT_TRUE(Store(channel));

    ASSERT_EQ(sim().SmiCalls().size(), 1u);
    const SimSmiCall& call = sim().SmiCalls()[0];
    EXPECT_TRUE(call.onSmiPort);
    EXPECT_TRUE(call.answered);
    EXPECT_EQ(call.dx, 0xB2);
    EXPECT_EQ(call.ax, 0x03EF);
    // The block holds its own address at offset 36, which ties the snapshot to EBX. ESI points 32
    // bytes into the same block, at the command word. Before those come the GUID at 0, the name
    // pointer at 16, the attributes at 20, the data size at 24 and the data pointer at 28.
    EXPECT_EQ(LoadLe32(call.block.data() + 36), call.ebx);
    EXPECT_EQ(call.esi, call.ebx + 32);
    EXPECT_EQ(std::vector<uint8_t>(call.block.begin(), call.block.begin() + 16),
              std::vector<uint8_t>(kGuid.begin(), kGuid.end()));
    EXPECT_EQ(LoadLe32(call.block.data() + 20), 7u);
    EXPECT_EQ(LoadLe32(call.block.data() + 24), kRequest.size());
    EXPECT_EQ(call.commandWord, 0x000003EFu);
    // The command word fills 32 bits with a zero upper half, while AX carries the same 0x03EF in
    // 16 bits.
    EXPECT_EQ(LoadLe32(call.block.data() + 32), 0x000003EFu);
    // The name and the data are passed by address, so the two pointers must be set and differ from
    // each other; the name must also lie apart from the block.
    const uint32_t nameAt = LoadLe32(call.block.data() + 16), dataAt = LoadLe32(call.block.data() + 28);
    EXPECT_NE(nameAt, 0u);
    EXPECT_NE(dataAt, 0u);
    EXPECT_NE(nameAt, dataAt);
    EXPECT_NE(nameAt, call.ebx);

    // One port write only: the SMI.
    int writes = 0;
    // isOut adds 1 for a write and 0 for a read, so port reads do not disturb the count.
    for (const SimPortAccess& a : sim().PortAccesses()) writes += a.isOut;
    EXPECT_EQ(writes, 1);

    const SimVariable* v = sim().FindVariable("OvnZRUtility");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->name, u"OvnZRUtility");
    EXPECT_EQ(v->guid, kGuid);
    EXPECT_EQ(v->attributes, 7u);
    EXPECT_EQ(v->data, kRequest);
}

TEST_F(VariableChannelTest, AnEmptyNameStillPassesItsAddress) {
    PlantTables();
    VariableChannel channel(Io());
    // An empty name still becomes one zero unit of two bytes, so there is a buffer whose address
    // goes into the block at offset 16.
    ASSERT_TRUE(Store(channel, ""));
    ASSERT_EQ(sim().SmiCalls().size(), 1u);
    EXPECT_NE(LoadLe32(sim().SmiCalls()[0].block.data() + 16), 0u);
    ASSERT_EQ(sim().Variables().size(), 1u);
    EXPECT_TRUE(sim().Variables()[0].name.empty());
}

TEST_F(VariableChannelTest, Ucs2CopyWidensEachByteAndEndsWithAZeroUnit) {
    // 0xE9 must become E9 00. Widening it through a signed char would give E9 FF.
    const struct {
        std::string name;
        std::vector<uint8_t> wide;
    } cases[] = {
        {"", {0, 0}}, {"A", {'A', 0, 0, 0}}, {"Ab\xE9", {'A', 0, 'b', 0, 0xE9, 0, 0, 0}},  // no code-page translation
    };
    for (const auto& c : cases) {
        const HeapBuffer buffer = VariableChannel::ToUcs2(c.name.c_str());
        ASSERT_NE(buffer.Bytes(), nullptr);
        EXPECT_EQ(std::vector<uint8_t>(buffer.Bytes(), buffer.Bytes() + buffer.Size()), c.wide) << c.name;
    }
    const HeapBuffer buffer = VariableChannel::ToUcs2("OvnZRUtility");
    const uint8_t* wide = buffer.Bytes();
    ASSERT_NE(wide, nullptr);
    // Twelve letters and the closing unit, two bytes each: 13 * 2 = 26.
    ASSERT_EQ(buffer.Size(), 26u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(wide[2 * i], (uint8_t) "OvnZRUtility"[i]);
        EXPECT_EQ(wide[2 * i + 1], 0);
    }
    // Both bytes of the last unit must be zero; the OR checks them in one go.
    EXPECT_EQ(wide[24] | wide[25], 0);
}

// An answer queue with the expected outcome. The call count tells a failure that was retried from
// one that was given up at once, which the result alone would not show.
struct RetryCase {
    const char* what;
    std::vector<uint32_t> statuses;  // the service's answers in turn (then success)
    bool result;
    size_t calls;
};

TEST_F(VariableChannelTest, OneRetryAfterErrorCode87Only) {
    // The error code is bits 8 to 15 of the status: 0x8700 gives 0x87, while 0xFFFF00EF and
    // 0x00870000 both give 0 and count as success. A second 0x87 is final, so there are at most
    // two calls.
    const RetryCase cases[] = {
        {"success at once", {}, true, 1},
        {"0x87 then success", {0x8700}, true, 2},
        {"0x87 twice", {0x8700, 0x8700}, false, 2},
        {"0x87 then 0x03", {0x8700, 0x0300}, false, 2},
        {"0x03: no retry", {0x0300}, false, 1},
        {"0x86: no retry", {0x8600}, false, 1},
        {"0x88: no retry", {0x8800}, false, 1},
        {"only bits 8-15 count", {0xFFFF00EF}, true, 1},
        {"0x87 in bits 16-23 is success", {0x00870000}, true, 1},
        {"0x87 with other low and high bits", {0xFFFF87FF}, true, 2},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.what);
        FreshBoard(c.statuses);
        VariableChannel channel(Io());
        EXPECT_EQ(Store(channel), c.result);
        const std::vector<SimSmiCall>& calls = sim().SmiCalls();
        // The count is asserted before the loop, because a loop over missing calls would pass
        // without checking anything.
        ASSERT_EQ(calls.size(), c.calls);
        for (const SimSmiCall& call : calls) {
            // Each attempt lays down a fresh block with the set-variable word.
            EXPECT_EQ(call.ax, 0x03EF);
            // The first answer was written to the status field, which shares its place with the
            // command. A retry that reused the block unchanged would send 0x8700 here instead of
            // 0x03EF.
            EXPECT_EQ(call.commandWord, 0x03EFu);
            EXPECT_EQ(call.esi, call.ebx + 32);
            EXPECT_EQ(LoadLe32(call.block.data() + 36), call.ebx);
            EXPECT_EQ(LoadLe32(call.block.data() + 20), 7u);
            EXPECT_EQ(LoadLe32(call.block.data() + 24), kRequest.size());
        }
        // The variable exists only if the store reported success, so a refused request leaves no
        // trace in the service.
        EXPECT_EQ(sim().FindVariable("OvnZRUtility") != nullptr, c.result);
    }
}

TEST_F(VariableChannelTest, NobodyAnsweringFailsWithoutRetry) {
    PlantTables();
    // The port write still takes place and is recorded, but nothing replies to it.
    sim().SetSmmPresent(false);
    VariableChannel channel(Io());
    EXPECT_FALSE(Store(channel));
    ASSERT_EQ(sim().SmiCalls().size(), 1u);
    EXPECT_FALSE(sim().SmiCalls()[0].answered);
    // The command word is still in the status field. Its bits 8 to 15 are 0x03, a code that is
    // neither success nor 0x87, which fits a failure without a second call.
    EXPECT_EQ(sim().SmiCalls()[0].status, 0x03EFu);
}

// A chipset that asserts SMI# some instructions after the port write (QEMU
// under TCG takes it at the end of its translation block): the primitive
// keeps EBX and ESI loaded until the firmware has answered, so a late SMI
// still finds the block, also for the retry after 0x87. Only an SMI later
// than the bounded wait meets the caller's registers again: the firmware
// finds no block there, answers nothing, and the store fails as one that
// nobody answered, with no retry.
TEST_F(VariableChannelTest, ALateSmiStillFindsTheBlockWhileTheWaitLasts) {
    // The last two rows mark the edge of the wait: an SMI at poll kSimSmiWaitPolls is still
    // served, one after the wait is not. The row with 0x8700 is late on both attempts, so the
    // registers have to be held for the retry too.
    const struct {
        const char* what;
        uint32_t lateness;  // polls of the status field
        std::vector<uint32_t> statuses;
        bool stored;
        size_t calls;
    } cases[] = {
        {"at the write", 0, {}, true, 1},
        {"one poll late", 1, {}, true, 1},
        {"a few polls late", 5, {}, true, 1},
        {"late, and 0x87 first", 3, {0x8700}, true, 2},
        {"at the wait's last poll", SimSmm::kSimSmiWaitPolls, {}, true, 1},
        {"after the wait", SimSmm::kSmiAfterTheWait, {}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshBoard(c.statuses);
        sim().SetSmiLateness(c.lateness);
        VariableChannel channel(Io());
        EXPECT_EQ(Store(channel), c.stored);
        const std::vector<SimSmiCall>& calls = sim().SmiCalls();
        ASSERT_EQ(calls.size(), c.calls);
        for (const SimSmiCall& call : calls) {
            // In this table an answer and a successful store go together. The 0x87 reply counts as
            // answered, so the comparison also holds for the first call of the retry row.
            EXPECT_EQ(call.answered, c.stored);
            // Compares the whole condition with the expected outcome: the registers must describe
            // a block when the store succeeds and must not when the SMI comes after the wait.
            EXPECT_EQ(call.ebx != 0 && call.esi == call.ebx + 32, c.stored) << "the registers the SMI met";
        }
        const SimVariable* v = sim().FindVariable("OvnZRUtility");
        ASSERT_EQ(v != nullptr, c.stored);
        if (v) {
            EXPECT_EQ(v->data, kRequest);
        }
    }
}

// The functions in the table have no access to the fixture, so they plant through
// SimMachine::Get() or a free helper.
struct NoPortCase {
    const char* what;
    void (*plant)();
};

TEST_F(VariableChannelTest, WithoutAPortNothingIsWrittenToAnyPort) {
    // The search can break at each link: no RSDP, an RSDT that lists only another table, an FACP
    // whose SMI_CMD is zero, and one of 49 bytes that cuts the port in half. All four must end
    // with port 0.
    const NoPortCase cases[] = {
        {"no RSDP", [] {}},
        {"no FACP",
         [] {
             SimMachine::Get().LoadBlob(kRsdpAt, Rsdp(kRsdtAt));
             SimMachine::Get().LoadBlob(kRsdtAt, Rsdt({kMadtAt}));
             SimMachine::Get().LoadBlob(kMadtAt, AcpiTable("APIC", fixtures::Bytes(8, 0)));
         }},
        {"SMI_CMD 0", [] { PlantTypicalAcpi(0); }},
        {"an FACP too short to hold the port",
         [] {
             SimMachine::Get().LoadBlob(kRsdpAt, Rsdp(kRsdtAt));
             SimMachine::Get().LoadBlob(kRsdtAt, Rsdt({kFacpAt}));
             SimMachine::Get().LoadBlob(kFacpAt, Facp(kFacsAt, kDsdtAt, 0xB2, 49));
         }},
    };
    for (const NoPortCase& c : cases) {
        SCOPED_TRACE(c.what);
        FreshMachine();
        Io();
        c.plant();
        VariableChannel channel(Io());
        EXPECT_EQ(channel.SmiCommandPort(), 0);
        // Without this, accesses made while the channel was being built would fail the check for
        // an empty list below.
        sim().ClearPortAccesses();
        EXPECT_FALSE(Store(channel));
        EXPECT_TRUE(sim().SmiCalls().empty());
        // Stricter than counting SMIs: the refused store must not read a port either.
        EXPECT_TRUE(sim().PortAccesses().empty());
    }
}

TEST_F(VariableChannelTest, AFailedNameCopyFailsTheAttempt) {
    const struct {
        const char* what;
        // Each attempt makes its own name copy, so the first allocation belongs to the first
        // attempt and the second to the retry.
        uint32_t failAt;  // allocation of SetVariable, 1-based
        std::vector<uint32_t> statuses;
        size_t calls;
    } cases[] = {
        {"first attempt", 1, {}, 0},
        {"the retry", 2, {0x8700}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshBoard(c.statuses);
        VariableChannel channel(Io());
        // Armed only after the channel exists, so that failAt counts from the first allocation of
        // the store and not from those of the construction.
        sim().ArmHeap(true);
        sim().InjectAllocFault(sim().AllocCount() + c.failAt);
        EXPECT_FALSE(Store(channel));
        sim().ArmHeap(false);
        sim().InjectAllocFault(0);
        // A failed copy stops its attempt before the SMI: no call at all in the first case, and in
        // the second only the call that was answered with 0x87.
        EXPECT_EQ(sim().SmiCalls().size(), c.calls);
        EXPECT_TRUE(sim().Variables().empty());
    }
}

TEST_F(VariableChannelTest, EveryFailedAllocationOfTheConstructionIsHarmless) {
    PlantTables();
    sim().ArmHeap(true);
    // A trial construction without a fault counts the allocations, so the loop below follows the
    // real number and needs no change when the construction does.
    const uint32_t before = sim().AllocCount();
    { VariableChannel probe(Io()); }
    const uint32_t total = sim().AllocCount() - before;
    // Guards against a count near zero, with which the loop would test next to nothing and still
    // pass.
    ASSERT_GT(total, 5u);
    for (uint32_t n = 1; n <= total; ++n) {
        SCOPED_TRACE(n);
        // The fault is given as an absolute allocation number, and the count keeps growing from
        // pass to pass, so it is read again each time. With n = 1 the next allocation fails.
        sim().InjectAllocFault(sim().AllocCount() + n);
        VariableChannel channel(Io());
        // Cleared once the constructor is done, so the fault cannot strike an allocation outside
        // it.
        sim().InjectAllocFault(0);
        // Either the port was found or the channel has none; never another.
        EXPECT_TRUE(channel.SmiCommandPort() == 0xB2 || channel.SmiCommandPort() == 0);
    }
    sim().ArmHeap(false);
}

}  // namespace

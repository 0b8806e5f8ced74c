// The simulated PC's own rules, which the other tests rely on.
#include <string.h>

#include <new>

#include "app/Staging.h"
#include "app/sim/SimRunner.h"
#include "platform/PlatformIo.h"
#include "seam/Cpu.h"
#include "seam/DosServices.h"
#include "seam/Screen.h"
#include "platform/sim/SimFirmware.h"
#include "tests/support/SimFixture.h"

namespace {

// Checks the simulated PC through the same calls a program makes: memory and flat reads, PCI and
// MSR access, the SMI variable service, ACPI tables, DOS files and devices, injected faults and
// whole runs. Tests set up the machine, act through the CPU, port, screen or DOS functions, then
// compare the results with what the machine recorded: port and SMI logs, stored variables, errors
// and counters. Many tests are tables of cases run in one loop, with SCOPED_TRACE naming the
// failing row. Where a case depends on a fresh state, its loop calls Reset first and then repeats
// the setup that the case needs.
class SimMachineTest : public SimFixture {};

// ---- memory ----

TEST_F(SimMachineTest, UnmappedMemoryReadsAllOnesAndPagesKeepWhatIsWritten) {
    EXPECT_EQ(machine().Peek32(0x12345678), 0xFFFFFFFFu);
    machine().Poke8(0x12345678, 0x5A);
    // The value is little-endian, so the poked byte is the lowest one and the three neighbours
    // still read 0xFF. A first write must not turn the rest of its page into zeros.
    EXPECT_EQ(machine().Peek32(0x12345678), 0xFFFFFF5Au);
    // The four bytes fill 0xFFFFC to 0xFFFFF, the last ones below 1 MB. The lowest address gets
    // 0x44, and the next byte up, 0x100000, must stay unmapped.
    machine().Poke32(0xFFFFC, 0x11223344);  // across no page boundary, at the top of 1 MB
    EXPECT_EQ(machine().Peek8(0xFFFFC), 0x44);
    EXPECT_EQ(machine().Peek8(0x100000), 0xFF);  // no wrap to address 0
}

TEST_F(SimMachineTest, PhysAddrOfAliasesHostBytesAndKeepsOneAddressPerObject) {
    uint8_t block[80] = {};
    uint32_t address = PhysAddrOf(block, sizeof block);
    // The mapping has to lie in conventional memory, at or above 64 KiB and below 0xA0000, and
    // start on a 16-byte boundary. Asking again for the same object must give the same address.
    EXPECT_GE(address, 0x10000u);
    EXPECT_LT(address, 0xA0000u);
    EXPECT_EQ(address % 16, 0u);
    EXPECT_EQ(PhysAddrOf(block, sizeof block), address);
    EXPECT_EQ(PhysAddrOf(block + 32, 4), address + 32);  // inside the mapping

    uint8_t other[3] = {1, 2, 3};
    uint32_t otherAddress = PhysAddrOf(other, sizeof other);
    // Another object gets a range of its own, starting after all 80 bytes of the first, so a write
    // through one mapping cannot reach the other.
    EXPECT_GE(otherAddress, address + 80);

    // The mapping is an alias and not a copy, so changes must show in both directions: a host
    // write is seen by Peek8, and a Poke8 lands in the host array.
    block[5] = 0xAB;
    EXPECT_EQ(machine().Peek8(address + 5), 0xAB);
    machine().Poke8(address + 6, 0xCD);
    EXPECT_EQ(block[6], 0xCD);
    EXPECT_EQ(machine().Peek8(otherAddress + 2), 3);
}

// ---- flat addressing ----

struct FlatCase {
    const char* what;
    // The descriptor placed at offset 0x10 of the table. Bytes 0-1 are the low limit, 2-4 and 7
    // the base, 5 the access byte, and 6 the flags with the high limit. With 0xCF there, the limit
    // is 0xFFFFF units of 4 KiB, which spans 4 GiB; with 0x00 it is only 64 KiB.
    uint8_t entry10[8];
    bool a20;
    bool protectedMode;
    // Whether the FS load succeeds. This is separate from A20: the "A20 off" row opens FS, yet its
    // reads are still refused.
    bool opens;
    // An error that must be on record at the end. Rows that open FS name FlatReadRefused, which
    // the read made before the switch has already caused.
    SimErrorKind error;
};

TEST_F(SimMachineTest, FlatReadsNeedA4GbDescriptorAndA20) {
    const FlatCase cases[] = {
        {"flat data segment", {0xFF, 0xFF, 0, 0, 0, 0x92, 0xCF, 0}, true, false, true, SimErrorKind::FlatReadRefused},
        {"A20 off", {0xFF, 0xFF, 0, 0, 0, 0x92, 0xCF, 0}, false, false, true, SimErrorKind::FlatReadRefused},
        {"64 KiB limit", {0xFF, 0xFF, 0, 0, 0, 0x92, 0x00, 0}, true, false, false, SimErrorKind::BadDescriptorTable},
        {"base not 0", {0xFF, 0xFF, 0, 0, 1, 0x92, 0xCF, 0}, true, false, false, SimErrorKind::BadDescriptorTable},
        {"not present", {0xFF, 0xFF, 0, 0, 0, 0x12, 0xCF, 0}, true, false, false, SimErrorKind::BadDescriptorTable},
        {"code segment", {0xFF, 0xFF, 0, 0, 0, 0x9A, 0xCF, 0}, true, false, false, SimErrorKind::BadDescriptorTable},
        {"virtual-8086 mode", {0xFF, 0xFF, 0, 0, 0, 0x92, 0xCF, 0}, true, true, false, SimErrorKind::ModeSwitchInV86},
    };
    for (const FlatCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs A20 off, FS not loaded and an empty error list again. Without this, the
        // A20 line enabled by the first row would carry over into the "A20 off" row.
        machine().Reset();
        machine().Poke8(0x123456, 0x42);
        machine().SetProtectedMode(c.protectedMode);
        EXPECT_EQ(FlatReadByte(0x123456), 0xFF);  // before any switch
        EXPECT_TRUE(machine().HasError(SimErrorKind::FlatReadRefused));

        // Bit 1 of port 0x92 is the fast A20 gate.
        if (c.a20) PortOutByte(0x92, 0x02);
        // Entry 0 stays zero as the required null descriptor, entry 8 is a 16-bit code segment
        // with a 64 KiB limit, and entry 0x10 is the one under test.
        uint8_t gdt[24] = {};
        memcpy(gdt + 8, "\xFF\xFF\x00\x00\x00\x9A\x00\x00", 8);
        memcpy(gdt + 16, c.entry10, 8);
        // The operand of LGDT: a 16-bit limit, which is the table size minus one (0x17 for 24
        // bytes), followed by the 32-bit linear base copied in at offset 2.
        uint8_t pseudo[6] = {0x17, 0};
        uint32_t base = PhysAddrOf(gdt, sizeof gdt);
        memcpy(pseudo + 2, &base, 4);
        CpuLoadFlatFs(pseudo);

        EXPECT_EQ(machine().FlatFsLoaded(), c.opens);
        EXPECT_EQ(machine().A20Enabled(), c.a20);
        // In virtual-8086 mode the switch must be refused before the table is loaded, so its
        // recorded size stays 0. The bad descriptors are found only after all 24 bytes were
        // loaded.
        ASSERT_EQ(machine().LoadedGdt().size(), c.protectedMode ? 0u : 24u);
        EXPECT_TRUE(machine().HasError(c.error));
        bool readable = c.opens && c.a20;
        EXPECT_EQ(FlatReadByte(0x123456), readable ? 0x42 : 0xFF);
        // Starts one byte below the poked one: 0x123455 reads 0xFF, 0x123456 reads 0x42 and the
        // two above read 0xFF, which makes 0xFFFF42FF in little-endian order.
        EXPECT_EQ(FlatReadDword(0x123455), readable ? 0xFFFF42FFu : 0xFFFFFFFFu);
    }
}

// ---- PCI ----

class PciTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        machine().AddPciDevice(0, 0x18, 3, 0x12031022);
        // Registers 0x0A4 and 0x1A4 share their low eight bits but hold different values, so a
        // read shows whether register bits 8-11 were decoded or dropped.
        machine().SetPciConfigDword(0, 0x18, 3, 0x0A4, 0x000000A4);
        machine().SetPciConfigDword(0, 0x18, 3, 0x1A4, 0x000001A4);
        machine().AddPciDevice(1, 2, 3, 0xABCD8086);
        machine().SetPciConfigDword(1, 2, 3, 0x104, 0x01040104);
    }
    // One configuration read: the address goes to port 0xCF8, then the dword is taken from the
    // data port. The address must be written first, as it selects what the data port shows.
    uint32_t Mechanism1(uint32_t address, uint16_t dataPort) {
        PortOutDword(0xCF8, address);
        return PortInDword(dataPort);
    }
};

TEST_F(PciTest, Mechanism1DecodesEnableBitAndExtendedRegisterBits) {
    struct Case {
        const char* what;
        bool extended;
        // Bit 31 enables, bits 23-16 are the bus, 15-11 the device, 10-8 the function and 7-2 the
        // register. 0x8000C300 is thus bus 0, device 0x18, function 3, register 0. 0x81011304 is
        // bus 1, device 2, function 3, and bit 24 raises register 0x04 to 0x104.
        uint32_t address;
        // The data port may be entered at an offset: from 0xCFE only the upper half of 0x12031022
        // is left, and the two bytes beyond the register read as ones, giving 0xFFFF1203.
        uint16_t port;
        uint32_t value;
    };
    const Case cases[] = {
        {"register 0", false, 0x8000C300, 0xCFC, 0x12031022},
        {"bit 31 clear reads nothing", false, 0x0000C300, 0xCFC, 0xFFFFFFFF},
        {"absent function", false, 0x8000C400, 0xCFC, 0xFFFFFFFF},
        {"bits 27-24 ignored without the MSR bit", false, 0x8100C3A4, 0xCFC, 0x000000A4},
        {"bits 27-24 are register bits 11-8 with it", true, 0x8100C3A4, 0xCFC, 0x000001A4},
        {"data port offset", false, 0x8000C300, 0xCFE, 0xFFFF1203},
        {"other bus", true, 0x81011304, 0xCFC, 0x01040104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written for every row, with 0 where the extension is off, so no row inherits the bit
        // from the one before it.
        machine().SetMsr(0xC001001F, c.extended ? (1ull << 46) : 0);
        EXPECT_EQ(Mechanism1(c.address, c.port), c.value);
    }
}

TEST_F(PciTest, WindowReadsTheSameConfigurationSpaces) {
    EXPECT_EQ(machine().Peek32(0xE0113104), 0xFFFFFFFFu);  // no window yet
    // In the window the bus is shifted by 20, the device by 15 and the function by 12. 0xE0113104
    // is therefore bus 1 (0x100000), device 2 (0x10000), function 3 (0x3000), register 0x104, the
    // dword planted in SetUp.
    machine().SetEcamWindow(0xE0000000);
    EXPECT_EQ(machine().Peek32(0xE0113104), 0x01040104u);
    EXPECT_EQ(machine().Peek32(0xE0000000 + (0x18 << 15) + (3 << 12) + 0x1A4), 0x000001A4u);
    EXPECT_EQ(machine().Peek32(0xE0000000 + (0x18 << 15) + (2 << 12)), 0xFFFFFFFFu);  // absent function
    // Setting a new base moves the window. The old address must go back to reading ones, as it did
    // before there was a window.
    machine().SetEcamWindow(0xF8000000);
    EXPECT_EQ(machine().Peek32(0xF8113104), 0x01040104u);
    EXPECT_EQ(machine().Peek32(0xE0113104), 0xFFFFFFFFu);
}

TEST_F(PciTest, PortAccessesAreRecordedInOrder) {
    (void)Mechanism1(0x8000C300, 0xCFC);
    const std::vector<SimPortAccess>& log = machine().PortAccesses();
    // One read through mechanism 1 makes two accesses, the address write and the data read.
    // Devices added in SetUp must leave no trace in this log.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].isOut);
    EXPECT_EQ(log[0].port, 0xCF8);
    EXPECT_EQ(log[0].size, 4);
    EXPECT_EQ(log[0].value, 0x8000C300u);
    EXPECT_FALSE(log[1].isOut);
    EXPECT_EQ(log[1].port, 0xCFC);
    EXPECT_EQ(log[1].value, 0x12031022u);
}

TEST_F(SimMachineTest, MsrAccessesRecordTheirAccessValues) {
    machine().SetMsr(0xC001001F, 0x0000000100000002ull);
    uint32_t eax = 0, edx = 0;
    // The two constants are the access values expected in ESI and EDI. They have no effect on the
    // result, but the machine has to log them with the access.
    CpuReadMsr(0xC001001F, 0x11111111, 0x22222222, &eax, &edx);
    EXPECT_EQ(eax, 2u);
    EXPECT_EQ(edx, 1u);
    // EAX supplies the low half and EDX the high half. EDX was read as 1, and bit 14 of it is bit
    // 46 of the register, so the result is 0x00004001 above 0x00000005.
    CpuWriteMsr(0xC001001F, 0x33333333, 0x44444444, 5, edx | 0x4000);
    EXPECT_EQ(machine().Msr(0xC001001F), 0x0000400100000005ull);
    ASSERT_EQ(machine().MsrAccesses().size(), 2u);
    EXPECT_EQ(machine().MsrAccesses()[0].esi, 0x11111111u);
    EXPECT_EQ(machine().MsrAccesses()[1].edi, 0x44444444u);
    EXPECT_TRUE(machine().MsrAccesses()[1].isWrite);
    EXPECT_FALSE(machine().HasError(SimErrorKind::UnknownMsr));
    // This register was never given a value with SetMsr, so reading it must be recorded as an
    // error.
    CpuReadMsr(0x10, 0, 0, &eax, &edx);
    EXPECT_TRUE(machine().HasError(SimErrorKind::UnknownMsr));
}

// ---- the SMM variable service ----

// A parameter block built the way firmware expects it, in host buffers that
// the machine maps.
struct SmiRequest {
    // Layout: GUID at 0, name address at 16, attributes at 20, data size at 24, data address at
    // 28, command and later status at 32, the block's own address at 36. The stored addresses
    // refer to this object's buffers, so a copy of the struct would still point at the original.
    uint8_t block[80];
    uint8_t name[26];  // "OvnZRUtility" in UCS-2
    uint8_t data[5] = {1, 2, 3, 4, 5};
    uint32_t ebx = 0;

    SmiRequest() {
        // Filler other than zero, so that a field nobody set does not pass for a valid zero.
        memset(block, 0xEE, sizeof block);
        const char* text = "OvnZRUtility";
        // Thirteen units: the twelve letters and the terminating zero, which the service needs to
        // find the end of the name.
        for (size_t i = 0; i < 13; ++i) {
            name[2 * i] = (uint8_t)text[i];
            name[2 * i + 1] = 0;
        }
        for (uint8_t i = 0; i < 16; ++i) block[i] = (uint8_t)(0xA0 + i);
        // The address has to be known before offset 36 is filled. Later Put calls still reach the
        // machine, because the mapping aliases the host bytes.
        ebx = PhysAddrOf(block, sizeof block);
        Put(16, PhysAddrOf(name, sizeof name));
        Put(20, 7);
        Put(24, sizeof data);
        Put(28, PhysAddrOf(data, sizeof data));
        // The command word and the status share this field. If no service answers, Status() still
        // returns 0x03EF, and the tests below use that to recognise silence.
        Put(32, 0x03EF);
        Put(36, ebx);
    }
    void Put(size_t offset, uint32_t v) { memcpy(block + offset, &v, 4); }
    uint32_t Status() const {
        uint32_t v;
        memcpy(&v, block + 32, 4);
        return v;
    }
    // EBX carries the block and ESI the status field inside it. The last argument is the host view
    // of that same field.
    void Call(uint16_t port = 0xB2, uint16_t ax = 0x03EF) { CpuSmiWrite(ebx, ebx + 32, port, ax, block + 32); }
};

TEST_F(SimMachineTest, SmmServiceReadsTheBlockFromSimulatedMemoryAndStoresTheVariable) {
    SmiRequest request;
    request.Call();
    EXPECT_EQ(request.Status(), 0u);
    ASSERT_EQ(machine().Variables().size(), 1u);
    const SimVariable& v = machine().Variables()[0];
    EXPECT_EQ(v.nameAscii, "OvnZRUtility");
    EXPECT_EQ(v.name, u"OvnZRUtility");
    EXPECT_EQ(v.guid[0], 0xA0);
    EXPECT_EQ(v.guid[15], 0xAF);
    EXPECT_EQ(v.attributes, 7u);
    EXPECT_EQ(v.data, std::vector<uint8_t>({1, 2, 3, 4, 5}));
    ASSERT_EQ(machine().SmiCalls().size(), 1u);
    const SimSmiCall& call = machine().SmiCalls()[0];
    EXPECT_TRUE(call.answered);
    EXPECT_EQ(call.commandWord, 0x03EFu);
    EXPECT_EQ(call.esi, call.ebx + 32);
    // Rebuilds the little-endian dword at offset 36 from the block bytes kept in the call record.
    // The bytes are promoted to int, hence the cast on the other side.
    EXPECT_EQ(call.block[36] | (call.block[37] << 8) | (call.block[38] << 16) | (call.block[39] << 24), (int)call.ebx);
    EXPECT_EQ(machine().MappingCount(), 0u);  // dropped once the SMI completed
}

TEST_F(SimMachineTest, SmmServiceAnswersInTurnOrNotAtAll) {
    struct Case {
        const char* what;
        bool smm;
        uint16_t port;
        uint16_t ax;
        std::vector<uint32_t> queued;
        std::vector<uint32_t> statuses;  // after each of two calls
        // A status of 0x8700 must store nothing, so only the second call counts. With 0xFFFF00EF
        // both calls store, although the status is not zero; bits 8-15 are clear there and hold
        // 0x87 in the other row.
        size_t stored;
    };
    const Case cases[] = {
        {"0x87 then success", true, 0xB2, 0x03EF, {0x8700}, {0x8700, 0}, 1},
        {"full status word kept", true, 0xB2, 0x03EF, {0xFFFF00EF}, {0xFFFF00EF, 0}, 2},
        {"no SMM", false, 0xB2, 0x03EF, {}, {0x03EF, 0x03EF}, 0},
        {"another port", true, 0xB3, 0x03EF, {}, {0x03EF, 0x03EF}, 0},
        {"another function", true, 0xB2, 0x04EF, {}, {0x03EF, 0x03EF}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine().Reset();
        machine().SetSmmPresent(c.smm);
        for (uint32_t s : c.queued) machine().QueueSmiStatus(s);
        for (uint32_t expected : c.statuses) {
            // Built anew for each call, since the previous status has overwritten the command word
            // and the mappings go away once an SMI completes.
            SmiRequest request;
            request.Call(c.port, c.ax);
            EXPECT_EQ(request.Status(), expected);
        }
        EXPECT_EQ(machine().Variables().size(), c.stored);
        // Unanswered calls are logged as well, so the count is 2 in every row, even those without
        // SMM.
        ASSERT_EQ(machine().SmiCalls().size(), 2u);
        EXPECT_EQ(machine().SmiCalls()[1].status, c.statuses[1]);
    }
}

// EBX must point at a block that names itself at offset 36: an SMI that
// meets other registers (one taken after the caller restored them) finds
// no block there and answers nothing.
TEST_F(SimMachineTest, SmmServiceAnswersOnlyABlockThatNamesItself) {
    SmiRequest request;
    // EBX + 80 is the first address past the block, so the self-reference is wrong while all other
    // fields stay valid.
    request.Put(36, request.ebx + 80);
    request.Call();
    EXPECT_EQ(request.Status(), 0x03EFu);
    ASSERT_EQ(machine().SmiCalls().size(), 1u);
    EXPECT_FALSE(machine().SmiCalls()[0].answered);
    EXPECT_TRUE(machine().Variables().empty());
}

TEST_F(SimMachineTest, SmmServiceRefusesANameWithoutTerminator) {
    SmiRequest request;
    uint8_t unterminated[4096];
    memset(unterminated, 'A', sizeof unterminated);
    // Points the name at 4096 bytes without a single zero. The service must answer with an error
    // status and store nothing, instead of scanning on without limit.
    request.Put(16, PhysAddrOf(unterminated, sizeof unterminated));
    request.Call();
    EXPECT_EQ(request.Status(), 0x0200u);
    EXPECT_TRUE(machine().Variables().empty());
}

TEST_F(SimMachineTest, PlantedAcpiTablesLeadToTheSmiPort) {
    SimAcpiOptions options;
    options.base = 0xE0000;
    options.rsdpRevision = 2;
    options.smiCommand = 0xB0;
    SimAcpiLayout layout = PlantAcpiTables(machine(), options);
    // Adds bytes modulo 256. An ACPI structure is valid when its bytes, including the checksum
    // byte, add up to 0.
    auto sum = [&](uint32_t address, uint32_t count) {
        uint8_t s = 0;
        for (uint32_t i = 0; i < count; ++i) s = (uint8_t)(s + machine().Peek8(address + i));
        return s;
    };
    // From revision 2 the RSDP has two checksums: one over the first 20 bytes, as in revision 0,
    // and one over the full 36 bytes.
    EXPECT_EQ(sum(layout.rsdp, 20), 0);
    EXPECT_EQ(sum(layout.rsdp, 36), 0);
    EXPECT_EQ(machine().Peek32(layout.rsdp + 16), layout.rsdt);
    // A table's length is the dword at offset 4 of its header. That header takes 36 bytes, so the
    // first RSDT entry, the FACP address, sits at offset 36.
    EXPECT_EQ(sum(layout.rsdt, machine().Peek32(layout.rsdt + 4)), 0);
    EXPECT_EQ(machine().Peek32(layout.rsdt + 36), layout.facp);
    EXPECT_EQ(sum(layout.facp, machine().Peek32(layout.facp + 4)), 0);
    EXPECT_EQ(machine().Peek32(layout.facp + 36), layout.facs);
    EXPECT_EQ(machine().Peek32(layout.facp + 40), layout.dsdt);
    // The SMI command port is the field at offset 48 of the FACP. The address chain RSDP, RSDT,
    // FACP leads to it.
    EXPECT_EQ(machine().Peek32(layout.facp + 48), 0xB0u);
}

// ---- DOS ----

TEST_F(SimMachineTest, TrueNameFollowsDosPathRules) {
    std::filesystem::create_directories(driveC() / "Tools" / "Sub");
    std::filesystem::create_directories(driveC() / "d");
    machine().MapDrive('D', driveC() / "d");
    // Gives the relative rows their start: ".\SUB\..\.\X" enters SUB, leaves it again and ends as
    // C:\TOOLS\X. "C:\.." would climb above the root and is rejected. Drive D: keeps its own
    // current directory, the root.
    machine().SetCurrentDirectory('C', "\\tools");
    struct Case {
        const char* path;
        const char* trueName;  // null: rejected
    };
    const Case cases[] = {
        {"C:\\TOOLS\\SETZRU.EXE", "C:\\TOOLS\\SETZRU.EXE"},
        {"c:\\tools\\setzru.exe", "C:\\TOOLS\\SETZRU.EXE"},
        {"C:/tools/sub/a.rom", "C:\\TOOLS\\SUB\\A.ROM"},
        {"NEW.ROM", "C:\\TOOLS\\NEW.ROM"},
        {"C:NEW.ROM", "C:\\TOOLS\\NEW.ROM"},
        {"d:new.rom", "D:\\NEW.ROM"},
        {"\\NEW.ROM", "C:\\NEW.ROM"},
        {".\\SUB\\..\\.\\X", "C:\\TOOLS\\X"},
        {"..\\X", "C:\\X"},
        {"C:\\TOOLS\\DOSROM.", "C:\\TOOLS\\DOSROM."},  // TRUENAME keeps the dot
        {"C:\\", "C:\\"},
        {"C:\\..", nullptr},
        {"C:\\TOOLS\\", nullptr},
        {"C:\\\\X", nullptr},
        {"C:\\A*B", nullptr},
        {"C:\\A:B", nullptr},
        {"Q:\\X", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char out[128] = {};
        bool ok = DosTrueName(c.path, out);
        ASSERT_EQ(ok, c.trueName != nullptr);
        if (ok) {
            EXPECT_STREQ(out, c.trueName);
        }
    }
}

TEST_F(SimMachineTest, TrailingDotsAndBlanksOfANameAreDroppedWhenItIsLookedUp) {
    WriteHostFile("TOOLS/DOSROM", "staged");
    for (const char* path :
         {"C:\\TOOLS\\DOSROM.", "C:\\TOOLS\\dosrom..", "C:\\TOOLS.\\DOSROM ", "C:\\TOOLS\\DOSROM. ."}) {
        SCOPED_TRACE(path);
        DosHandle h = DosOpenRead(path);
        ASSERT_NE(h, kNoHandle);
        // Two zero bytes remain after the six that are read, so the text is terminated for the
        // comparison.
        char buffer[8] = {};
        EXPECT_EQ(DosRead(h, buffer, sizeof buffer), 6);
        EXPECT_STREQ(buffer, "staged");
        EXPECT_TRUE(DosClose(h));
    }
    // Nothing is left of this name once its dots are dropped, so there is no file to open.
    EXPECT_EQ(DosOpenRead("C:\\TOOLS\\..."), kNoHandle);
}

TEST_F(SimMachineTest, NamesMatchWithoutRegardToCaseAndNewFilesAreUpperCase) {
    WriteHostFile("Tools/SetZru.Exe", "MZ package");
    DosHandle h = DosOpenRead("C:\\TOOLS\\SETZRU.EXE");
    // DOS gives every program handles 0 to 4 for its standard devices, so the first file handle is
    // 5.
    ASSERT_GE(h, 5);
    char buffer[16] = {};
    EXPECT_EQ(DosRead(h, buffer, sizeof buffer), 10);
    EXPECT_STREQ(buffer, "MZ package");
    EXPECT_TRUE(DosClose(h));

    h = DosCreate("c:\\tools\\dosrom");
    ASSERT_GE(h, 5);
    EXPECT_EQ(DosWrite(h, "abc", 3), 3);
    EXPECT_TRUE(DosClose(h));
    EXPECT_EQ(ReadHostFile("Tools/DOSROM"), std::vector<uint8_t>({'a', 'b', 'c'}));

    WriteHostFile("Tools/old.rom", "0123456789");  // an existing lower-case name is reused
    h = DosCreate("C:\\TOOLS\\OLD.ROM");
    ASSERT_GE(h, 5);
    EXPECT_TRUE(DosClose(h));
    // Creating over an existing file truncates it to zero length under the name it already has,
    // with no second file beside it.
    EXPECT_TRUE(ReadHostFile("Tools/old.rom").empty());
    EXPECT_FALSE(HostFileExists("Tools/OLD.ROM"));

    EXPECT_EQ(DosOpenRead("C:\\TOOLS"), kNoHandle);         // a directory
    EXPECT_EQ(DosOpenRead("C:\\NOPE\\DOSROM"), kNoHandle);  // missing directory
    EXPECT_EQ(DosCreate("C:\\NOPE\\DOSROM"), kNoHandle);
    EXPECT_TRUE(DosDelete("c:\\Tools\\DosRom"));
    EXPECT_FALSE(HostFileExists("Tools/DOSROM"));
    EXPECT_FALSE(DosDelete("C:\\TOOLS\\DOSROM"));
}

// The names a search reports, in order.
std::vector<std::string> Found(const char* pattern, bool* searched) {
    // The callback captures nothing, so the vector travels through the context pointer and is cast
    // back to the same type.
    std::vector<std::string> names;
    *searched = DosFindFiles(
        pattern, [](const char* name, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(name); },
        &names);
    return names;
}

TEST_F(SimMachineTest, ADirectorySearchMatchesNamesAsDosDoes) {
    for (const char* file : {"Tools/dosrom", "Tools/DOSROM.NEW", "Tools/DOSROM.OL3", "Tools/DOSROMX.NEW",
                             "Tools/SETZRU.EXE", "Tools/DOSROM.NEWER", "DOSROM.OLD"})
        WriteHostFile(file, "x");
    // A directory whose name fits both DOSROM.* and DOSROM.NE?, to show that directories are left
    // out. DOSROM.NEWER is left out too, as its extension is longer than three characters.
    WriteHostFile("Tools/DOSROM.NE1/INSIDE", "a directory, not a file");
    machine().SetAttributes("C:\\TOOLS\\DOSROM.OL3", 0x27);  // read-only, hidden, system: still found
    const struct {
        const char* pattern;
        // Tells a search without matches from one that could not be made: NONE.* succeeds with no
        // names, while a missing directory or an unmapped drive fails.
        bool searched;
        std::vector<std::string> names;
    } cases[] = {
        {"C:\\TOOLS\\DOSROM.*", true, {"DOSROM", "DOSROM.NEW", "DOSROM.OL3"}},
        {"c:\\tools\\dosrom.ne?", true, {"DOSROM.NEW"}},
        {"C:\\TOOLS\\DOSROM", true, {"DOSROM"}},
        {"C:\\TOOLS\\*.EXE", true, {"SETZRU.EXE"}},
        {"C:\\TOOLS\\D*.N*", true, {"DOSROM.NEW", "DOSROMX.NEW"}},
        {"C:\\TOOLS\\NONE.*", true, {}},
        {"C:\\DOSROM.*", true, {"DOSROM.OLD"}},
        {"C:DOSROM.*", true, {"DOSROM.OLD"}},
        {"C:\\NOPE\\DOSROM.*", false, {}},
        {"Q:\\DOSROM.*", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        bool searched = false;
        EXPECT_EQ(Found(c.pattern, &searched), c.names);
        EXPECT_EQ(searched, c.searched);
    }
}

TEST_F(SimMachineTest, HandlesSeekAndTruncateAsDosDoes) {
    DosHandle h = DosCreate("C:\\F.BIN");
    ASSERT_EQ(h, 5);
    EXPECT_EQ(DosWrite(h, "0123456789", 10), 10);
    EXPECT_EQ(DosSeek(h, 0, SeekEnd), 10u);
    EXPECT_EQ(DosSeek(h, -4, SeekCur), 6u);
    // Would land at -14. The seek fails and the position stays at 6, which the next read proves by
    // returning '6'.
    EXPECT_EQ(DosSeek(h, -20, SeekCur), 0xFFFFFFFFu);
    char c = 0;
    EXPECT_EQ(DosRead(h, &c, 1), 1);
    EXPECT_EQ(c, '6');
    // In DOS a write of zero bytes sets the file's end to the current position, so "0123456"
    // remains.
    EXPECT_EQ(DosWrite(h, "", 0), 0);  // truncates at position 7
    EXPECT_EQ(DosSeek(h, 0, SeekEnd), 7u);
    EXPECT_EQ(DosSeek(h, 2, SeekSet), 2u);
    EXPECT_EQ(DosWrite(h, "X", 1), 1);
    char all[16] = {};
    // Reads and writes share one position. X at 2 moves it to 3, this read takes "34" and moves it
    // to 5, and Y then replaces the '5', giving "01X34Y6".
    EXPECT_EQ(DosRead(h, all, 2), 2);  // reads on from the write
    EXPECT_STREQ(all, "34");
    EXPECT_EQ(DosWrite(h, "Y", 1), 1);
    EXPECT_EQ(DosSeek(h, 0, SeekSet), 0u);
    EXPECT_EQ(DosRead(h, all, sizeof all), 7);
    EXPECT_EQ(std::string(all, 7), "01X34Y6");
    uint16_t info = 0;
    ASSERT_TRUE(DosDeviceInfo(h, &info));
    EXPECT_EQ(info & kDeviceInfoCharDevice, 0);
    EXPECT_TRUE(DosClose(h));
    EXPECT_FALSE(DosClose(h));
    EXPECT_TRUE(machine().HasError(SimErrorKind::BadHandle));

    DosHandle r = DosOpenRead("C:\\F.BIN");
    EXPECT_EQ(DosWrite(r, "x", 1), -1);  // opened for reading only
    EXPECT_TRUE(DosClose(r));
}

// Device names open the device in every directory that exists, whatever
// the extension, and whatever files the directory holds.
TEST_F(SimMachineTest, DeviceNamesOpenCharacterDevices) {
    WriteHostFile("SUB/NUL.ROM", std::vector<uint8_t>{1, 2, 3});  // shadowed by the device
    WriteHostFile("COM5", std::vector<uint8_t>{4});               // not device names
    WriteHostFile("NULL", std::vector<uint8_t>{5});
    const struct {
        const char* path;
        bool device;  // false: the file
        bool reads;   // a read of the device records DeviceRead
    } cases[] = {
        {"NUL", true, false},          {"nul.rom", true, false}, {"C:\\SUB\\NUL.ROM", true, false},
        {"C:\\SUB\\nul", true, false}, {"CON", true, true},      {"aux.txt", true, true},
        {"PRN", true, true},           {"CLOCK$", true, true},   {"COM1", true, true},
        {"COM4.BIN", true, true},      {"LPT3", true, true},     {"COM5", false, false},
        {"NULL", false, false},
    };
    auto deviceReads = [&] {
        size_t n = 0;
        // Errors pile up over the whole loop, so each row compares this count with the one taken
        // before its own read.
        for (const SimError& e : machine().Errors()) n += e.kind == SimErrorKind::DeviceRead;
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const size_t readsBefore = deviceReads();
        DosHandle h = DosOpenRead(c.path);
        ASSERT_NE(h, kNoHandle);
        uint16_t info = 0;
        ASSERT_TRUE(DosDeviceInfo(h, &info));
        EXPECT_EQ((info & kDeviceInfoCharDevice) != 0, c.device);
        if (c.device) {
            EXPECT_EQ(DosSeek(h, 0, SeekEnd), 0u);
            uint8_t bytes[8];
            EXPECT_EQ(DosRead(h, bytes, sizeof bytes), 0);
            EXPECT_EQ(deviceReads() - readsBefore, c.reads ? 1u : 0u);
            EXPECT_EQ(DosWrite(h, "abc", 3), 3);
            // A device cannot be deleted. For C:\SUB\NUL.ROM, the host file of that name must also
            // survive this and the write above, as checked after the loop.
            EXPECT_FALSE(DosDelete(c.path));
        }
        EXPECT_TRUE(DosClose(h));
    }
    EXPECT_EQ(DosOpenRead("C:\\NOPE\\NUL"), kNoHandle);  // the directory must exist
    EXPECT_TRUE(ReadHostFile("SUB/NUL.ROM") == (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(SimMachineTest, WritesStopAtTheFreeSpace) {
    machine().SetFreeSpace('C', 5);
    uint32_t free = 0;
    // DOS numbers drives from 1 here, so 3 is C: and 4 is D:. Drive 0 means the current drive,
    // which is C: in this test.
    ASSERT_TRUE(DosFreeSpace(3, &free));
    EXPECT_EQ(free, 5u);
    DosHandle h = DosCreate("C:\\F.BIN");
    // A full disk gives a short count, not an error: 5 of 10 bytes are written, then 0. Deleting
    // the file returns its 5 bytes to the free space.
    EXPECT_EQ(DosWrite(h, "0123456789", 10), 5);
    EXPECT_EQ(DosWrite(h, "x", 1), 0);
    EXPECT_TRUE(DosClose(h));
    EXPECT_TRUE(DosDelete("C:\\F.BIN"));
    ASSERT_TRUE(DosFreeSpace(0, &free));
    EXPECT_EQ(free, 5u);
    EXPECT_FALSE(DosFreeSpace(4, &free));  // D: is not mapped
}

TEST_F(SimMachineTest, StandardOutputIsCapturedAndOnTheScreenUnlessRedirected) {
    // Fills the screen with blanks of attribute 0x1F. A cell holds the attribute in its high byte
    // and the character in its low byte, so an untouched cell reads 0x1F20.
    machine().FillScreen(0x1F);
    uint16_t info = 0;
    ASSERT_TRUE(DosDeviceInfo(kStdoutHandle, &info));
    EXPECT_NE(info & kDeviceInfoCharDevice, 0);
    EXPECT_EQ(DosWrite(kStdoutHandle, "ab\r\ncd", 6), 6);
    EXPECT_EQ(ScreenReadCell(0, 1), 0x1F00 | 'b');
    EXPECT_EQ(ScreenReadCell(1, 1), 0x1F00 | 'd');

    machine().SetStdoutRedirected(true);
    ASSERT_TRUE(DosDeviceInfo(kStdoutHandle, &info));
    EXPECT_EQ(info & kDeviceInfoCharDevice, 0);
    EXPECT_EQ(DosWrite(kStdoutHandle, "ef", 2), 2);
    // Row 1, column 2 is where the cursor stood after "cd", so 'e' would have appeared here. The
    // captured text must contain "ef" all the same.
    EXPECT_EQ(ScreenReadCell(1, 2), 0x1F20);  // not drawn
    EXPECT_EQ(machine().StdoutText(), "ab\r\ncdef");
}

TEST_F(SimMachineTest, PauseTakesOneKeyAndPrintsThePrompt) {
    machine().PushKeys("xy");
    EXPECT_TRUE(DosRunCommand("pause"));
    EXPECT_EQ(machine().KeysLeft(), 1u);
    EXPECT_TRUE(machine().PauseRan());
    EXPECT_EQ(machine().StdoutText(), "Press any key to continue . . .\r\n");
    EXPECT_FALSE(machine().HasError(SimErrorKind::NoKeyForPause));
    machine().SetCommandProcessor(false);
    EXPECT_FALSE(DosRunCommand("pause"));
}

// ---- fault injection ----

// A fixed sequence of file operations; returns how many succeeded fully.
int FileScript() {
    int ok = 0;
    DosHandle w = DosCreate("C:\\A.BIN");  // create 1
    ok += w != kNoHandle;
    ok += DosWrite(w, "abcdef", 6) == 6;     // write 1
    ok += DosSeek(w, 0, SeekSet) == 0;       // seek 1
    ok += DosClose(w);                       // close 1
    DosHandle r = DosOpenRead("C:\\A.BIN");  // open 1
    ok += r != kNoHandle;
    char buffer[8];
    ok += DosRead(r, buffer, 6) == 6;  // read 1
    ok += DosClose(r);                 // close 2
    ok += DosDelete("C:\\A.BIN");      // delete 1
    return ok;
}

TEST_F(SimMachineTest, EachFileOperationCanBeMadeToFailInTurn) {
    EXPECT_EQ(FileScript(), 8);
    const uint32_t total = machine().FileOpCount();
    ASSERT_EQ(total, 8u);
    EXPECT_EQ(machine().FileOpCount(SimFileOp::Close), 2u);
    (void)DosWrite(kStdoutHandle, "x", 1);  // standard devices are not counted
    EXPECT_EQ(machine().FileOpCount(), total);

    for (uint32_t n = 1; n <= total; ++n) {
        SCOPED_TRACE(n);
        machine().Reset();
        // The reset machine needs its C: drive again before the script can use it. The fault is
        // set after the reset too, and its number counts from 1 within this run.
        machine().MapDrive('C', driveC());
        machine().InjectFileFault(SimFileOp::Any, n);
        int ok = FileScript();
        EXPECT_LT(ok, 8);
        EXPECT_EQ(machine().OpenFileCount(), 0u);  // a failed close still closes
    }

    machine().Reset();
    machine().MapDrive('C', driveC());
    // A short write stores half of the request, 3 of 6 bytes, and reports that count. Only the
    // first write is hit, so "gh" follows directly and the file holds "abcgh".
    machine().InjectFileFault(SimFileOp::Write, 1, SimFaultKind::Short);
    DosHandle w = DosCreate("C:\\B.BIN");
    EXPECT_EQ(DosWrite(w, "abcdef", 6), 3);
    EXPECT_EQ(DosWrite(w, "gh", 2), 2);
    EXPECT_TRUE(DosClose(w));
    EXPECT_EQ(ReadHostFile("B.BIN"), std::vector<uint8_t>({'a', 'b', 'c', 'g', 'h'}));
}

TEST_F(SimMachineTest, TheNthArmedAllocationReturnsNull) {
    auto allocateThree = [] {
        int failed = 0;
        for (int i = 0; i < 3; ++i) {
            // This file is built without -fcheck-new: ask for the form that
            // may return null; it is counted like the core's plain new.
            int* p = new (std::nothrow) int(i);
            if (p == nullptr) ++failed;
            delete p;
        }
        return failed;
    };
    EXPECT_EQ(allocateThree(), 0);
    EXPECT_EQ(machine().AllocCount(), 0u);  // not armed
    machine().ArmHeap(true);
    EXPECT_EQ(allocateThree(), 0);
    (void)PhysAddrOf(&machine(), 4);  // the machine's own allocations are not counted
    EXPECT_EQ(machine().AllocCount(), 3u);
    // Counts on from the three allocations already made: this round makes numbers 4, 5 and 6, and
    // the second of them returns null. The failed one is counted too, hence 6 in the end.
    machine().InjectAllocFault(5);
    EXPECT_EQ(allocateThree(), 1);
    machine().ArmHeap(false);
    EXPECT_EQ(machine().AllocCount(), 6u);
    // Each int went before the next came, and the failed one took nothing.
    EXPECT_EQ(machine().HeapPeakBytes(), sizeof(int));
}

// ---- the runner ----

TEST_F(SimMachineTest, RunnerReturnsTheExitCodeOrTheRebootWithTheHeapDisarmedAfterwards) {
    SimRunResult usage = RunSimulated(machine(), {"C:\\SETZRU.EXE", "/?"});
    EXPECT_FALSE(usage.rebooted);
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_FALSE(usage.stdoutText.empty());
    EXPECT_EQ(usage.stdoutText, machine().StdoutText());
    EXPECT_GT(machine().AllocCount(), 0u);  // the run's own allocations were counted
    EXPECT_FALSE(machine().HeapArmed());

    // The reset entry reached from deep inside the run: here, the first read
    // of the display adapter's status port.
    SimPortHandler resetOnRead;
    // The return type is spelled out because the body has no return statement; control leaves
    // through the reset entry and does not come back here.
    resetOnRead.in = [](uint16_t, uint8_t) -> uint32_t { JumpToResetEntry(); };
    machine().SetPortHandler(0x3DA, resetOnRead);
    SimRunResult reboot = RunSimulated(machine(), {"C:\\SETZRU.EXE", "/NR"});
    EXPECT_TRUE(reboot.rebooted);
    EXPECT_FALSE(reboot.fastReset);
    // A run cut short by a reboot has no exit code of its own, and -1 stands for that.
    EXPECT_EQ(reboot.exitCode, -1);
    EXPECT_FALSE(machine().HeapArmed());
    EXPECT_EQ(reboot.machine, &machine());
    // The run had made its argument list and PlatformIo when the reboot came:
    // the run's own objects went with the run, and the runner releases the
    // program-wide ones the program could not.
    EXPECT_EQ(gPlatformIo, nullptr);
}

}  // namespace

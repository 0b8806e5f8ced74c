// PlatformIo and its FlatMemory base on the simulated PC: opening flat
// addressing, physical reads, copies and searches, PCI configuration access,
// discovery of the configuration window, and the AMD MSR step.
#include "platform/PlatformIo.h"

#include "tests/support/FirmwareTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using PlatformIoTest = PlatformTest;

// Keeps the OUT accesses to one port in the order they were made, so that a test can check a
// sequence by index.
std::vector<SimPortAccess> Writes(const std::vector<SimPortAccess>& all, uint16_t port) {
    std::vector<SimPortAccess> out;
    for (const SimPortAccess& a : all)
        if (a.isOut && a.port == port) out.push_back(a);
    return out;
}

// ---- flat addressing --------------------------------------------------------

TEST_F(PlatformIoTest, ConstructionTurnsOnA20ThenLoadsTheFlatDescriptorTable) {
    // Called only for what it does to the machine: the recorded ports, the loaded table and the
    // A20 state are checked afterwards.
    Io();
    const std::vector<SimPortAccess>& ports = sim().PortAccesses();
    ASSERT_FALSE(ports.empty());
    // A20 first: one byte 0x02 to port 0x92, without reading the port.
    EXPECT_EQ(ports[0].port, 0x92);
    EXPECT_TRUE(ports[0].isOut);
    EXPECT_EQ(ports[0].size, 1);
    // Bit 1 of port 0x92 is the A20 gate and bit 0 a fast reset, so the byte must leave bit 0
    // clear.
    EXPECT_EQ(ports[0].value, 0x02u);
    for (const SimPortAccess& a : ports) EXPECT_FALSE(a.port == 0x92 && !a.isOut);

    EXPECT_TRUE(sim().A20Enabled());
    EXPECT_TRUE(sim().FlatFsLoaded());
    EXPECT_EQ(sim().FlatFsLoadCount(), 1u);
    const std::vector<uint8_t> table = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
        0xFF, 0xFF, 0x00, 0x00, 0x00, 0x9A, 0x00, 0x00,  //
        0xFF, 0xFF, 0x00, 0x00, 0x00, 0x92, 0xCF, 0x00,
    };
    EXPECT_EQ(sim().LoadedGdt(), table);
    // The first two bytes are the table's limit, low byte first: three entries of 8 bytes make 24,
    // and the limit is one less, 0x17.
    const std::array<uint8_t, 6>& pd = sim().LoadedPseudoDescriptor();
    EXPECT_EQ(pd[0], 0x17);
    EXPECT_EQ(pd[1], 0x00);
    // The address depends on where the table lies, so the test asks only that it is not zero.
    EXPECT_NE(pd[2] | pd[3] | pd[4] | pd[5], 0);  // the table's physical address
    EXPECT_TRUE(sim().Errors().empty());
}

TEST_F(PlatformIoTest, PhysicalReadsReachAboveOneMegabyteLittleEndian) {
    // With A20 off, 0x100000 would wrap to address 0. The two bytes differ, so reading 0x11 in
    // place of 0x22 would show the wrap.
    sim().Poke8(0x000000, 0x11);
    sim().Poke8(0x100000, 0x22);
    // The last dword below 1 MiB, and on the next line the last one below 4 GiB. The lowest
    // address gives the lowest byte, so 01 02 03 04 reads as 0x04030201.
    sim().PokeBytes(0xFFFFC, "\x01\x02\x03\x04", 4);
    sim().PokeBytes(0xFFFFFFFC, "\xA1\xB2\xC3\xD4", 4);
    PlatformIo& io = Io();
    EXPECT_EQ(io.ReadPhysByte(0x100000), 0x22);
    EXPECT_EQ(io.ReadPhysByte(0x000000), 0x11);
    EXPECT_EQ(io.ReadPhysDword(0xFFFFC), 0x04030201u);
    EXPECT_EQ(io.ReadPhysDword(0xFFFFFFFC), 0xD4C3B2A1u);
    EXPECT_FALSE(sim().HasError(SimErrorKind::FlatReadRefused));
}

TEST_F(PlatformIoTest, CopyPhysReadsEachByteOnceInAscendingOrder) {
    sim().PokeBytes(0x200000, "ABCDEFG", 7);
    PlatformIo& io = Io();
    // Construction may have read memory while looking for the configuration window; the log must
    // hold this copy alone.
    sim().ClearFlatReads();
    // The x characters are marks: five bytes copied from the odd address must leave the last two
    // standing.
    char buffer[8] = "xxxxxxx";
    EXPECT_TRUE(io.CopyPhys(0x200001, buffer, 5));
    EXPECT_EQ(std::string(buffer), "BCDEFxx");
    const std::vector<SimFlatRead>& reads = sim().FlatReads();
    ASSERT_EQ(reads.size(), 5u);
    for (size_t i = 0; i < reads.size(); ++i) {
        // Read i must be at the start plus i and one byte wide, which rules out repeated, wider or
        // reordered reads.
        EXPECT_EQ(reads[i].address, 0x200001 + i);
        EXPECT_EQ(reads[i].size, 1);
    }

    sim().ClearFlatReads();
    // A length of zero succeeds, reads nothing and leaves the buffer alone.
    EXPECT_TRUE(io.CopyPhys(0x200000, buffer, 0));
    EXPECT_EQ(std::string(buffer), "BCDEFxx");
    EXPECT_TRUE(sim().FlatReads().empty());

    // One byte more than a block, filled with 0xEE, shows a write past kPhysBlockSize.
    uint8_t block[PlatformIo::kPhysBlockSize + 1];
    std::memset(block, 0xEE, sizeof block);
    EXPECT_TRUE(io.ReadPhysBlock(0x200000, block));
    EXPECT_EQ(std::memcmp(block, "ABCDEFG", 7), 0);
    EXPECT_EQ(block[7], 0xFF);  // never written: all ones
    EXPECT_EQ(block[PlatformIo::kPhysBlockSize], 0xEE);
}

// ---- searches --------------------------------------------------------------

struct Poke {
    uint32_t address;
    std::string bytes;
};

struct SearchCase {
    const char* what;
    std::vector<Poke> pokes;
    // The range runs from start up to, but not including, start + length. Candidates lie at start
    // and then every step bytes, with 0 taken as 1.
    uint32_t start, length, step;
    // Counted from 0, so 1 asks for the second match; overlapping matches count separately.
    uint16_t occurrence;
    std::string pattern;
    // The match's physical address, or kNoPhysAddress when there are too few matches.
    uint32_t expected;
};

const std::string kSig = "$CN1368$";

// Each case searches a fresh machine and checks two things: the address returned, and that no read
// touched a byte outside the range.
TEST_F(PlatformIoTest, SearchPhysCases) {
    // The range 0xE0000 + 0x20000 ends before 0x100000, so 8 bytes fit at 0xFFFF8 but not at
    // 0xFFFF9. At 0xE00FA the signature starts at offset 250 and ends past the 256-byte window, so
    // the next one must pick it up. The range at 0xFFFFFE00 ends where a 32-bit sum wraps to 0.
    // The huge step would wrap from 0x300000 to 0x2FFFF0, below the start, and must end the search
    // instead.
    const SearchCase cases[] = {
        {"last position that fits", {{0xFFFF8, kSig}}, 0xE0000, 0x20000, 1, 0, kSig, 0xFFFF8},
        {"runs past the range", {{0xFFFF9, kSig}}, 0xE0000, 0x20000, 1, 0, kSig, kNoPhysAddress},
        {"first position", {{0xE0000, kSig}}, 0xE0000, 0x20000, 1, 0, kSig, 0xE0000},
        {"occurrence 0", {{0xF0000, kSig}, {0xF8000, kSig}}, 0xE0000, 0x20000, 1, 0, kSig, 0xF0000},
        {"occurrence 1", {{0xF0000, kSig}, {0xF8000, kSig}}, 0xE0000, 0x20000, 1, 1, kSig, 0xF8000},
        {"occurrence 2", {{0xF0000, kSig}, {0xF8000, kSig}}, 0xE0000, 0x20000, 1, 2, kSig, kNoPhysAddress},
        {"straddles the first window", {{0xE00FA, kSig}}, 0xE0000, 0x20000, 1, 0, kSig, 0xE00FA},
        // Windows of 256 bytes start 249 bytes apart; offset 250 of the sixth
        // one runs past its end and is compared at the start of the seventh.
        {"straddles a later window",
         {{0xE0000 + 249 * 5 + 250, kSig}},
         0xE0000,
         0x20000,
         1,
         0,
         kSig,
         0xE0000 + 249 * 5 + 250},
        {"step 16 skips 0xE0008", {{0xE0008, kSig}}, 0xE0000, 0x20000, 16, 0, kSig, kNoPhysAddress},
        {"step 16 finds 0xE0010", {{0xE0008, kSig}, {0xE0010, kSig}}, 0xE0000, 0x20000, 16, 0, kSig, 0xE0010},
        {"step 16, 20-byte pattern across a window",
         {{0xE00F0, "0123456789abcdefghij"}},
         0xE0000,
         0x20000,
         16,
         0,
         "0123456789abcdefghij",
         0xE00F0},
        {"step 0 is step 1", {{0xE0007, kSig}}, 0xE0000, 0x20000, 0, 0, kSig, 0xE0007},
        {"overlap, first", {{0x300000, "AAA"}}, 0x300000, 3, 1, 0, "AA", 0x300000},
        {"overlap, second", {{0x300000, "AAA"}}, 0x300000, 3, 1, 1, "AA", 0x300001},
        {"overlap, no third", {{0x300000, "AAA"}}, 0x300000, 3, 1, 2, "AA", kNoPhysAddress},
        {"range shorter than the pattern", {{0x300000, "AB"}}, 0x300000, 1, 1, 0, "AB", kNoPhysAddress},
        {"256-byte pattern",
         {{0x300010, std::string(256, 'Q')}},
         0x300000,
         0x400,
         1,
         0,
         std::string(256, 'Q'),
         0x300010},
        {"range ending at 4 GiB", {{0xFFFFFFFC, "TOP!"}}, 0xFFFFFE00, 0x200, 1, 0, "TOP!", 0xFFFFFFFC},
        {"nothing up to 4 GiB", {{0xFFFFFFF0, "TOP"}}, 0xFFFFFE00, 0x200, 1, 0, "TOP!", kNoPhysAddress},
        {"huge step leaves the range",
         {{0x300000, "AB"}, {0x300100, "AB"}},
         0x300000,
         0x200,
         0xFFFFFFF0,
         1,
         "AB",
         kNoPhysAddress},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a new machine, signatures of earlier cases would still be in memory and add
        // matches.
        FreshMachine();
        for (const Poke& p : c.pokes) sim().PokeBytes(p.address, p.bytes.data(), p.bytes.size());
        // A copy of the pattern just past the range must not be seen.
        sim().PokeBytes(c.start + c.length, c.pattern.data(), c.pattern.size() < 8 ? c.pattern.size() : 8);
        PlatformIo& io = Io();
        // Leaves only the search's own reads for the range check.
        sim().ClearFlatReads();
        uint32_t found = io.SearchPhys(c.start, c.length, c.step, c.occurrence,
                                       reinterpret_cast<const uint8_t*>(c.pattern.data()), (int16_t)c.pattern.size());
        EXPECT_EQ(found, c.expected) << std::hex << found;
        for (const SimFlatRead& r : sim().FlatReads()) {
            ASSERT_GE(r.address, c.start);
            // Summed in 64 bits, because the ranges up to 4 GiB end at 0x100000000, which is 0 in
            // 32 bits.
            ASSERT_LE((uint64_t)r.address + r.size, (uint64_t)c.start + c.length) << std::hex << r.address;
        }
    }
}

TEST_F(PlatformIoTest, FindSignatureIsStepOneAndReadsNothingAboveTheBiosArea) {
    sim().PokeBytes(0xE0005, kSig.data(), kSig.size());
    // The second signature lies across 1 MiB: six bytes up to 0xFFFFF and two from 0x100000. A
    // search that looked past its range would find it as occurrence 1.
    sim().PokeBytes(0xFFFFA, kSig.data(), 6);
    sim().PokeBytes(0x100000, kSig.data() + 6, 2);
    PlatformIo& io = Io();
    sim().ClearFlatReads();
    const uint8_t* pattern = reinterpret_cast<const uint8_t*>(kSig.data());
    EXPECT_EQ(io.FindSignature(0xE0000, 0x20000, 0, pattern, 8), 0xE0005u);
    EXPECT_EQ(io.FindSignature(0xE0000, 0x20000, 1, pattern, 8), kNoPhysAddress);
    uint32_t highest = 0;
    for (const SimFlatRead& r : sim().FlatReads()) highest = std::max(highest, r.address + r.size - 1);
    // Exactly the last byte of the range: the search went to the end and no further.
    EXPECT_EQ(highest, 0xFFFFFu);
}

// ---- PCI configuration ----------------------------------------------------

struct PciCase {
    uint8_t bus, device, function;
    uint16_t reg;
    // The dword expected at port 0xCF8: bit 31 set, register bits 11-8 in bits 27-24, then bus,
    // device, function and the register's low byte without its two lowest bits.
    uint32_t cf8;
    // 0xCFC plus the register's two lowest bits, so register 0x00A is read at 0xCFE.
    uint16_t dataPort;
};

TEST_F(PlatformIoTest, PciReadDwordComposesTheMechanismOneAddress) {
    // For 0:18.3 register 0x1A4, device 0x18 gives 0xC000, function 3 gives 0x300, register bits
    // 11-8 give 0x01000000 and the low byte 0xA4: together with bit 31 that is 0x8100C3A4.
    const PciCase cases[] = {
        {0, 0x18, 0, 0x000, 0x8000C000, 0xCFC}, {0, 0x18, 3, 0x1A4, 0x8100C3A4, 0xCFC},
        {0, 0x1F, 2, 0x00A, 0x8000FA08, 0xCFE}, {0xFF, 0x1F, 7, 0xFFF, 0x8FFFFFFC, 0xCFF},
        {1, 2, 3, 0x1104, 0x81011304, 0xCFC},  // register bits above 11 fall away
    };
    sim().AddPciDevice(0, 0x1F, 2, 0x12345678);
    PlatformIo& io = Io();
    for (const PciCase& c : cases) {
        SCOPED_TRACE(c.cf8);
        sim().ClearPortAccesses();
        (void)io.PciReadDword(c.bus, c.device, c.function, c.reg);
        const std::vector<SimPortAccess>& a = sim().PortAccesses();
        // One write of the address, then one read of the data; the other order would read what an
        // earlier address had selected.
        ASSERT_EQ(a.size(), 2u);
        EXPECT_TRUE(a[0].isOut);
        EXPECT_EQ(a[0].port, 0xCF8);
        EXPECT_EQ(a[0].size, 4);
        EXPECT_EQ(a[0].value, c.cf8);
        EXPECT_FALSE(a[1].isOut);
        EXPECT_EQ(a[1].port, c.dataPort);
        EXPECT_EQ(a[1].size, 4);
    }
    // The loop checks only the port traffic; this checks that the value read comes back to the
    // caller.
    EXPECT_EQ(io.PciReadDword(0, 0x1F, 2, 0), 0x12345678u);
}

TEST_F(PlatformIoTest, EcamReadDwordAddsTheFunctionOffsetToTheBase) {
    // Discovery compares each candidate with a device that answers through the ports, so without
    // this one the window would not be found.
    sim().AddPciDevice(0, 0, 0, 0x29C08086, 0x06000002);
    sim().SetPciConfigDword(1, 2, 3, 0x104, 0xCAFEF00D);
    sim().SetEcamWindow(0xE0000000);
    PlatformIo& io = Io();
    ASSERT_EQ(io.EcamBase(), 0xE0000000u);
    sim().ClearFlatReads();
    EXPECT_EQ(io.EcamReadDword(1, 2, 3, 0x104), 0xCAFEF00Du);
    ASSERT_EQ(sim().FlatReads().size(), 1u);
    // Bus 1 adds 0x100000, device 2 adds 0x10000, function 3 adds 0x3000 and the register 0x104,
    // all to the base 0xE0000000.
    EXPECT_EQ(sim().FlatReads()[0].address, 0xE0113104u);
    EXPECT_EQ(sim().FlatReads()[0].size, 4);
}

TEST_F(PlatformIoTest, EcamReadDwordWithoutAWindowReadsNoMemory) {
    sim().AddPciDevice(0, 0, 0, 0x29C08086, 0x06000002);
    PlatformIo& io = Io();
    ASSERT_EQ(io.EcamBase(), kNoPhysAddress);
    sim().ClearFlatReads();
    // All ones is also what an absent device reads as. Adding an offset to kNoPhysAddress would
    // wrap into low memory, so the read must be left out altogether.
    EXPECT_EQ(io.EcamReadDword(0, 0, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(io.EcamReadDword(1, 2, 3, 0x104), 0xFFFFFFFFu);
    EXPECT_TRUE(sim().FlatReads().empty());
}

// ---- configuration window discovery --------------------------------------

// The candidate bases in the order discovery tries them.
std::vector<uint32_t> Candidates() {
    std::vector<uint32_t> out;
    // Steps down by 32 MiB from 0xFE000000 to 0xB2000000, 39 bases in all; the strict comparison
    // leaves 0xB0000000 out.
    for (uint32_t c = 0xFE000000; c > 0xB0000000; c -= 0x02000000) out.push_back(c);
    return out;
}

struct DiscoveryCase {
    const char* what;
    uint32_t window;  // 0xFFFFFFFF: none
    uint8_t device;   // the first answering device on bus 0
    // The base answers register 0 with the right value and register 8 with a wrong one, so it must
    // be passed over.
    uint32_t fakeAt;  // a base where only register 0 matches (0: none)
    uint32_t expectedBase;
    // The number of candidates tried, the successful one included: 0xF8000000 lies three steps
    // below the top and gives 4.
    size_t expectedRegister0Reads;
};

// A window is accepted only when registers 0 and 8 of the first answering device read the same
// through it as through the ports. The cases move the window, the device and a false match, and
// each fixes the exact reads made.
TEST_F(PlatformIoTest, DiscoveryTriesTheCandidatesFromTheTopDown) {
    ASSERT_EQ(Candidates().size(), 39u);
    const DiscoveryCase cases[] = {
        {"0xF8000000 is the 4th candidate", 0xF8000000, 0, 0, 0xF8000000, 4},
        {"0xE0000000 is the 16th candidate", 0xE0000000, 0, 0, 0xE0000000, 16},
        {"0xB2000000 is the last candidate", 0xB2000000, 0, 0, 0xB2000000, 39},
        {"0xB0000000 is not tried", 0xB0000000, 0, 0, kNoPhysAddress, 39},
        {"no window", kNoPhysAddress, 0, 0, kNoPhysAddress, 39},
        {"a window between candidates", 0xF9000000, 0, 0, kNoPhysAddress, 39},
        {"device 1 when device 0 is absent", 0xE0000000, 1, 0, 0xE0000000, 16},
        {"register 8 differs at 0xFC000000", 0xE0000000, 0, 0xFC000000, 0xE0000000, 16},
        {"register 8 differs, no window", kNoPhysAddress, 0, 0xF0000000, kNoPhysAddress, 39},
    };
    const uint32_t id = 0x1E108086, classRev = 0x06000009;
    for (const DiscoveryCase& c : cases) {
        SCOPED_TRACE(c.what);
        FreshMachine();
        sim().AddPciDevice(0, c.device, 0, id, classRev);
        sim().AddPciDevice(0, 5, 0, 0x0BAD0BAD, 0x0C030000);  // a later device is never compared
        if (c.window != kNoPhysAddress) sim().SetEcamWindow(c.window);
        // Bus 0 and function 0 add nothing, so the device number alone gives the offset in the
        // window.
        const uint32_t functionOffset = (uint32_t)c.device << 15;
        if (c.fakeAt) {
            sim().Poke32(c.fakeAt + functionOffset, id);
            // One flipped bit is enough to tell this base from a real window.
            sim().Poke32(c.fakeAt + functionOffset + 8, classRev ^ 1);
        }
        PlatformIo& io = Io();
        EXPECT_EQ(io.EcamBase(), c.expectedBase) << std::hex << io.EcamBase();

        // Register 0 is read at each candidate in turn, register 8 only where
        // register 0 matched; nothing else is read.
        std::vector<uint32_t> expected;
        const std::vector<uint32_t> all = Candidates();
        for (size_t i = 0; i < c.expectedRegister0Reads; ++i) {
            expected.push_back(all[i] + functionOffset);
            // With a false match at 0xFC000000 and the window at 0xE0000000, 16 reads of register
            // 0 and two of register 8 are expected, each of the two right after its match.
            if (all[i] == c.fakeAt || all[i] == c.expectedBase) expected.push_back(all[i] + functionOffset + 8);
        }
        std::vector<uint32_t> seen;
        for (const SimFlatRead& r : sim().FlatReads()) {
            EXPECT_EQ(r.size, 4);
            seen.push_back(r.address);
        }
        // Comparing the whole list checks order, number and addresses at once.
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(PlatformIoTest, DiscoveryWithoutAnyDeviceWalksEveryBusAndDevice) {
    PlatformIo& io = Io();
    EXPECT_EQ(io.EcamBase(), kNoPhysAddress);
    // With no device to compare against, no candidate is read.
    EXPECT_TRUE(sim().FlatReads().empty());
    std::vector<SimPortAccess> latch = Writes(sim().PortAccesses(), 0xCF8);
    // 256 buses x 32 devices, function 0, register 0; then 0:18.0 for the
    // northbridge check.
    ASSERT_EQ(latch.size(), 256u * 32 + 1);
    // Devices run fastest: entry 1 is device 1 on bus 0, entry 32 is device 0 on bus 1, and entry
    // 8191 is device 31 on bus 255.
    EXPECT_EQ(latch[0].value, 0x80000000u);
    EXPECT_EQ(latch[1].value, 0x80000800u);
    EXPECT_EQ(latch[32].value, 0x80010000u);
    EXPECT_EQ(latch[256 * 32 - 1].value, 0x80FFF800u);
    EXPECT_EQ(latch[256 * 32].value, 0x8000C000u);
}

TEST_F(PlatformIoTest, DiscoveryFindsTheFirstDeviceOnALaterBus) {
    sim().AddPciDevice(3, 4, 0, 0x11112222, 0x33334444);
    sim().SetEcamWindow(0xF0000000);
    PlatformIo& io = Io();
    EXPECT_EQ(io.EcamBase(), 0xF0000000u);
    ASSERT_FALSE(sim().FlatReads().empty());
    // The offset must carry the bus as well as the device: bus 3 and device 4 give 0x320000 above
    // the first candidate.
    EXPECT_EQ(sim().FlatReads()[0].address, 0xFE000000u + (3u << 20) + (4u << 15));
}

// ---- the AMD northbridge MSR ----------------------------------------------

struct MsrCase {
    const char* what;
    bool present;
    uint32_t id;  // bus 0, device 0x18, function 0, register 0
    uint64_t before;
    // False when the MSR must be neither read nor written, which is more than its value staying
    // the same.
    bool touched;
    uint64_t after;
};

TEST_F(PlatformIoTest, ExtendedConfigurationAccessOnlyOnTheAmdNorthbridge) {
    // In the register pair this is bit 14 of edx, the high half.
    const uint64_t bit46 = 1ULL << 46;
    // The vendor is in the low half of the identifier and the device in the high half, and both
    // must match. The refused rows change one half at a time or swap the two. Where they match,
    // the value is written back even if the bit was already set.
    const MsrCase cases[] = {
        {"bit 46 set, others kept", true, 0x12001022, 0x0000123400005678ULL, true, 0x0000123400005678ULL | bit46},
        {"all other bits set", true, 0x12001022, ~bit46, true, ~0ULL},
        {"already set: written back unchanged", true, 0x12001022, 0x00004000DEADBEEFULL, true, 0x00004000DEADBEEFULL},
        {"other AMD device", true, 0x12011022, 0x10, false, 0x10},
        {"other vendor, same device", true, 0x12001023, 0x10, false, 0x10},
        {"vendor and device swapped", true, 0x10221200, 0x10, false, 0x10},
        {"nothing at 0:18.0", false, 0, 0x10, false, 0x10},
    };
    // Each access must carry both values, put together here from their 16-bit halves.
    const uint32_t esi = ((uint32_t)kMsrAccessEsiHigh << 16) | kMsrAccessEsiLow;
    const uint32_t edi = ((uint32_t)kMsrAccessEdiHigh << 16) | kMsrAccessEdiLow;
    for (const MsrCase& c : cases) {
        SCOPED_TRACE(c.what);
        FreshMachine();
        if (c.present) sim().AddPciDevice(0, 0x18, 0, c.id);
        sim().SetMsr(kAmdNbConfigMsr, c.before);
        Io();
        EXPECT_EQ(sim().Msr(kAmdNbConfigMsr), c.after);
        const std::vector<SimMsrAccess>& msr = sim().MsrAccesses();
        if (!c.touched) {
            EXPECT_TRUE(msr.empty());
            continue;
        }
        // The read has to come first, since the other 63 bits are kept from what it returned.
        ASSERT_EQ(msr.size(), 2u);
        EXPECT_FALSE(msr[0].isWrite);
        EXPECT_TRUE(msr[1].isWrite);
        for (const SimMsrAccess& a : msr) {
            EXPECT_EQ(a.msr, kAmdNbConfigMsr);
            EXPECT_EQ(a.esi, esi);
            EXPECT_EQ(a.edi, edi);
        }
        EXPECT_EQ(msr[1].eax, (uint32_t)c.after);
        EXPECT_EQ(msr[1].edx, (uint32_t)(c.after >> 32));
        EXPECT_FALSE(sim().HasError(SimErrorKind::UnknownMsr));
    }
}

TEST_F(PlatformIoTest, ExtendedRegistersAnswerAfterTheMsrStep) {
    // Register 0x1A4 of 0:18.3 is reached through latch bits 27-24 once the
    // northbridge step has set MSR bit 46.
    sim().AddPciDevice(0, 0x18, 0, 0x12001022);
    sim().AddPciDevice(0, 0x18, 3, 0x12031022);
    // Both registers end in 0xA4 and differ only in bits 11-8. If those bits were lost on the way,
    // the two reads would give the same value.
    sim().SetPciConfigDword(0, 0x18, 3, 0x1A4, 0x00C0FFEE);
    sim().SetPciConfigDword(0, 0x18, 3, 0x0A4, 0x0BADBAD0);
    // Starts with bit 46 clear, so the extended register can answer only because construction set
    // it.
    sim().SetMsr(kAmdNbConfigMsr, 0);
    PlatformIo& io = Io();
    EXPECT_EQ(io.PciReadDword(0, 0x18, 3, 0x1A4), 0x00C0FFEEu);
    EXPECT_EQ(io.PciReadDword(0, 0x18, 3, 0x0A4), 0x0BADBAD0u);
}

TEST_F(PlatformIoTest, MsrAccessMovesTheValueThroughEdxAndEax) {
    sim().SetMsr(0x1B, 0xFEE00900ULL | (0x12ULL << 32));
    PlatformIo& io = Io();
    // The third field is the MSR number. It is set once, and the write below uses it again, so
    // ReadMsr must leave it in place.
    CpuRegisters regs = {0, 0, 0x1B, 0};
    EXPECT_TRUE(io.ReadMsr(regs));
    EXPECT_EQ(regs.eax, 0xFEE00900u);
    EXPECT_EQ(regs.edx, 0x12u);
    regs.eax = 0x11223344;
    regs.edx = 0x55667788;
    EXPECT_TRUE(io.WriteMsr(regs));
    // edx is the high half and eax the low one; different digits in each would show a swap.
    EXPECT_EQ(sim().Msr(0x1B), 0x5566778811223344ULL);
}

TEST_F(PlatformIoTest, PortAccessIsOneInstructionOnThePort) {
    PlatformIo& io = Io();
    sim().ClearPortAccesses();
    // Without a colour adapter nothing drives port 0x3DA here, and the read gives 0xFF.
    sim().SetColourAdapter(false);
    EXPECT_EQ(io.InByte(0x3DA), 0xFF);
    io.OutDword(0x80, 0xA5A5A5A5);
    (void)io.InDword(0x1234);
    const std::vector<SimPortAccess>& a = sim().PortAccesses();
    // One access for each call: none is split into smaller parts or repeated.
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].port, 0x3DA);
    EXPECT_EQ(a[0].size, 1);
    EXPECT_FALSE(a[0].isOut);
    EXPECT_EQ(a[1].port, 0x80);
    EXPECT_EQ(a[1].size, 4);
    EXPECT_EQ(a[1].value, 0xA5A5A5A5u);
    EXPECT_EQ(a[2].port, 0x1234);
    EXPECT_EQ(a[2].size, 4);
}

}  // namespace

// The DOS runtime on a real DOS where DOSBox cannot show it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/FreeDosHarness.h"

namespace freedos {
void PrintTo(Machine m, std::ostream* os) { *os << (m == Machine::kQ35 ? "q35" : "pc"); }
}  // namespace freedos

namespace {

class FreeDosReset : public testing::TestWithParam<freedos::Machine> {};

// The jump to the reset entry restarts the machine (QEMU ends, -no-reboot)
// and nothing after it runs; what the program wrote to a redirected
// standard output before it is on the disk. DOSBox writes through to the
// host at once; FreeDOS writes a file's length at close or commit only, so
// without the commit the log of every run that restarts was empty.
TEST_P(FreeDosReset, KeepsWhatWasWrittenBefore) {
    freedos::RunOptions o;
    o.machine = GetParam();
    o.program = "PRIMTEST.EXE";
    o.after = {"ECHO not reached > AFTER.TXT"};
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({"RESET"}, o);
    EXPECT_TRUE(r.rebooted) << r.Describe();
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_FALSE(r.File("AFTER.TXT").has_value());
    EXPECT_EQ(r.Stdout(), "jumping to the reset entry\r\n") << r.Describe();
}

// Handle 1 on CON for a while, as the pause runs when standard output is
// redirected to a file: what is written meanwhile reaches the screen and not
// the file, and the file gets what comes after it.
class FreeDosStdoutToConsole : public testing::TestWithParam<freedos::Machine> {};

TEST_P(FreeDosStdoutToConsole, ShowsOnTheScreenAndLeavesTheFileAlone) {
    freedos::RunOptions o;
    o.machine = GetParam();
    o.program = "PRIMTEST.EXE";
    o.before = {"CLS"};
    o.after = {"DUMPSCR.EXE SCREEN.BIN"};
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({"CONSOLE"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.Stdout(), "before\r\nafter moved 1 again 0\r\nstatic-destructor ran\r\n") << r.Describe();
    const std::optional<freedos::Bytes> cells = r.File("SCREEN.BIN");
    const freedos::Screen s{cells ? *cells : freedos::Bytes()};
    EXPECT_TRUE(s.Find("ON-THE-SCREEN")) << s.Describe();
    EXPECT_FALSE(s.Find("before")) << s.Describe();
}

INSTANTIATE_TEST_SUITE_P(Machines, FreeDosStdoutToConsole,
                         testing::Values(freedos::Machine::kQ35, freedos::Machine::kPc),
                         [](const testing::TestParamInfo<freedos::Machine>& info) {
                             return std::string(info.param == freedos::Machine::kQ35 ? "Q35Tcg" : "PcTcg");
                         });

INSTANTIATE_TEST_SUITE_P(Machines, FreeDosReset, testing::Values(freedos::Machine::kQ35, freedos::Machine::kPc),
                         [](const testing::TestParamInfo<freedos::Machine>& info) {
                             return std::string(info.param == freedos::Machine::kQ35 ? "Q35Tcg" : "PcTcg");
                         });

// The CRC-32C step of the read-back on each bed. TCG with a processor that
// has SSE4.2 runs the instruction (its byte form, which TCG gets right in
// 16-bit code, and which the step checks against the tables at its first
// call). QEMU's own processor has no SSE4.2; under KVM the instruction is
// not trusted (KVM's emulator, which runs real mode on these machines, has
// no CRC32, and the machine stops at it): the tables. Either way PRIMTEST's
// CRC of a DOS block matches the bitwise one, and its byte scan (whole
// doublewords, then REPNE SCASB) finds what a byte loop finds.
struct CrcBed {
    const char* name;
    freedos::Accel accel;
    const char* cpu;
    const char* step;
    bool reported;  // CPUID reports the instruction and the bed is not KVM
};
void PrintTo(const CrcBed& b, std::ostream* os) { *os << b.name; }

class FreeDosCrcStep : public testing::TestWithParam<CrcBed> {};

TEST_P(FreeDosCrcStep, ChecksDosMemoryByTheStepThatRunsHere) {
    freedos::RunOptions o;
    o.accel = GetParam().accel;
    o.cpu = GetParam().cpu;
    o.program = "PRIMTEST.EXE";
    FREEDOS_SKIP_UNLESS_BOOTABLE(o);
    const freedos::RunResult r = freedos::Run({"CRC"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    const std::string out = r.Stdout();
    EXPECT_NE(out.find(std::string("crc32c-step ") + GetParam().step + "\r\n"), std::string::npos) << r.Describe();
    EXPECT_NE(out.find(std::string("crc32c-instruction ") + (GetParam().reported ? "yes" : "no")), std::string::npos)
        << r.Describe();
    EXPECT_NE(out.find("dosmem-crc32 ok\r\n"), std::string::npos) << r.Describe();
    EXPECT_NE(out.find("far-find-byte ok\r\n"), std::string::npos) << r.Describe();
    EXPECT_NE(out.find("far-sector-aligned ok\r\n"), std::string::npos) << r.Describe();
    EXPECT_NE(out.find("failures 0\r\n"), std::string::npos) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(Beds, FreeDosCrcStep,
                         testing::Values(CrcBed{"Tcg", freedos::Accel::kTcg, "", "tables", false},
                                         CrcBed{"TcgMax", freedos::Accel::kTcg, "max", "instruction", true},
                                         CrcBed{"TcgNehalem", freedos::Accel::kTcg, "Nehalem", "instruction", true},
                                         CrcBed{"Kvm", freedos::Accel::kKvm, "", "tables", false}),
                         [](const testing::TestParamInfo<CrcBed>& info) { return std::string(info.param.name); });

}  // namespace

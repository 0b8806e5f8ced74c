// The simulated PC's own rules, which the other tests rely on.
#include "tests/SimFixture.h"

#include "platform/cpu.h"
#include "platform/dos_services.h"

namespace {

class SimMachineTest : public SimFixture {};

TEST_F(SimMachineTest, UnmappedMemoryReadsAllOnes) {
    EXPECT_EQ(machine().Peek32(0x12345678), 0xFFFFFFFFu);
    machine().Poke8(0x12345678, 0x5A);
    EXPECT_EQ(machine().Peek32(0x12345678), 0xFFFFFF5Au);
}

}  // namespace

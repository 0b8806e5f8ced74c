// What the fuzz targets share: taking an input apart, a fresh simulated PC
// with a scratch drive C:, and the one PlatformIo of a run.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

class PlatformIo;

namespace fuzz {

// Reads an input front to back; past its end every value is zero and every
// range empty, so a target never needs to check lengths itself.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Left() const { return size_ - at_; }
    uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() { return (uint16_t)(U8() | (U8() << 8)); }
    uint32_t U32() { return (uint32_t)U16() | ((uint32_t)U16() << 16); }
    // The next count bytes (fewer at the end).
    std::vector<uint8_t> Bytes(size_t count);
    // Everything that is left.
    std::vector<uint8_t> Rest() { return Bytes(Left()); }
    // Bytes up to the next NUL (the NUL is consumed) or the end.
    std::string Text();

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The machine reset for one input: drive C: mapped to an emptied scratch
// directory of this process, flat reads not recorded (a search over the
// BIOS area would otherwise record every byte). Returns that directory.
const std::filesystem::path& FreshMachine();

// The machine of one input, for the whole of it: FreshMachine() when made;
// at the end, the machine reset again, so that what the input made it
// allocate (memory pages, logs, handles) is given back within the input.
// libFuzzer then counts as many frees as allocations, and runs its leak
// check (the input again and a scan of the heap) only for an input after
// which the core's own allocations are not all freed.
struct MachineRun {
    MachineRun() : scratch(FreshMachine()) {}
    ~MachineRun();
    MachineRun(const MachineRun&) = delete;
    MachineRun& operator=(const MachineRun&) = delete;
    const std::filesystem::path& scratch;
};
// The scratch directory itself (made on first use).
const std::filesystem::path& ScratchDir();

// Writes bytes to a file of the scratch directory (name relative to it),
// making its directories. False when the host cannot hold that name (a
// parent that is a file, a component over 255 bytes) or the write fails;
// nothing throws.
[[nodiscard]] bool WriteScratchFile(const std::string& name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadScratchFile(const std::string& name);
// False also when the host cannot hold the name.
bool ScratchFileExists(const std::string& name);

// Places bytes in simulated physical memory.
void Poke(uint32_t address, const std::vector<uint8_t>& bytes);

// A PlatformIo (flat addressing open) for the firmware code under test,
// dropped again at the end of the scope.
struct PlatformScope {
    PlatformScope();
    ~PlatformScope();
    PlatformScope(const PlatformScope&) = delete;
    PlatformScope& operator=(const PlatformScope&) = delete;
    [[nodiscard]] const PlatformIo& Io() const { return *io; }

    PlatformIo* io;
};

// Aborts with the message: a broken invariant is a finding.
[[noreturn]] void Fail(const char* what);
inline void Check(bool condition, const char* what) {
    if (!condition) Fail(what);
}

}  // namespace fuzz

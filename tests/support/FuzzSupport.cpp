#include "tests/support/FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/PlatformIo.h"
#include "platform/sim/SimMachine.h"

namespace fuzz {
namespace {

std::filesystem::path MakeScratch() {
    // Memory-backed where there is one: every input writes its files.
    std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::filesystem::path dir = base / ("setzru-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Gone when the fuzzer ends normally; a crash leaves it for the report.
    static std::filesystem::path removeAtExit;
    removeAtExit = dir;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(removeAtExit, ignored);
    });
    return dir;
}

}  // namespace

std::vector<uint8_t> Input::Bytes(size_t count) {
    if (count > Left()) count = Left();
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + count);
    at_ += count;
    return out;
}

std::string Input::Text() {
    std::string out;
    while (at_ < size_) {
        char c = (char)data_[at_++];
        if (c == 0) break;
        out.push_back(c);
    }
    return out;
}

const std::filesystem::path& ScratchDir() {
    static const std::filesystem::path scratch = MakeScratch();
    return scratch;
}

const std::filesystem::path& FreshMachine() {
    const std::filesystem::path& scratch = ScratchDir();
    SimMachine& m = SimMachine::Get();
    m.Reset();
    for (const auto& entry : std::filesystem::directory_iterator(scratch)) std::filesystem::remove_all(entry.path());
    m.MapDrive('C', scratch);
    m.RecordFlatReads(false);
    return scratch;
}

MachineRun::~MachineRun() {
    SimMachine& m = SimMachine::Get();
    m.Reset();
    m.RecordFlatReads(false);
}

bool WriteScratchFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::path path = ScratchDir() / name;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    out.close();
    return !out.fail();
}

std::vector<uint8_t> ReadScratchFile(const std::string& name) {
    std::ifstream in(ScratchDir() / name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool ScratchFileExists(const std::string& name) {
    std::error_code ec;
    return std::filesystem::exists(ScratchDir() / name, ec);
}

void Poke(uint32_t address, const std::vector<uint8_t>& bytes) {
    SimMachine::Get().PokeBytes(address, bytes.data(), bytes.size());
}

PlatformScope::PlatformScope() : io(new PlatformIo) {}
PlatformScope::~PlatformScope() { delete io; }

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

}  // namespace fuzz

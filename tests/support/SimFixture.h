// Base fixture for tests against the simulated PC: a fresh machine and a
// fresh temporary directory mapped as drive C for every test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "seam/DosServices.h"
#include "platform/sim/SimHeap.h"
#include "platform/sim/SimMachine.h"

// A file of the simulated PC created, or truncated to empty, for a test to
// write, as int 21h AH=3Ch does (the staging code never truncates a file, so
// the seam has no such call); kNoHandle when DOS would refuse. Counted as
// the machine's own allocation, not the core's.
inline DosHandle DosCreate(const char* path) {
    simheap::InternalScope scope;
    return SimMachine::Get().DosOpen(path, SimMachine::OpenMode::Create);
}

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SimMachine::Get().Reset();
        std::string pattern = (std::filesystem::temp_directory_path() / "setzru-sim-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        driveC_ = pattern;
        machine().MapDrive('C', driveC_);
    }

    void TearDown() override {
        SimMachine::Get().Reset();  // closes every file the test left open
        std::error_code ec;
        std::filesystem::remove_all(driveC_, ec);
    }

    SimMachine& machine() { return SimMachine::Get(); }
    // The host directory behind drive C.
    const std::filesystem::path& driveC() const { return driveC_; }

    // Writes a file under drive C (relative host path, '/' separated),
    // creating its directories.
    void WriteHostFile(const std::string& relative, const std::vector<uint8_t>& bytes) {
        std::filesystem::path p = driveC_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    }
    void WriteHostFile(const std::string& relative, const std::string& text) {
        WriteHostFile(relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::vector<uint8_t> ReadHostFile(const std::string& relative) const {
        std::ifstream in(driveC_ / relative, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool HostFileExists(const std::string& relative) const { return std::filesystem::exists(driveC_ / relative); }

private:
    std::filesystem::path driveC_;
};

// sim_bench PACKAGE RECORD: one staging run ("/NR") of PACKAGE in the
// simulated PC, on a board whose identification record is RECORD, with ACPI
// tables and an SMM service that answers success; prints the peak of the
// core's heap (live bytes of its allocations, host sizes), the number of
// allocations and the peak of the DOS memory it took, and the DOS file calls
// of the run by kind (open, create, read, write, seek, close, delete; writes
// to standard output and queries such as free space are not counted). Exit
// code: the run's.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sim/SimFirmware.h"
#include "app/sim/SimRunner.h"
#include "platform/sim/SimMachine.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sim_bench PACKAGE RECORD\n");
        return 2;
    }
    const std::filesystem::path package = std::filesystem::absolute(argv[1]);
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<char> record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (record.size() != 64 || !std::filesystem::is_regular_file(package)) {
        std::fprintf(stderr, "sim_bench: need a package and a 64-byte record\n");
        return 2;
    }
    SimMachine& m = SimMachine::Get();
    m.Reset();
    m.MapDrive('C', package.parent_path());
    m.PokeBytes(0xF5000, record.data(), record.size());
    PlantAcpiTables(m);
    const SimRunResult r = RunSimulated(m, {"C:\\" + package.filename().string(), "/NR"});
    std::printf("exit %d, peak heap %llu bytes in %u allocations, DOS memory peak %u bytes\n", r.exitCode,
                (unsigned long long)m.HeapPeakBytes(), m.AllocCount(), m.DosMemoryPeak() * 16);
    std::printf("DOS file calls %u: open %u, create %u, read %u, write %u, seek %u, close %u, delete %u\n",
                m.FileOpCount(), m.FileOpCount(SimFileOp::Open), m.FileOpCount(SimFileOp::Create),
                m.FileOpCount(SimFileOp::Read), m.FileOpCount(SimFileOp::Write), m.FileOpCount(SimFileOp::Seek),
                m.FileOpCount(SimFileOp::Close), m.FileOpCount(SimFileOp::Delete));
    return r.exitCode;
}

// Whole staging runs in the simulated PC: a board whose identification
// record comes from the input, ACPI tables with an SMI port, an SMM service
// whose answer, the drive's free space, one injected fault (a file
// operation failing or transferring half) and a Ctrl-C during one file
// operation come from the input, the command line (program path, options, "/ROM:" values)
// and the files on drive C: from the input. After every run the rules of
// StagingOutcome.h must hold.
//
// Allocation failures are left to tests/app/FaultInjectionTest.cpp: clang 14
// takes the result of operator new as never null (it ignores -fcheck-new),
// so the core's checks after new are only sound in the g++ build.
//
// Input: settings (8 bytes), the running record (64 bytes), the argument
// count, the arguments (NUL-ended, the program path first), then files,
// each a NUL-ended DOS path, a 16-bit length and the bytes.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sim/SimFirmware.h"
#include "app/sim/SimRunner.h"
#include "platform/sim/SimMachine.h"
#include "tests/support/FuzzSupport.h"
#include "tests/support/StagingOutcome.h"

namespace {

constexpr size_t kMaxArguments = 20;
constexpr size_t kMaxFiles = 6;

// A DOS path made safe to create under the scratch root: components of
// letters, digits, '_', '-' and '.', upper-cased, at most three levels; the
// drive and "." / ".." are dropped. Empty when nothing is left.
std::string HostName(const std::string& dos) {
    std::string s = dos.size() >= 2 && dos[1] == ':' ? dos.substr(2) : dos;
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&] {
        if (!part.empty() && part != "." && part != ".." && parts.size() < 3) parts.push_back(part);
        part.clear();
    };
    for (char c : s) {
        if (c == '\\' || c == '/') {
            flush();
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.') {
            part.push_back(c);
        } else if (c >= 'a' && c <= 'z') {
            part.push_back((char)(c - 'a' + 'A'));
        }
    }
    flush();
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

const SimFileOp kOps[] = {SimFileOp::Any,   SimFileOp::Open, SimFileOp::Create, SimFileOp::Read,
                          SimFileOp::Write, SimFileOp::Seek, SimFileOp::Close,  SimFileOp::Delete};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t machineFlags = in.U8();  // bit 0 colour adapter, 1 redirected, 2 no SMM, 3 no keys
    const uint8_t smiError = in.U8();
    const uint8_t faultOp = in.U8();  // low 3 bits: the kind of operation; bit 7: half a transfer
    const uint8_t faultNth = in.U8();
    const uint8_t breakNth = in.U8();      // 0: none; otherwise Ctrl-C during that file operation
    const uint8_t freeSpaceLog = in.U8();  // 0: the default; otherwise 2^(n % 32) bytes
    in.U16();                              // reserved
    const std::vector<uint8_t> record = in.Bytes(64);
    const size_t argc = 1 + in.U8() % kMaxArguments;
    std::vector<std::string> args;
    bool usage = false;
    size_t tail = 0;  // the command tail DOS would pass: a blank before each argument
    for (size_t i = 0; i < argc; ++i) {
        args.push_back(in.Text());
        std::string upper = args.back();
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        if (i >= 1 && upper == "/?") usage = true;
        if (i >= 1) tail += 1 + args.back().size();
        // The program echoes its path; a message's text in it is not a message.
        if (staging_outcome::HoldsFailureMarker(args.back())) return -1;
    }
    // More than 16 arguments, or a tail that fills DOS's 126 characters, is
    // refused before "/?" is looked at.
    if (argc - 1 > 16 || tail >= 126) usage = false;

    const fuzz::MachineRun run;
    SimMachine& m = SimMachine::Get();
    for (size_t f = 0; f < kMaxFiles && in.Left() > 0; ++f) {
        const std::string name = HostName(in.Text());
        const std::vector<uint8_t> bytes = in.Bytes(in.U16());
        // A set of files the host cannot hold (a file where a directory
        // should be, a name over 255 bytes) is an input the run refuses.
        if (!name.empty() && !fuzz::ScratchFileExists(name) && !fuzz::WriteScratchFile(name, bytes)) return -1;
    }
    const staging_outcome::Files before = staging_outcome::Snapshot(fuzz::ScratchDir());

    m.PokeBytes(0xF5000, record.data(), record.size());
    PlantAcpiTables(m);
    m.SetColourAdapter(machineFlags & 1);
    m.SetStdoutRedirected(machineFlags & 2);
    m.SetSmmPresent(!(machineFlags & 4));
    if (!(machineFlags & 8)) m.PushKeys("\r");
    if (smiError != 0) m.QueueSmiError(smiError);
    if (freeSpaceLog != 0) m.SetFreeSpace('C', 1ull << (freeSpaceLog % 32));
    if (faultNth != 0)
        m.InjectFileFault(kOps[faultOp & 7], faultNth, (faultOp & 0x80) ? SimFaultKind::Short : SimFaultKind::Fail);
    if (breakNth != 0) m.InjectBreak(breakNth);

    const SimRunResult r = RunSimulated(m, args);
    const staging_outcome::Files after = staging_outcome::Snapshot(fuzz::ScratchDir());
    const std::vector<std::string> broken = staging_outcome::Violations(r, m, before, after, usage);
    // SETZRU_FUZZ_SHOW=1: what each run did, for reading a finding or a seed.
    static const bool show = std::getenv("SETZRU_FUZZ_SHOW") != nullptr;
    if (show)
        std::fprintf(stderr, "exit %d%s, %zu variables, shown:\n%s\n", r.exitCode, r.rebooted ? " (reboot)" : "",
                     m.Variables().size(), staging_outcome::Shown(r, m).c_str());
    if (!broken.empty()) {
        std::fprintf(stderr, "staging run broke %zu rules:\n", broken.size());
        for (const std::string& b : broken) std::fprintf(stderr, "  %s\n", b.c_str());
        std::fprintf(stderr, "shown:\n%s\n", staging_outcome::Shown(r, m).c_str());
        fuzz::Fail("the outcome of a staging run");
    }
    return 0;
}

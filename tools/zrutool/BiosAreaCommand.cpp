// zrutool bios-area: the BIOS area (0xE0000-0xFFFFF) of a demo board as a
// 128 KiB dump: the ACPI tables that name the SMI command port (RSDP, RSDT,
// FACP, FACS, DSDT, laid out by the simulated PC's own firmware helper) at
// 0xE0000 and the identification record at 0xE1000, all inside the E
// segment, which a DOS fixture can plant in an emulator; the rest reads
// 0xFF like an empty bus. setzru-sim takes the dump with --bios-area.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/sim/SimFirmware.h"
#include "platform/sim/SimMachine.h"
#include "tools/zrutool/Commands.h"
#include "tools/common/FileIo.h"
#include "tools/common/Layouts.h"

namespace zru {

namespace {

constexpr uint32_t kAreaBase = 0xE0000;
constexpr uint32_t kAreaSize = 0x20000;
constexpr uint32_t kTablesAt = 0xE0000;
constexpr uint32_t kRecordAt = 0xE1000;

struct BiosAreaOptions {
    std::string record, output;
    uint16_t smiPort = 0xB2;
};

void RunBiosArea(const BiosAreaOptions& o) {
    const OutputFile output(o.output, {{"record", o.record}});
    const Bytes record = InputFile(o.record, "record", kMaxRecordFile).Copy();
    if (record.size() != kRecordSize || !HasAt(record, 0, kBiosIdSignature))
        throw ToolError(o.record + " is not a 64-byte identification record");
    if (!RecordChecksumOk(record.data(), (int16_t)record.size()))
        std::fprintf(stderr, "zrutool: warning: %s has a bad checksum; a board with it is unsupported\n",
                     o.record.c_str());

    SimMachine& m = SimMachine::Get();
    m.Reset();
    SimAcpiOptions acpi;
    acpi.base = kTablesAt;
    acpi.smiCommand = o.smiPort;
    PlantAcpiTables(m, acpi);
    m.LoadBlob(kRecordAt, record);
    Bytes area = m.PeekBytes(kAreaBase, kAreaSize);
    m.Reset();
    output.Write({area});
    std::fprintf(stderr, "zrutool: %s: 0xE0000-0xFFFFF, ACPI tables at 0x%05X (SMI port 0x%X), record at 0x%05X\n",
                 o.output.c_str(), kTablesAt, o.smiPort, kRecordAt);
}

}  // namespace

void AddBiosAreaCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<BiosAreaOptions>();
    CLI::App* sub =
        app.add_subcommand("bios-area",
                           "Make the 128 KiB BIOS area (0xE0000-0xFFFFF) of a demo board: ACPI tables naming\n"
                           "the SMI command port at 0xE0000, the record at 0xE1000, 0xFF elsewhere. Its first\n"
                           "64 KiB are the E segment to plant in DOSBox; setzru-sim takes it with --bios-area.\n"
                           "Example: zrutool bios-area --record ID.BIN -o BIOSAREA.BIN");
    sub->add_option("--record", o->record, "identification record of the running firmware (- for standard input)")
        ->required();
    sub->add_option("--smi-port", o->smiPort, "SMI command port the FACP names (default 0xB2)");
    sub->add_option("-o,--output", o->output, "dump to write (- for standard output)")->required();
    sub->callback([o, &exitCode] {
        RunBiosArea(*o);
        exitCode = 0;
    });
}

}  // namespace zru

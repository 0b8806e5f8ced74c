/*
 * Models the switch to flat addressing and the MSR accesses, keeping a log of what the program
 * asked for. LoadFlatFs reads the table through the bus and sets flatFs_ only when the entry
 * passes its checks; the flat reads then depend on that flag and on A20. Failures go to the error
 * log and do not stop the caller.
 */
#include "platform/sim/SimCpu.h"

#include "seam/Bytes.h"

void SimCpu::LoadFlatFs(const uint8_t* pseudoDescriptor, const SimBus& bus, SimErrorLog& errors) {
    ++flatFsLoads_;
    // Copied before the mode check, so a refused call still shows what it was handed.
    for (size_t i = 0; i < 6; ++i) pseudoDescriptor_[i] = pseudoDescriptor[i];
    if (protectedMode_) {
        errors.Record(SimErrorKind::ModeSwitchInV86, "CpuLoadFlatFs while in protected mode");
        return;
    }
    uint16_t limit = LoadLe16(pseudoDescriptor);
    uint32_t base = LoadLe32(pseudoDescriptor + 2);
    // The limit is the offset of the last byte, so the table has limit + 1 bytes; size_t keeps
    // 0xFFFF + 1 from wrapping to 0.
    gdt_ = bus.PeekBytes(base, (size_t)limit + 1);
    // Entry 0x10 takes bytes 0x10 to 0x17, so a smaller limit would let the reads below run past
    // gdt_.
    if (limit < 0x17) {
        errors.Record(SimErrorKind::BadDescriptorTable, "table limit below 0x17: no entry 0x10");
        return;
    }
    const uint8_t* d = gdt_.data() + 0x10;
    uint32_t segLimit = d[0] | (d[1] << 8) | ((uint32_t)(d[6] & 0x0F) << 16);
    // With the granularity bit the limit counts 4 KiB pages: 0xFFFFF becomes 0xFFFFFFFF, the 4 GB
    // asked for below.
    if (d[6] & 0x80) segLimit = (segLimit << 12) | 0xFFF;
    uint32_t segBase = d[2] | (d[3] << 8) | ((uint32_t)d[4] << 16) | ((uint32_t)d[7] << 24);
    uint8_t access = d[5];
    bool present = access & 0x80;
    // Of the type bits, 0x10 set with 0x08 clear means a data segment, and 0x02 makes it writable;
    // an access byte of 0x92 passes.
    bool dataWritable = (access & 0x18) == 0x10 && (access & 0x02);
    if (!present || !dataWritable || segBase != 0 || segLimit != 0xFFFFFFFF) {
        errors.Record(SimErrorKind::BadDescriptorTable,
                      "entry 0x10 is not a present writable data segment, base 0, 4 GB");
        return;
    }
    flatFs_ = true;
}

void SimCpu::RecordFlatRead(uint32_t address, uint8_t size) { flatReads_.push_back({address, size}); }

void SimCpu::RefuseFlatRead(bool a20, SimErrorLog& errors) const {
    if (!flatFs_ || !a20)
        errors.Record(SimErrorKind::FlatReadRefused,
                      !flatFs_ ? "flat read before CpuLoadFlatFs opened a 4 GB FS" : "flat read with A20 off");
    else
        errors.Record(SimErrorKind::FlatReadRefused, "flat doubleword read past the 4 GB limit");
}

uint64_t SimCpu::Msr(uint32_t msr) const {
    auto it = msrs_.find(msr);
    return it == msrs_.end() ? 0 : it->second;
}

void SimCpu::ReadMsr(uint32_t msr, uint32_t esi, uint32_t edi, uint32_t* eax, uint32_t* edx, SimErrorLog& errors) {
    auto it = msrs_.find(msr);
    uint64_t value = 0;
    if (it == msrs_.end())
        errors.Record(SimErrorKind::UnknownMsr, "RDMSR of an MSR the machine does not have");
    else
        value = it->second;
    *eax = (uint32_t)value;
    *edx = (uint32_t)(value >> 32);
    // Logged for an unknown MSR too, with the zeros the caller received.
    msrAccesses_.push_back({msr, false, esi, edi, *eax, *edx});
}

void SimCpu::WriteMsr(uint32_t msr, uint32_t esi, uint32_t edi, uint32_t eax, uint32_t edx) {
    msrs_[msr] = ((uint64_t)edx << 32) | eax;
    msrAccesses_.push_back({msr, true, esi, edi, eax, edx});
}

bool SimCpu::HostHasCrc32c() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse4.2");
#else
    return false;
#endif
}

// FirmwareInfo over arbitrary BIOS areas: chunks of bytes placed in
// 0xE0000-0xFFFFF (MemoryImage.h, addresses taken modulo the area), then the
// identification compared with a direct reading of the same memory: the
// first "$CN1368$" in ascending address order whose 64 bytes sum to zero,
// its model name trimmed of blanks and tabs and of trailing dots, the
// version and date texts, the two minimum fields.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/FirmwareInfo.h"
#include "platform/sim/SimMachine.h"
#include "tests/support/MemoryImage.h"

namespace {

constexpr uint32_t kAreaStart = 0xE0000;
constexpr uint32_t kAreaLength = 0x20000;

std::string Str(const TextString& t) { return std::string(t.Text(), (size_t)t.Length()); }

// The first valid record's address, or 0xFFFFFFFF.
uint32_t FindValidRecord(const SimMachine& m) {
    const std::vector<uint8_t> area = m.PeekBytes(kAreaStart, kAreaLength + 64);
    static const uint8_t kSignature[8] = {'$', 'C', 'N', '1', '3', '6', '8', '$'};
    // From one "$" to the next (memchr is not instrumented: the fuzzer
    // learns nothing from this scan).
    for (uint32_t at = 0; at + 8 <= kAreaLength; ++at) {
        const void* next = std::memchr(&area[at], '$', kAreaLength - 8 + 1 - at);
        if (next == nullptr) break;
        at = (uint32_t)(static_cast<const uint8_t*>(next) - area.data());
        uint32_t same = 1;
        while (same < 8 && area[at + same] == kSignature[same]) ++same;
        if (same != 8) continue;
        uint8_t sum = 0;
        for (uint32_t i = 0; i < 64; ++i) sum = (uint8_t)(sum + area[at + i]);
        if (sum == 0) return kAreaStart + at;
    }
    return 0xFFFFFFFF;
}

std::string Trim(const std::string& s) {
    size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::MachineRun run;
    fuzz::Input in(data, size);
    fuzz::PokeChunks(in, [](uint32_t a) { return kAreaStart + a % kAreaLength; });
    SimMachine& m = SimMachine::Get();
    const uint32_t expected = FindValidRecord(m);

    fuzz::PlatformScope platform;
    FirmwareInfo info(platform.Io());
    fuzz::Check(info.supported == (expected != 0xFFFFFFFF), "supported: a record with a valid checksum exists");
    if (!info.supported) {
        fuzz::Check(info.modelName.IsEmpty() && info.modelNameNoDots.IsEmpty() && info.versionText.IsEmpty() &&
                        info.dateText.IsEmpty(),
                    "texts stay empty without a record");
        return 0;
    }
    const std::vector<uint8_t> record = m.PeekBytes(expected, 64);
    fuzz::Check(std::vector<uint8_t>((const uint8_t*)&info.record, (const uint8_t*)&info.record + 64) == record,
                "the first valid record is the one taken");

    std::string model(record.begin() + 10, record.begin() + 42);
    model = Trim(model.substr(0, model.find('\0')));
    fuzz::Check(Str(info.modelName) == model, "modelName");
    std::string noDots = model;
    while (!noDots.empty() && noDots.back() == '.') noDots.pop_back();
    fuzz::Check(Str(info.modelNameNoDots) == noDots, "modelNameNoDots");

    char text[64];
    const char phase = (char)record[42], revision = (char)record[45];
    if (revision != '0' && revision != 0)
        std::snprintf(text, sizeof text, "%c%u.%02u%c", phase, record[43], record[44], revision);
    else
        std::snprintf(text, sizeof text, "%c%u.%02u", phase, record[43], record[44]);
    // A NUL phase character ends the text where the C library would.
    fuzz::Check(Str(info.versionText) == std::string(text), "versionText");
    std::snprintf(text, sizeof text, "%u/%02u/%02u", record[46] | (record[47] << 8), record[48], record[49]);
    fuzz::Check(Str(info.dateText) == text, "dateText");
    fuzz::Check(info.CurBIOSMinMajor == record[55] && info.CurBIOSMinMinor == record[56], "minimum version fields");
    return 0;
}

// zrutool image: a demo firmware image that holds an identification record.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/zrutool/Commands.h"
#include "tools/common/FileIo.h"
#include "tools/common/Layouts.h"

namespace zru {

namespace {

struct ImageOptions {
    std::string record, output;
    uint64_t size = 0;
    uint64_t at = UINT64_MAX;
};

constexpr uint64_t kMinImageSize = 64 * 1024;
constexpr uint64_t kMaxImageSize = 1024ull * 1024 * 1024;
// Where the record goes by default: 0x0B000 bytes before the end, that is
// 0xF5000 when the image's last 1 MiB is mapped below 0x100000 (the BIOS
// area of a 128 KiB dump at 0xE0000 holds it at 0xF5000 too).
constexpr uint64_t kRecordFromEnd = 0xB000;

void RunImage(const ImageOptions& o) {
    const OutputFile output(o.output, {{"record", o.record}});
    const Bytes record = InputFile(o.record, "record", kMaxRecordFile).Copy();
    if (record.size() != kRecordSize || !HasAt(record, 0, kBiosIdSignature))
        throw ToolError(o.record + " is not a 64-byte identification record");
    if (!RecordChecksumOk(record.data(), (int16_t)record.size()))
        throw ToolError(o.record + " has a bad checksum: its 64 bytes do not sum to zero");
    if (o.size < kMinImageSize || o.size > kMaxImageSize)
        throw ToolError("image size " + std::to_string(o.size) + " is outside 64 KiB to 1 GiB");
    uint64_t at = o.at == UINT64_MAX ? o.size - kRecordFromEnd : o.at;
    if (at > o.size - kRecordSize)
        throw ToolError("record position " + std::to_string(at) + " leaves no room for its 64 bytes");

    // A fixed pseudo-random fill without "$" and "#": no stray
    // "$CN1368$", "$OFFSET$" or trailer signature can appear in it.
    Bytes image((size_t)o.size);
    uint32_t state = 0x2F6B1D35;
    for (uint8_t& b : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = (uint8_t)(state >> 24);
        if (b == '$' || b == '#') b ^= 0x80;
    }
    std::copy(record.begin(), record.end(), image.begin() + (ptrdiff_t)at);
    output.Write({image});
    std::fprintf(stderr, "zrutool: %s: %llu bytes, record at %llu (0x%llX)\n", o.output.c_str(),
                 (unsigned long long)o.size, (unsigned long long)at, (unsigned long long)at);
}

}  // namespace

void AddImageCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<ImageOptions>();
    CLI::App* sub = app.add_subcommand("image",
                                       "Make a demo firmware image: a fixed pattern (never a \"$\") with the record\n"
                                       "0xB000 bytes before the end, where a BIOS area puts it at 0xF5000.\n"
                                       "Example: zrutool image --record ID.BIN --size 8M -o FIRMWARE.BIN");
    sub->add_option("--record", o->record, "identification record to place (from zrutool record; - for standard input)")
        ->required();
    sub->add_option("--size", o->size, "image size, e.g. 8M, 128K or 8388608 (64 KiB to 1 GiB)")
        ->required()
        ->transform(CLI::AsSizeValue(false));
    sub->add_option("--at", o->at, "byte position of the record instead (default: size - 0xB000)");
    sub->add_option("-o,--output", o->output, "image file to write (- for standard output)")->required();
    sub->callback([o, &exitCode] {
        RunImage(*o);
        exitCode = 0;
    });
}

}  // namespace zru

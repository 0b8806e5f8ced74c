// fuzz_seeds: writes the seed corpora of the fuzz targets (CORPUS/NAME/).
//
//   build-fuzz/fuzz_seeds tests/fuzz/corpus [TARGET...]
//
// Each seed is a small, well-formed input of its target's format, so that
// the fuzzer starts from the structures the code decodes (a package with its
// records, an RSDP with its tables, a BIOS area with an identification
// record) instead of having to find them from random bytes; the structures
// come from the byte fixtures every suite builds from. Run it again after
// changing a format; files named regress-* are findings kept by hand and are
// left alone.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/ByteFixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Append;
using fixtures::Bytes;

// Main fills this from its first argument before it calls Clear or a seed function; both Clear and
// Write join the target name to it.
fs::path gCorpus;

// Creates the target's directory when needed and truncates, so a seed of the same name is
// replaced. Binary mode keeps bytes such as 0x0A from being translated on hosts that distinguish
// text files.
void Write(const std::string& target, const std::string& name, const Bytes& data) {
    const fs::path dir = gCorpus / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

// Removes the seeds this program wrote before, never a regress-* file.
void Clear(const std::string& target) {
    // Clear runs before Write has created anything. With the error code, a directory that does not
    // exist yet gives an empty loop instead of an exception.
    std::error_code ec;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Any other file goes, whoever put it there.
    for (const auto& entry : fs::directory_iterator(gCorpus / target, ec))
        if (entry.path().filename().string().rfind("regress-", 0) != 0) fs::remove(entry.path());
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Texts, each ended by a NUL byte.
Bytes Z(const std::vector<std::string>& texts) {
    // An empty text still yields its NUL, so the fields after it keep their place: {"a", ""}
    // becomes 61 00 00.
    Bytes out;
    for (const std::string& t : texts) {
        Append(out, Text(t));
        out.push_back(0);
    }
    return out;
}

// Low byte first whatever the host's byte order: 0x1234 becomes 34 12. The casts are needed
// because braces refuse a narrowing conversion.
Bytes Le16(uint16_t v) { return {(uint8_t)v, (uint8_t)(v >> 8)}; }
Bytes Le32(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }

// Joins the parts without separators or lengths. Callers pass {x} for one byte of value x, while
// Bytes(n, 0) in parentheses means n zero bytes.
Bytes Cat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) Append(out, p);
    return out;
}

// ---- textstring: mode, erase position, erase count, text, pattern, fallback

void TextStringSeeds() {
    // The fields stand in the order the target reads them. It uses the low six bits of mode as the
    // length of a range and the low seven as the room of an empty string.
    struct Seed {
        const char* name;
        uint8_t mode;
        uint16_t position, count;
        std::string text, pattern, fallback;
    };
    // In "find", mode 0x10 takes the first 16 of 19 characters, and erasing 3 from position 2
    // leaves COOLS\SETZRU.EXE. "case" asks to erase 100 of 14 characters, which empties the text.
    // In "overlap" the pattern is first found at 1 and last at 5.
    const Seed seeds[] = {
        {"find", 0x10, 2, 3, "C:\\TOOLS\\SETZRU.EXE", "\\", "none"},
        {"case", 0x3F, 1, 100, "/rom:Image.Bin", "/ROM:", ""},
        {"blanks", 0x05, 0, 0, " \t ABC.. \t", ".", "x"},
        {"empty", 0, 0, 0, "", "", ""},
        {"overlap", 0x7F, 3, 1, "aaaaaa", "aa", "fb"},
    };
    for (const Seed& s : seeds)
        Write("textstring", s.name,
              Cat({{s.mode}, Le16(s.position), Le16(s.count), Z({s.text, s.pattern, s.fallback})}));
}

// ---- commandline: probe option, then argv[0], the arguments

void CommandLineSeeds() {
    // The first word is the probe and the second the program path, so 21 arguments follow. ArgList
    // has sixteen slots: /A0 to /A15 fill them, and the closing /NR falls beyond.
    std::vector<std::string> many = {"/Q", "C:\\SETZRU.EXE"};
    for (int i = 0; i < 20; ++i) many.push_back("/A" + std::to_string(i));
    many.push_back("/NR");
    const std::vector<std::pair<const char*, std::vector<std::string>>> seeds = {
        {"plain", {"/C", "C:\\TOOLS\\SETZRU.EXE"}},
        {"all", {"/all", "C:\\SETZRU.EXE", "/X", "/ALL", "/x"}},
        {"flags", {"/OVN", "C:\\SETZRU.EXE", "/C", "/ME", "/GBE", "/HOLE", "/OVN", "/S", "/NR"}},
        {"rom", {"/ROM:", "C:\\TOOLS\\SETZRU.EXE", "/rom:D:\\IMG\\new.rom", "/ROM:second"}},
        {"rom-bare", {"/ROM:", "SETZRU.EXE", "/ROM:", "/?"}},
        {"many", many},
        {"noise", {"-S", "C:\\SETZRU.EXE", "S", "-S", "/C/X", "/CX", "/C:", "x/ROM:a"}},
    };
    for (const auto& [name, words] : seeds) Write("commandline", name, Z(words));
}

// ---- memory images: chunks of (u32 address, u16 length, bytes)

using Chunks = std::vector<std::pair<uint32_t, Bytes>>;

// A 64-byte record at 0x15000 starts with 00 50 01 00 40 00, then its bytes. The length is cut to
// 16 bits, so a chunk must stay below 65536 bytes or its length no longer matches its data.
Bytes MemoryImage(const Chunks& chunks) {
    Bytes out;
    for (const auto& [address, data] : chunks) Append(out, Cat({Le32(address), Le16((uint16_t)data.size()), data}));
    return out;
}

// Sets only the model and leaves the other fields at the fixture's defaults; callers change more
// fields on the result.
fixtures::IdFields Model(const std::string& model) {
    fixtures::IdFields f;
    f.model = model;
    return f;
}

// A record whose CheckSum is wrong.
Bytes Invalid(Bytes record) {
    // XOR with a non-zero value changes the byte whatever it held. The record is taken by value,
    // so the caller's valid one stays usable beside the damaged copy; it must have at least 64
    // bytes.
    record[63] ^= 0x55;
    return record;
}

void FirmwareInfoSeeds() {
    fixtures::IdFields abc = Model("  ABC..");
    abc.revision = '0';
    // The model is 32 characters long, 26 letters and 6 digits, and the version numbers have two
    // and three digits, for the longest texts among these seeds.
    fixtures::IdFields full = Model("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    full.major = 12;
    full.minor = 123;
    full.revision = '\0';
    // Shared by several seeds. In "at-the-end" the offset 0x1FFF8 leaves 8 bytes before the area
    // ends at 0x20000, so only the record's first 8 are given. The two records of "dots" lie 0x40
    // apart, back to back.
    const Bytes record = fixtures::IdRecord();
    // Offsets inside 0xE0000-0xFFFFF.
    const std::vector<std::pair<const char*, Chunks>> seeds = {
        {"one", {{0x15000, record}}},
        {"bad-then-good", {{0x08000, Invalid(record)}, {0x15000, fixtures::IdRecord(abc)}}},
        {"only-bad", {{0x00010, Invalid(record)}, {0x1FF00, Invalid(record)}}},
        {"at-the-end", {{0x1FFF8, Bytes(record.begin(), record.begin() + 8)}}},
        {"full-name", {{0x00000, fixtures::IdRecord(full)}}},
        {"dots", {{0x12340, fixtures::IdRecord(Model("ABC. ."))}, {0x12380, fixtures::IdRecord(Model("...."))}}},
    };
    for (const auto& [name, chunks] : seeds) Write("firmwareinfo", name, MemoryImage(chunks));
}

// A table whose body is zero up to the Length given.
Bytes TableOfLength(const char* signature, uint32_t length, Bytes body = {}) {
    // Length counts the 36-byte ACPI header, so 44 leaves 8 body bytes and a longer body is cut. A
    // length below the header size would wrap the subtraction to a huge value.
    body.resize(length - fixtures::kAcpiHeaderSize, 0);
    return fixtures::AcpiTable(signature, body);
}

void AcpiSeeds() {
    // The tables lie 0x1000 apart, so these small ones cannot overlap, and well above the BIOS
    // area that holds the RSDP.
    constexpr uint32_t kRsdt = 0x7FF0000, kFacp = 0x7FF1000, kMadt = 0x7FF2000, kFacs = 0x7FF3000, kDsdt = 0x7FF4000;
    const Chunks standard = {
        {0xF5000, fixtures::Rsdp(kRsdt)},
        {kRsdt, fixtures::Rsdt({kFacp, kMadt})},
        {kFacp, fixtures::Facp(kFacs, kDsdt, 0xB2)},
        {kMadt, TableOfLength("APIC", 44)},
        {kFacs, fixtures::Facs()},
        {kDsdt, TableOfLength("DSDT", 40)},
    };
    // Replaces element 0, so the RSDP has to stay first in the standard list. 0xFFFF0 is the last
    // 16-byte boundary below 1 MiB, the last place an RSDP search looks.
    Chunks revision2 = standard;
    revision2[0] = {0xFFFF0, fixtures::Rsdp(kRsdt, 2)};
    // An FACP cut after its Length, which says almost 4 GiB.
    Bytes hugeFacp = fixtures::AcpiTable("FACP");
    // Set while the header is still whole, because the cut to 8 bytes keeps only signature and
    // Length and drops the checksum at offset 9. Added to the table's address 0x7FF1000, this
    // length wraps in 32 bits to 0x7FF0FF0, below the table's start.
    fixtures::SetTableLength(hugeFacp, 0xFFFFFFF0);
    hugeFacp.resize(8);
    // The byte after the name is the service's answer. "self-listing" makes a loop: the RSDT lists
    // itself and a null entry, and its FACP points back to the RSDT. "short-facp" is 36 + 8 = 44
    // bytes, so it ends before the SMI command port at offset 48.
    const std::vector<std::tuple<const char*, uint8_t, Chunks>> seeds = {
        {"standard", 0, standard},
        {"retry", 0x87, standard},
        {"refused", 0x03, standard},
        {"revision2", 0, revision2},
        {"no-entries", 0, {{0xE0000, fixtures::Rsdp(kRsdt)}, {kRsdt, fixtures::Rsdt({})}}},
        {"self-listing",
         0,
         {{0xE0010, fixtures::Rsdp(kRsdt)},
          {kRsdt, fixtures::Rsdt({kRsdt, 0, kFacp})},
          {kFacp, fixtures::Facp(0, kRsdt, 0x1234)}}},
        {"short-facp",
         0,
         {{0xF0000, fixtures::Rsdp(kRsdt)},
          {kRsdt, fixtures::Rsdt({kFacp})},
          {kFacp, fixtures::AcpiTable("FACP", Cat({Le32(kFacs), Le32(kDsdt)}))}}},
        {"huge-length", 0, {{0xF0000, fixtures::Rsdp(kRsdt)}, {kRsdt, fixtures::Rsdt({kFacp})}, {kFacp, hugeFacp}}},
    };
    for (const auto& [name, answer, chunks] : seeds) Write("acpi", name, Cat({{answer}, MemoryImage(chunks)}));
}

// ---- package: min major, min minor, fault, running model NUL, the file

// An executable holding the program's texts and its Place_Offset record,
// the marker, an image with its record at 512, the trailer.
Bytes SmallPackage(const fixtures::IdFields& imageRecord = {}, size_t exeSize = 600, size_t imageSize = 1500) {
    // The 64 given here and to Package below is the same place in the executable, so change both
    // together. The executable must also be long enough for the texts written at 200.
    Bytes exe = fixtures::Executable(exeSize, 64);
    // The texts contain NUL bytes, so the view needs an explicit length; measured as a C string it
    // would stop after the first 8 characters. Subtracting 1 drops only the NUL the compiler adds,
    // leaving 54 bytes at 200 to 253.
    const char texts[] = "$CN1368$\0This utility is not for this platform!\0$C$$C\0";
    fixtures::PutText(exe, 200, std::string_view(texts, sizeof texts - 1));
    // The record starts at 512 and takes 64 bytes, so imageSize must be at least 576.
    const Bytes image =
        fixtures::FirmwareImage(imageSize, fixtures::IdRecord(imageRecord), 512, fixtures::Filler::kWithoutDollar);
    return fixtures::Package(exe, 64, image, "DEMO.ROM");
}

fixtures::IdFields Version(uint8_t major, uint8_t minor) {
    fixtures::IdFields f;
    f.major = major;
    f.minor = minor;
    return f;
}

void PackageSeeds() {
    // Each marker follows a false start. In "$$C$CN1368$" the "$C" at index 1 breaks off at the
    // "$" of index 3, which itself begins the real marker; a matcher that swallows that character
    // misses it.
    const Bytes dollarRuns =
        Cat({Text("$$C$CN1368$"), Bytes(64, 'X'), Text("$$OFFSET$"), Bytes(30, 0), Text("$OFFSET$"), Bytes(16, 0)});
    // After the name come the minimum version, the fault, the running model and the file.
    // "too-old" asks for 2.20 and holds 2.19, one minor step below. "tail" ends 10 bytes after its
    // marker.
    const std::vector<std::tuple<const char*, uint8_t, uint8_t, uint8_t, std::string, Bytes>> seeds = {
        {"ok", 1, 5, 0, "DEMO-BOARD", SmallPackage()},
        {"too-old", 2, 20, 0, "demo-board", SmallPackage(Version(2, 19))},
        {"wrong-model", 0, 0, 0, "OTHER", SmallPackage()},
        {"short-read", 1, 5, 1, "DEMO-BOARD", SmallPackage({}, 600, 40000)},
        {"dollar-runs", 0, 0, 0, "X", dollarRuns},
        {"tail", 0, 0, 0, "", Cat({Text("$OFFSET$"), Bytes(10, 0)})},
        {"empty", 0, 0, 0, "", {}},
    };
    // The file needs no length, as it runs to the end of the seed. An empty model still writes its
    // NUL, which marks where the file begins.
    for (const auto& [name, major, minor, fault, model, data] : seeds)
        Write("package", name, Cat({{major, minor, fault}, Z({model}), data}));
}

// ---- inspect: name selector, the file

// The flash request for \IMG\DOSROM: type 2, flags 0x0A, the path's length,
// the image offset 24, then the path in UCS-2.
Bytes Request() {
    // Eleven characters of two bytes each, low byte first, make 22 bytes; no terminator is added.
    Bytes path;
    for (char c : std::string("\\IMG\\DOSROM")) Append(path, {(uint8_t)c, 0});
    // The 31 equals the size of the whole request: 4 leading bytes, 4 of offset, 1 zero and 22 of
    // path. A different path needs a different number here.
    return Cat({{2, 0x0A, 0, 31}, Le32(24), {0}, path});
}

void InspectSeeds() {
    const Bytes package = SmallPackage();
    const Bytes image = Cat({Bytes(200, 0), fixtures::IdRecord(), Bytes(100, 0)});
    // The same bytes appear under several selectors, so only the first byte tells such seeds
    // apart. "mz-only" keeps 600 bytes, the default exeSize of SmallPackage, and so drops the
    // image and the trailer; the two numbers must change together.
    const std::vector<std::tuple<const char*, uint8_t, Bytes>> seeds = {
        {"package", 0, package},
        {"dosrom-copy", 1, package},
        {"dosrom-rom", 1, fixtures::WrappedRom(fixtures::PlaceOffset(24, "DEMO.ROM"), image)},
        {"variable", 2, Cat({Le32(7), Request()})},
        {"request", 3, Request()},
        {"image", 3, image},
        {"record", 4, fixtures::IdRecord()},
        {"mz-only", 0, Bytes(package.begin(), package.begin() + 600)},
        {"empty", 4, {}},
    };
    for (const auto& [name, selector, data] : seeds) Write("inspect", name, Cat({{selector}, data}));
}

// ---- staging: settings, running record, argc, args, files

struct Settings {
    // The defaults give a colour adapter, a working SMM service, a waiting Enter key and no
    // faults. Declaration order is not seed order: StagingSeed writes breakNth before space.
    uint8_t flags = 1, smi = 0, faultOp = 0, faultNth = 0, space = 0, breakNth = 0;
};
using Files = std::vector<std::pair<std::string, Bytes>>;

Bytes StagingSeed(const std::vector<std::string>& args, const Files& files, const Settings& s = {},
                  const Bytes& running = fixtures::IdRecord()) {
    // Eight bytes in the order the target reads them, the last two reserved. The running record
    // follows without a length, so it must be exactly 64 bytes.
    Bytes out = Cat({{s.flags, s.smi, s.faultOp, s.faultNth, s.breakNth, s.space, 0, 0}, running});
    // The program path is not counted: {"C:\\SETZRU.EXE", "/NR"} writes 1, and the target adds 1
    // back. It takes the byte modulo 20, so more than 19 arguments would not survive.
    out.push_back((uint8_t)(args.empty() ? 0 : args.size() - 1));
    Append(out, Z(args));
    // A file's length has 16 bits, so its data must stay below 65536 bytes. The target reads at
    // most six files.
    for (const auto& [name, data] : files) Append(out, Cat({Z({name}), Le16((uint16_t)data.size()), data}));
    return out;
}

// Starts from the defaults, so a seed names just the fields in which it differs.
Settings With(std::function<void(Settings&)> change) {
    Settings s;
    change(s);
    return s;
}

void StagingSeeds() {
    const Bytes package = SmallPackage();
    const Bytes rom = Cat({Bytes(300, 0), fixtures::IdRecord(), Bytes(200, 0)});
    Bytes noPlace = package;
    // Breaks each marker in the copy without changing any length, so all other offsets still hold.
    // Adding 8 to the index, rather than subtracting it from the size, avoids a wrap on short
    // data.
    for (size_t at = 0; at + 8 <= noPlace.size(); ++at)
        if (std::string(noPlace.begin() + at, noPlace.begin() + at + 8) == "$OFFSET$")
            noPlace[at + 6] = 'X';  // "$OFFSEX$"
    const Bytes old = Text("old");
    // The stored path has to match the program path of the run. The target drops drive and leading
    // backslash, so both C:\TOOLS\SETZRU.EXE and this entry mean TOOLS/SETZRU.EXE.
    const Files tools = {{"\\TOOLS\\SETZRU.EXE", package}};
    const Files root = {{"SETZRU.EXE", package}};
    // Takes the first list by value, so tools and root stay unchanged for the other seeds.
    auto plus = [](Files files, const Files& more) {
        files.insert(files.end(), more.begin(), more.end());
        return files;
    };
    // Sixteen /C and one /NR make 17 arguments, one over the limit, and the /NR is the one too
    // many.
    std::vector<std::string> tooMany = {"C:\\SETZRU.EXE"};
    for (int i = 0; i < 16; ++i) tooMany.push_back("/C");
    tooMany.push_back("/NR");
    const std::vector<std::string> nr = {"C:\\SETZRU.EXE", "/NR"};
    // "tail-full" reaches the limit exactly: a blank and 121 characters, then a blank and /NR,
    // make 126. In "read-short", 0x83 selects reads by its low bits and half a transfer by bit 7,
    // on the third read. "disk-full" has 2^10 = 1024 bytes free, less than the package needs.
    const std::vector<std::pair<const char*, Bytes>> seeds = {
        {"nr", StagingSeed({"C:\\TOOLS\\SETZRU.EXE", "/NR"}, tools)},
        {"reboot", StagingSeed({"C:\\TOOLS\\SETZRU.EXE"}, tools, With([](Settings& s) { s.flags = 3; }))},
        {"silent-c", StagingSeed({"C:\\TOOLS\\SETZRU.EXE", "/s", "/C"}, tools)},
        {"rom",
         StagingSeed({"C:\\TOOLS\\SETZRU.EXE", "/ROM:NEW.ROM", "/NR"}, plus(tools, {{"\\TOOLS\\NEW.ROM", rom}}))},
        {"rom-drive", StagingSeed({"C:\\TOOLS\\SETZRU.EXE", "/rom:C:\\IMG\\new.rom", "/NR", "/ALL"},
                                  plus(tools, {{"\\IMG\\NEW.ROM", rom}}))},
        {"rom-self",
         StagingSeed({"C:\\TOOLS\\SETZRU.EXE", "/ROM:DOSROM", "/NR"}, plus(tools, {{"\\TOOLS\\DOSROM", rom}}))},
        {"rom-empty", StagingSeed({"C:\\SETZRU.EXE", "/ROM:", "/NR"}, root)},
        {"rom-device", StagingSeed({"C:\\TOOLS\\SETZRU.EXE", "/ROM:CON", "/NR"}, tools)},
        {"rom-device-x", StagingSeed({"C:\\TOOLS\\SETZRU.EXE", "/rom:nul.rom", "/X", "/NR"}, tools)},
        {"too-many", StagingSeed(tooMany, root)},
        {"tail-full", StagingSeed({"C:\\SETZRU.EXE", std::string(121, 'x'), "/NR"}, root)},
        {"cut-short",
         StagingSeed({"C:\\SETZRU.EXE", "/NR", "/X"}, {{"SETZRU.EXE", Bytes(package.begin(), package.end() - 100)}})},
        {"usage", StagingSeed({"C:\\SETZRU.EXE", "/S", "/?", "/C"}, root)},
        {"too-old", StagingSeed(nr, {{"SETZRU.EXE", SmallPackage(Version(1, 4))}})},
        {"no-place", StagingSeed({"C:\\SETZRU.EXE", "/NR", "/X"}, {{"SETZRU.EXE", noPlace}})},
        {"smi-fail", StagingSeed(nr, root, With([](Settings& s) { s.smi = 0x03; }))},
        {"smi-retry", StagingSeed(nr, root, With([](Settings& s) { s.smi = 0x87; }))},
        {"write-fails", StagingSeed(nr, root, With([](Settings& s) { s.faultOp = 4, s.faultNth = 1; }))},
        {"read-short", StagingSeed(nr, root, With([](Settings& s) { s.faultOp = 0x83, s.faultNth = 3; }))},
        {"disk-full", StagingSeed(nr, plus(root, {{"DOSROM", old}}), With([](Settings& s) { s.space = 10; }))},
        {"old-dosrom", StagingSeed(nr, plus(root, {{"DOSROM", old}}))},
        {"old-dosrom-smi-fail",
         StagingSeed(nr, plus(root, {{"DOSROM", old}}), With([](Settings& s) { s.smi = 0x03; }))},
        {"old-dosrom-taken",
         StagingSeed(nr,
                     plus(root, {{"DOSROM", old}, {"DOSROM.NEW", Text("mine")}, {"DOSROM.OLD", Text("mine too")}}))},
        {"ctrl-c", StagingSeed(nr, plus(root, {{"DOSROM", old}}), With([](Settings& s) { s.breakNth = 12; }))},
        // What a run cut short leaves: the new copy beside the earlier
        // DOSROM, both between the renames, the new DOSROM beside the
        // earlier one aside, and the earlier one aside alone.
        {"cut-new-copy-left",
         StagingSeed(nr, plus(root, {{"DOSROM", old}, {"DOSROM.NEW", Bytes(package.begin(), package.begin() + 600)}}))},
        {"cut-between-renames", StagingSeed(nr, plus(root, {{"DOSROM.OLD", old}, {"DOSROM.NEW", package}}))},
        {"cut-around-store",
         StagingSeed(nr, plus(root, {{"DOSROM", package}, {"DOSROM.OLD", SmallPackage(Version(1, 6))}}),
                     With([](Settings& s) { s.smi = 0x03; }))},
        {"cut-earlier-aside", StagingSeed(nr, plus(root, {{"DOSROM.OLD", old}, {"DOSROM.NE1", Bytes()}}))},
        {"rom-self-dot",
         StagingSeed({"C:\\TOOLS\\SETZRU.EXE", "/ROM:dosrom.", "/NR", "/X"}, plus(tools, {{"\\TOOLS\\DOSROM", rom}}))},
        {"no-board", StagingSeed(nr, root, {}, Bytes(fixtures::kIdRecordSize, 0))},
    };
    for (const auto& [name, data] : seeds) Write("staging", name, data);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds CORPUS_DIR [TARGET...]\n");
        return 2;
    }
    gCorpus = argv[1];
    // Each key must equal the target name its function passes to Write; otherwise Clear would
    // empty one directory while the seeds go to another.
    const std::map<std::string, void (*)()> targets = {
        {"textstring", TextStringSeeds},     {"commandline", CommandLineSeeds},
        {"firmwareinfo", FirmwareInfoSeeds}, {"acpi", AcpiSeeds},
        {"package", PackageSeeds},           {"inspect", InspectSeeds},
        {"staging", StagingSeeds},
    };
    // With only the corpus directory given, this range is empty and every target is written.
    std::vector<std::string> wanted(argv + 2, argv + argc);
    if (wanted.empty())
        for (const auto& [name, write] : targets) wanted.push_back(name);
    for (const std::string& name : wanted) {
        // The lookup comes before Clear, so an unknown name never has files deleted under it.
        // Targets named earlier are already rewritten by then; later ones are untouched.
        const auto it = targets.find(name);
        if (it == targets.end()) {
            std::fprintf(stderr, "fuzz_seeds: no target %s\n", name.c_str());
            return 2;
        }
        // Clearing first removes seeds that have since been renamed or dropped from the tables.
        Clear(name);
        it->second();
    }
    return 0;
}

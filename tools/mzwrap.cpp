// mzwrap: turns the linked ELF image of a DOS program of ours (SETZRU, the
// test fixtures) into an MZ executable.
//
// The image is .text padded to a paragraph, then .data. The 32-byte MZ header
// has no relocations, CS:IP = 0:0 and SS:SP = data segment : __stack_top
// (both relative to the load segment), MINALLOC = MAXALLOC = the paragraphs
// that bss, heap and stack need beyond the loaded data, so the command
// processor keeps the rest of memory for "pause".
//
// usage: mzwrap IN.elf OUT.EXE
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Section {
    uint32_t addr = 0, offset = 0, size = 0, type = 0, flags = 0;
};
constexpr uint32_t kShfAlloc = 2;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    if (at + 4 > b.size()) throw std::runtime_error("truncated ELF file");
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    if (at + 2 > b.size()) throw std::runtime_error("truncated ELF file");
    return (uint16_t)(b[at] | (b[at + 1] << 8));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (v > 0xFFFF) throw std::runtime_error("MZ header field out of range");
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

// A program that carries the staging command's own Place_Offset record
// (symbol gPlaceOffsetArea: a zero guard, then the record) must have that
// record as the first "$OFFSET$" in the file, whole, with no "$" in the 23
// bytes in front of it; otherwise the search that finds it in a package
// stops at another place or skips over it.
void CheckPlaceOffset(const std::vector<uint8_t>& exe, const std::map<std::string, uint32_t>& symbols,
                      uint32_t dataStart) {
    auto area = symbols.find("gPlaceOffsetArea");
    if (area == symbols.end()) return;
    const uint32_t guard = 24, recordSize = 24;
    const size_t expected = dataStart + area->second + guard;
    static const char signature[] = "$OFFSET$";
    auto first = std::search(exe.begin(), exe.end(), signature, signature + 8);
    if (first == exe.end()) throw std::runtime_error("Place_Offset record: no \"$OFFSET$\" in the file");
    const size_t at = (size_t)(first - exe.begin());
    if (at != expected)
        throw std::runtime_error("Place_Offset record: the first \"$OFFSET$\" is at file offset " + std::to_string(at) +
                                 ", not at the record (" + std::to_string(expected) + ")");
    if (at + recordSize > exe.size()) throw std::runtime_error("Place_Offset record: cut off by the end of the file");
    for (size_t i = at >= 23 ? at - 23 : 0; i < at; ++i)
        if (exe[i] == '$')
            throw std::runtime_error("Place_Offset record: a \"$\" at file offset " + std::to_string(i) +
                                     " lies within 23 bytes in front of it");
}

// The staging command scans its own file for identification records: a
// whole "$CN1368$" in it would make the bytes behind it read as a record
// (a board named by the program's own texts would accept any package). The
// program builds the signature at run time instead.
void CheckNoBiosIdSignature(const std::vector<uint8_t>& exe, const std::map<std::string, uint32_t>& symbols) {
    if (symbols.find("gPlaceOffsetArea") == symbols.end()) return;
    static const char signature[] = "$CN1368$";
    auto at = std::search(exe.begin(), exe.end(), signature, signature + 8);
    if (at != exe.end())
        throw std::runtime_error("the identification signature \"$CN1368$\" occurs whole at file offset " +
                                 std::to_string(at - exe.begin()) + "; build it at run time");
}

int Wrap(const char* inPath, const char* outPath) {
    std::ifstream in(inPath, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot open ") + inPath);
    std::vector<uint8_t> elf((std::istreambuf_iterator<char>(in)), {});
    if (elf.size() < 52 ||
        std::memcmp(elf.data(),
                    "\x7F"
                    "ELF",
                    4) != 0 ||
        elf[4] != 1)
        throw std::runtime_error("not a 32-bit ELF file");

    uint32_t shoff = Le32(elf, 32);
    uint16_t shentsize = Le16(elf, 46), shnum = Le16(elf, 48), shstrndx = Le16(elf, 50);
    auto sectionAt = [&](uint16_t i) {
        size_t h = shoff + (size_t)i * shentsize;
        Section s;
        s.type = Le32(elf, h + 4);
        s.flags = Le32(elf, h + 8);
        s.addr = Le32(elf, h + 12);
        s.offset = Le32(elf, h + 16);
        s.size = Le32(elf, h + 20);
        return s;
    };
    Section names = sectionAt(shstrndx);
    std::map<std::string, Section> sections;
    std::vector<std::pair<Section, uint32_t>> symtabs;  // symtab, its string table index
    for (uint16_t i = 0; i < shnum; ++i) {
        size_t h = shoff + (size_t)i * shentsize;
        std::string name(reinterpret_cast<const char*>(&elf.at(names.offset + Le32(elf, h))));
        Section s = sectionAt(i);
        sections[name] = s;
        // Everything the program needs must be in .text, .data or .bss; a
        // section the linker script does not place would be lost.
        if ((s.flags & kShfAlloc) && s.size && name != ".text" && name != ".data" && name != ".bss")
            throw std::runtime_error("section " + name + " is not placed by the linker script");
        if (s.type == 2) symtabs.push_back({s, Le32(elf, h + 24)});
    }
    std::map<std::string, uint32_t> symbols;
    for (auto& [tab, strIndex] : symtabs) {
        Section strs = sectionAt((uint16_t)strIndex);
        for (uint32_t at = tab.offset; at + 16 <= tab.offset + tab.size; at += 16)
            symbols[reinterpret_cast<const char*>(&elf.at(strs.offset + Le32(elf, at)))] = Le32(elf, at + 4);
    }
    auto symbol = [&](const char* name) {
        auto it = symbols.find(name);
        if (it == symbols.end()) throw std::runtime_error(std::string("symbol missing: ") + name);
        return it->second;
    };

    const Section text = sections[".text"];
    const Section data = sections[".data"];
    const uint32_t codeSize = text.size;  // already a multiple of 16
    const uint32_t dataSize = data.size;
    const uint32_t bssSize = symbol("__bss_end") - symbol("__bss_start");
    const uint32_t heapSize = symbol("__heap_end") - symbol("__heap_start");
    const uint32_t heapLeast = symbol("__heap_size");
    const uint32_t stackSize = symbol("__stack_size");
    const uint32_t stackTop = symbol("__stack_top");
    if (codeSize % 16 != 0) throw std::runtime_error("code size is not a multiple of 16");

    std::vector<uint8_t> image(codeSize + dataSize, 0);
    if (text.size) std::memcpy(image.data(), &elf.at(text.offset), text.size);
    if (dataSize && data.type != 8) std::memcpy(image.data() + codeSize, &elf.at(data.offset), dataSize);

    const uint32_t headerSize = 32;
    const uint32_t fileSize = headerSize + (uint32_t)image.size();
    const uint32_t extraParas = (stackTop - dataSize + 15) / 16;
    std::vector<uint8_t> exe(headerSize, 0);
    exe[0] = 'M';
    exe[1] = 'Z';
    Put16(exe, 2, fileSize % 512);
    Put16(exe, 4, (fileSize + 511) / 512);
    Put16(exe, 6, 0);                // relocations
    Put16(exe, 8, headerSize / 16);  // header paragraphs
    Put16(exe, 10, extraParas);      // MINALLOC
    Put16(exe, 12, extraParas);      // MAXALLOC
    Put16(exe, 14, codeSize / 16);   // SS
    Put16(exe, 16, stackTop);        // SP
    Put16(exe, 20, 0);               // IP
    Put16(exe, 22, 0);               // CS
    Put16(exe, 24, 0x1C);            // relocation table offset
    exe.insert(exe.end(), image.begin(), image.end());

    CheckPlaceOffset(exe, symbols, headerSize + codeSize);
    CheckNoBiosIdSignature(exe, symbols);

    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(exe.data()), (std::streamsize)exe.size());
    if (!out) throw std::runtime_error(std::string("cannot write ") + outPath);

    const std::string exeName = std::filesystem::path(outPath).filename().string();
    std::printf(
        "%s: code %u, data %u, bss %u, heap %u (at least %u), stack %u bytes; "
        "file %u bytes; needs %u bytes of conventional memory\n",
        exeName.c_str(), codeSize, dataSize, bssSize, heapSize, heapLeast, stackSize, fileSize,
        (unsigned)(image.size() + extraParas * 16));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mzwrap IN.elf OUT.EXE\n");
        return 2;
    }
    try {
        return Wrap(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mzwrap: %s\n", e.what());
        std::remove(argv[2]);
        return 1;
    }
}

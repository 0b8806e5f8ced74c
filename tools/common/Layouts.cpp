/*
 * Converts between fixed binary records and byte arrays, and renders their fields as text. The
 * encoders fill a struct, stamp its signature and, where the layout has one, a checksum, then copy
 * it out whole. The decoders take a bare pointer and validate nothing, so the caller must check
 * the length first. The searches and the MZ reader take a view that carries its length and report
 * absence through an empty result. No call depends on an earlier one.
 */
#include "tools/common/Layouts.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "seam/Bytes.h"

namespace zru {

std::array<uint8_t, kRecordSize> EncodeRecord(BiosIdRecord record) {
    std::memcpy(record.Signature, kBiosIdSignature, kSignatureSize);
    std::array<uint8_t, kRecordSize> bytes{};
    std::memcpy(bytes.data(), &record, kRecordSize);
    // The checksum covers the bytes before the last one, signature included, so it has to follow
    // both copies.
    bytes[kRecordSize - 1] = RecordChecksumByte(bytes.data(), (int16_t)(kRecordSize - 1));
    return bytes;
}

BiosIdRecord DecodeRecord(const uint8_t* bytes) {
    BiosIdRecord record;
    // Copying instead of casting the pointer lets the record start at any address, aligned or not.
    std::memcpy(&record, bytes, kRecordSize);
    return record;
}

std::string VersionText(const BiosIdRecord& r) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%02u", (unsigned)r.MajorVersion, (unsigned)r.MinorVersion);
    std::string out(1, r.PhaseCode);
    out += text;
    if (r.Revison != '0' && r.Revison != 0) out += r.Revison;
    return out;
}

std::string DateText(const BiosIdRecord& r) {
    char text[32];
    std::snprintf(text, sizeof text, "%u/%02u/%02u", (unsigned)r.Year, (unsigned)r.Month, (unsigned)r.Day);
    return text;
}

// romName must point to kRomNameSize readable bytes; they are copied raw, with no terminator or
// padding added.
std::array<uint8_t, kPlaceOffsetSize> EncodePlaceOffset(uint32_t offset, const uint8_t* romName) {
    Place_Offset record{};
    std::memcpy(record.Signature, kPlaceOffsetSignature, kSignatureSize);
    record.Offset = offset;
    std::memcpy(record.RomName, romName, kRomNameSize);
    std::array<uint8_t, kPlaceOffsetSize> bytes{};
    std::memcpy(bytes.data(), &record, kPlaceOffsetSize);
    return bytes;
}

Place_Offset DecodePlaceOffset(const uint8_t* bytes) {
    Place_Offset record;
    std::memcpy(&record, bytes, kPlaceOffsetSize);
    return record;
}

std::array<uint8_t, kMarkerSize> MarkerBytes() {
    std::array<uint8_t, kMarkerSize> m{};
    std::memcpy(&m[0], kPlaceOffsetSignature, kSignatureSize);
    return m;
}

std::optional<size_t> FindPlaceOffsetAt(ByteView data) {
    size_t at = 0;
    while (at < data.size()) {
        const void* next = std::memchr(data.data() + at, '$', data.size() - at);
        if (next == nullptr) break;
        at = (size_t)(static_cast<const uint8_t*>(next) - data.data());
        // Only the signature is known to fit here: the data may end before the whole record does,
        // so check the remaining length before decoding.
        if (HasAt(data, at, kPlaceOffsetSignature)) return at;
        // With a stray "$" at 10 the search resumes at 34, so a signature at 20 is missed. A step
        // past the end just ends the loop.
        at += kPlaceOffsetSize;
    }
    return std::nullopt;
}

std::array<uint8_t, kTrailerSize> EncodeTrailer(uint32_t offset) {
    PackageTrailer trailer{};
    std::memcpy(trailer.Signature, kPackageTrailerSignature, kSignatureSize);
    trailer.Version = kPackageTrailerVersion;
    trailer.Size = kPackageTrailerSize;
    trailer.Offset = offset;
    // Computed once the other fields are final, while CheckSum itself is still zero.
    trailer.CheckSum = PackageTrailerChecksum(trailer);
    std::array<uint8_t, kTrailerSize> bytes{};
    std::memcpy(bytes.data(), &trailer, kTrailerSize);
    return bytes;
}

PackageTrailer DecodeTrailer(const uint8_t* bytes) {
    PackageTrailer trailer;
    std::memcpy(&trailer, bytes, kTrailerSize);
    return trailer;
}

RequestFields DecodeFlashRequest(const uint8_t* bytes, size_t count) {
    RequestFields r;
    r.type = bytes[kRequestTypeAt];
    r.flags = LoadLe16(&bytes[kRequestFlagsAt]);
    r.size = bytes[kRequestSizeAt];
    r.imageOffset = LoadLe32(&bytes[kRequestImageOffsetAt]);
    r.reserved = bytes[kRequestReservedAt];
    // With count 12 and a 9-byte header, one unit is read at 9 and the byte at 11 is dropped. A
    // terminating zero unit, if present, stays in path.
    for (size_t at = kRequestHeaderSize; at + 2 <= count; at += 2) r.path.push_back(LoadLe16(&bytes[at]));
    return r;
}

// The first three groups are stored little-endian, so bytes 96 FC D1 BB print as "bbd1fc96"; the
// last eight bytes print in stored order.
std::string GuidText(const uint8_t* g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", LoadLe32(g), LoadLe16(g + 4),
                  LoadLe16(g + 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

std::optional<MzLength> ReadMzLength(ByteView data) {
    if (data.size() < 6 || !(HasAt(data, 0, "MZ") || HasAt(data, 0, "ZM"))) return std::nullopt;
    MzLength mz;
    mz.bytesInLastPage = LoadLe16(&data[2]);
    mz.pages = LoadLe16(&data[4]);
    // Zero pages is handled apart because pages - 1 would go negative.
    if (mz.pages == 0) {
        mz.length = 0;
    } else {
        uint32_t last = mz.bytesInLastPage == 0 ? 512u : mz.bytesInLastPage;
        // For example, 3 pages with 16 bytes in the last give 2 * 512 + 16 = 1040.
        mz.length = (uint32_t)(mz.pages - 1) * 512u + last;
    }
    return mz;
}

bool HasAt(ByteView data, size_t at, const char* text) {
    size_t n = std::strlen(text);
    // The first test keeps data.size() - at from wrapping round when at lies past the end.
    return at <= data.size() && data.size() - at >= n && std::memcmp(&data[at], text, n) == 0;
}

std::vector<size_t> FindAll(ByteView data, const char* text) {
    std::vector<size_t> hits;
    size_t n = std::strlen(text);
    if (n == 0 || data.size() < n) return hits;
    const uint8_t* begin = data.data();
    const uint8_t* end = begin + data.size();
    const uint8_t* p = begin;
    while (true) {
        p = static_cast<const uint8_t*>(std::memchr(p, text[0], (size_t)(end - p)));
        if (p == nullptr || (size_t)(end - p) < n) break;
        if (std::memcmp(p, text, n) == 0) hits.push_back((size_t)(p - begin));
        // Advancing by one byte, not by n, keeps overlapping hits: "aa" in "aaa" is found at 0 and
        // 1.
        ++p;
    }
    return hits;
}

std::string Printable(const uint8_t* bytes, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint8_t c = bytes[i];
        // The backslash is escaped too, so that a literal one cannot be mistaken for the start of
        // an escape.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += (char)c;
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    return out;
}

std::string Hex(const uint8_t* bytes, size_t count, const char* sep) {
    std::string out;
    char two[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        if (i) out += sep;
        out += two;
    }
    return out;
}

// Returns the first problem found. Lower-case letters pass, and so does a trailing dot, which
// leaves an empty extension.
std::string WhyNotDos83(const std::string& name) {
    static const std::string kAllowed = "!#$%&'()-@^_`{}~";
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    // Splitting at the first dot leaves any further dot in ext: "A.B.C" gives "B.C", which the dot
    // test below reports.
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty()) return "it has no name in front of the dot";
    if (base.size() > 8)
        return "the name in front of the dot has " + std::to_string(base.size()) + " characters, DOS holds 8";
    if (ext.find('.') != std::string::npos) return "it has more than one dot";
    if (ext.size() > 3) return "the extension has " + std::to_string(ext.size()) + " characters, DOS holds 3";
    for (char c : base + ext)
        if (!std::isalnum((unsigned char)c) && kAllowed.find(c) == std::string::npos)
            return std::string("DOS does not allow '") + c + "' in a name";
    return "";
}

}  // namespace zru

#include "tools/zrutool/Layouts.h"

#include <cstdio>
#include <cstring>

#include "lib/Bytes.h"

namespace zru {

namespace {

constexpr size_t kSignatureSize = 8;

}  // namespace

std::array<uint8_t, kRecordSize> EncodeRecord(BiosIdRecord record) {
    std::memcpy(record.Signature, kBiosIdSignature, kSignatureSize);
    std::array<uint8_t, kRecordSize> bytes{};
    std::memcpy(bytes.data(), &record, kRecordSize);
    bytes[kRecordSize - 1] = RecordChecksumByte(bytes.data(), (int16_t)(kRecordSize - 1));
    return bytes;
}

BiosIdRecord DecodeRecord(const uint8_t* bytes) {
    BiosIdRecord record;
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

std::array<uint8_t, kPlaceOffsetSize> EncodePlaceOffset(const PlaceOffset& p) {
    std::array<uint8_t, kPlaceOffsetSize> r{};
    std::memcpy(&r[0], kPlaceOffsetSignature, kSignatureSize);
    StoreLe32(&r[8], p.offset);
    std::memcpy(&r[12], p.romName.data(), kRomNameSize);
    return r;
}

PlaceOffset DecodePlaceOffset(const uint8_t* bytes) {
    PlaceOffset p;
    p.offset = LoadLe32(&bytes[8]);
    std::memcpy(p.romName.data(), &bytes[12], kRomNameSize);
    return p;
}

std::array<uint8_t, kMarkerSize> MarkerBytes() {
    std::array<uint8_t, kMarkerSize> m{};
    std::memcpy(&m[0], kPlaceOffsetSignature, kSignatureSize);
    return m;
}

std::optional<size_t> FindPlaceOffsetAt(const Bytes& data) {
    size_t at = 0;
    while (at < data.size()) {
        if (data[at] != '$') {
            ++at;
            continue;
        }
        if (HasAt(data, at, kPlaceOffsetSignature)) return at;
        at += kPlaceOffsetSize;
    }
    return std::nullopt;
}

uint8_t TrailerCheckSum(const uint8_t* bytes) {
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < kTrailerSize; ++i) sum = (uint8_t)(sum + bytes[i]);
    return sum;
}

std::array<uint8_t, kTrailerSize> EncodeTrailer(uint32_t offset) {
    std::array<uint8_t, kTrailerSize> t{};
    std::memcpy(&t[0], kTrailerSignature, kSignatureSize);
    t[8] = kTrailerVersion;
    t[9] = kTrailerSize;
    StoreLe32(&t[10], offset);
    t[31] = TrailerCheckSum(t.data());
    return t;
}

Trailer DecodeTrailer(const uint8_t* bytes) {
    Trailer t;
    t.version = bytes[8];
    t.size = bytes[9];
    t.offset = LoadLe32(&bytes[10]);
    std::memcpy(t.reserved.data(), &bytes[14], t.reserved.size());
    t.checkSum = bytes[31];
    return t;
}

FlashRequest DecodeFlashRequest(const uint8_t* bytes, size_t count) {
    FlashRequest r;
    r.type = bytes[0];
    r.flags = LoadLe16(&bytes[1]);
    r.size = bytes[3];
    r.imageOffset = LoadLe32(&bytes[4]);
    r.reserved = bytes[8];
    for (size_t at = kRequestHeaderSize; at + 2 <= count; at += 2) r.path.push_back(LoadLe16(&bytes[at]));
    return r;
}

std::optional<MzLength> ReadMzLength(const Bytes& data) {
    if (data.size() < 6 || !(HasAt(data, 0, "MZ") || HasAt(data, 0, "ZM"))) return std::nullopt;
    MzLength mz;
    mz.bytesInLastPage = LoadLe16(&data[2]);
    mz.pages = LoadLe16(&data[4]);
    if (mz.pages == 0) {
        mz.length = 0;
    } else {
        uint32_t last = mz.bytesInLastPage == 0 ? 512u : mz.bytesInLastPage;
        mz.length = (uint32_t)(mz.pages - 1) * 512u + last;
    }
    return mz;
}

bool HasAt(const Bytes& data, size_t at, const char* text) {
    size_t n = std::strlen(text);
    return at <= data.size() && data.size() - at >= n && std::memcmp(&data[at], text, n) == 0;
}

std::vector<size_t> FindAll(const Bytes& data, const char* text) {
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
        ++p;
    }
    return hits;
}

std::string Printable(const uint8_t* bytes, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint8_t c = bytes[i];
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

}  // namespace zru

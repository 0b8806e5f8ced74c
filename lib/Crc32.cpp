#include "lib/Crc32.h"

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;
// Far bytes are taken into near memory this many at a time.
constexpr uint16_t kWindow = 512;

// Four tables for four bytes at a step ("slicing by 4"): gTable[0] is the
// remainder of each byte value, gTable[k] that of the value followed by k
// zero bytes. Made on first use, in the bss rather than the program file.
uint32_t gTable[4][256];

const uint32_t (*Tables())[256] {
    if (gTable[0][1] == 0) {
        for (uint16_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            for (uint8_t bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) ? kPolynomial : 0);
            gTable[0][i] = r;
        }
        for (uint16_t i = 0; i < 256; ++i)
            for (uint8_t k = 1; k < 4; ++k) gTable[k][i] = (gTable[k - 1][i] >> 8) ^ gTable[0][gTable[k - 1][i] & 0xFF];
    }
    return gTable;
}

}  // namespace

void Crc32::Add(const void* bytes, uint16_t count) {
    const uint32_t(*t)[256] = Tables();
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t crc = state;
    for (; count >= 4; count = (uint16_t)(count - 4), p += 4) {
        crc ^= (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        crc = t[3][crc & 0xFF] ^ t[2][(crc >> 8) & 0xFF] ^ t[1][(crc >> 16) & 0xFF] ^ t[0][crc >> 24];
    }
    for (; count > 0; --count) crc = t[0][(uint8_t)(crc ^ *p++)] ^ (crc >> 8);
    state = crc;
}

void Crc32::AddFar(FarAddress bytes, uint16_t count) {
    uint8_t window[kWindow];
    while (count > 0) {
        const uint16_t n = count < kWindow ? count : kWindow;
        FarCopyToNear(window, bytes, n);
        Add(window, n);
        bytes += n;
        count = (uint16_t)(count - n);
    }
}

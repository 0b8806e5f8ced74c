#include "lib/Crc32.h"

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;
// Far bytes are taken into near memory this many at a time.
constexpr uint16_t kWindow = 256;

// The remainder of each byte value, made on first use: in the bss, not in
// the program file.
uint32_t gTable[256];

const uint32_t* Table() {
    if (gTable[1] == 0) {
        for (uint16_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            for (uint8_t bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) ? kPolynomial : 0);
            gTable[i] = r;
        }
    }
    return gTable;
}

}  // namespace

void Crc32::Add(const void* bytes, uint16_t count) {
    const uint32_t* table = Table();
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t crc = state;
    for (uint16_t i = 0; i < count; ++i) crc = table[(uint8_t)(crc ^ p[i])] ^ (crc >> 8);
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

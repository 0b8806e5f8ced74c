#include "lib/Crc32.h"

namespace {

constexpr uint32_t kPolynomial = 0x82F63B78;

// Four tables for four bytes at a step ("slicing by 4"), for a processor
// without the CRC-32C instruction and for the last 0 to 3 bytes: gTable[0]
// is the remainder of each byte value, gTable[k] that of the value followed
// by k zero bytes. Made on first use, in the bss rather than the program
// file.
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

void Crc32::Add(const void* bytes, uint16_t count) { AddFar(FarAddressOf(bytes), count); }

// Whole doublewords through the far-memory step, the last 0 to 3 bytes one
// at a time.
void Crc32::AddFar(FarAddress bytes, uint16_t count) {
    const uint32_t(*t)[256] = Tables();
    const uint16_t whole = (uint16_t)(count & ~3u);
    uint32_t crc = FarCrc32Dwords(state, t, bytes, (uint16_t)(count / 4));
    uint8_t tail[3];
    FarCopyToNear(tail, bytes + whole, (uint16_t)(count - whole));
    for (uint16_t i = 0; i < count - whole; ++i) crc = t[0][(uint8_t)(crc ^ tail[i])] ^ (crc >> 8);
    state = crc;
}

/*
 * Hashes the whole view in a single nettle update and spells each digest byte high nibble first,
 * so that 0x0A becomes "0a".
 */
#include "tools/common/Sha256.h"

#include <nettle/sha2.h>

namespace zru {

std::string Sha256Hex(ByteView data) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, data.size(), data.data());
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

}  // namespace zru

#include "firmware/BiosIdRecord.h"

namespace {

// The signature without its closing "$", and followed by a NUL in the data.
// Read through a volatile pointer, so that the compiler cannot fold the
// whole signature into a constant of its own.
const char kSignatureStem[] = "$CN1368";
static_assert(sizeof(kSignatureStem) == kBiosIdSignatureLength, "the stem is the signature less its last byte");

uint8_t ByteSum(const uint8_t* bytes, int16_t count) {
    uint8_t sum = 0;
    for (int16_t i = 0; i < count; ++i) sum = (uint8_t)(sum + bytes[i]);
    return sum;
}

}  // namespace

BiosIdSignatureBytes BiosIdSignature() {
    BiosIdSignatureBytes signature;
    const volatile char* stem = kSignatureStem;
    for (int16_t i = 0; i < kBiosIdSignatureLength - 1; ++i) signature.bytes[i] = (uint8_t)stem[i];
    signature.bytes[kBiosIdSignatureLength - 1] = (uint8_t)stem[0];  // "$"
    return signature;
}

bool RecordChecksumOk(const uint8_t* bytes, int16_t count) { return ByteSum(bytes, count) == 0; }

uint8_t RecordChecksumByte(const uint8_t* bytes, int16_t count) { return (uint8_t)(0x100 - ByteSum(bytes, count)); }

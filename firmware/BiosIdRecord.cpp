#include "firmware/BiosIdRecord.h"

namespace {

uint8_t ByteSum(const uint8_t* bytes, int16_t count) {
    uint8_t sum = 0;
    for (int16_t i = 0; i < count; ++i) sum = (uint8_t)(sum + bytes[i]);
    return sum;
}

}  // namespace

bool RecordChecksumOk(const uint8_t* bytes, int16_t count) { return ByteSum(bytes, count) == 0; }

uint8_t RecordChecksumByte(const uint8_t* bytes, int16_t count) { return (uint8_t)(0x100 - ByteSum(bytes, count)); }

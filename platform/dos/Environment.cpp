// The environment block that DOS gives the program, at the segment in the
// word at PSP:2Ch: NUL-terminated strings ("COMSPEC=C:\COMMAND.COM") ended
// by an empty one; from DOS 3.0 on a word with the number of further
// strings (1) and the program's full path follow. One walk over the strings
// finds both a string by its start and the end, behind which the path lies.
#include <stdint.h>

#include "seam/Bytes.h"
#include "platform/dos/DosRuntime.h"
#include "seam/FarMemory.h"

namespace {

// An environment block is at most 32 KiB.
constexpr uint16_t kEnvironmentLimit = 0x7FF0;

uint16_t EnvironmentSegment() { return FarPeekWord(DosPspSegment(), 0x2C); }

bool StartsWith(uint16_t env, uint16_t at, const char* key) {
    for (uint16_t k = 0; key[k]; ++k)
        if (FarPeekByte(env, (uint16_t)(at + k)) != (uint8_t)key[k]) return false;
    return true;
}

// The offset of the first string that starts with key; with key null, or
// when none does, of the empty string that ends them; kEnvironmentLimit or
// more when there is no end within the limit.
uint16_t FindString(uint16_t env, const char* key) {
    uint16_t at = 0;
    while (at < kEnvironmentLimit && FarPeekByte(env, at)) {
        if (key && StartsWith(env, at, key)) return at;
        while (at < kEnvironmentLimit && FarPeekByte(env, at)) ++at;
        ++at;
    }
    return at;
}

// The NUL-terminated bytes at env:at into out, cut to capacity - 1.
void CopyString(uint16_t env, uint16_t at, char* out, uint16_t capacity) {
    uint16_t n = 0;
    for (uint8_t c; n + 1 < capacity && (c = FarPeekByte(env, (uint16_t)(at + n))) != 0; ++n) out[n] = (char)c;
    out[n] = 0;
}

}  // namespace

bool DosEnvironmentValue(const char* key, char* out, uint16_t capacity) {
    const uint16_t env = EnvironmentSegment();
    if (!env) return false;
    const uint16_t at = FindString(env, key);
    if (at >= kEnvironmentLimit || !FarPeekByte(env, at)) return false;
    CopyString(env, (uint16_t)(at + TextLength(key)), out, capacity);
    return true;
}

void DosProgramPath(char* out, uint16_t capacity) {
    out[0] = 0;
    const uint16_t env = EnvironmentSegment();
    if (!env) return;
    const uint16_t end = FindString(env, nullptr);
    if (end < kEnvironmentLimit && FarPeekWord(env, (uint16_t)(end + 1)) >= 1)
        CopyString(env, (uint16_t)(end + 3), out, capacity);
}

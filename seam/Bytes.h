// Byte and text helpers for code that runs in both builds. The DOS runtime
// provides the memcpy/memset/memcmp/memmove/memchr/strlen symbols the compiler's
// builtins fall back to; no C library header is included.
#pragma once
#include <stddef.h>
#include <stdint.h>

inline void CopyBytes(void* to, const void* from, size_t count) { __builtin_memcpy(to, from, count); }
inline void MoveBytes(void* to, const void* from, size_t count) { __builtin_memmove(to, from, count); }
inline void FillBytes(void* to, uint8_t value, size_t count) { __builtin_memset(to, value, count); }
inline int CompareBytes(const void* a, const void* b, size_t count) { return __builtin_memcmp(a, b, count); }
inline size_t TextLength(const char* text) { return __builtin_strlen(text); }
// The first of count bytes that equals value, or null.
inline const uint8_t* FindByte(const void* bytes, uint8_t value, size_t count) {
    return static_cast<const uint8_t*>(__builtin_memchr(bytes, value, count));
}

inline uint16_t LoadLe16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t LoadLe32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline void StoreLe16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// The C library symbols that the compiler's builtins fall back to (those of
// seam/Bytes.h, and the copies and fills the compiler makes itself): string
// instructions on the data segment, with DS = ES = SS and DF clear as the C
// code keeps them.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* to, const void* from, size_t n) {
    char* d = static_cast<char*>(to);
    const char* s = static_cast<const char*>(from);
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return to;
}
void* memmove(void* to, const void* from, size_t n) {
    char* d = static_cast<char*>(to);
    const char* s = static_cast<const char*>(from);
    if (d <= s || d >= s + n) return memcpy(to, from, n);
    while (n--) d[n] = s[n];
    return to;
}
void* memset(void* to, int value, size_t n) {
    char* d = static_cast<char*>(to);
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return to;
}
int memcmp(const void* a, const void* b, size_t n) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    // Doublewords while they match, then the bytes of the last doubleword
    // (the one that differs) or of the tail.
    size_t words = n >> 2;
    if (words) {
        bool differ;
        asm volatile("repe cmpsl"
                     : "+S"(x), "+D"(y), "+c"(words), "=@ccne"(differ)
                     : "m"(*(const char(*)[])a), "m"(*(const char(*)[])b));
        if (differ) {
            x -= 4;
            y -= 4;
            n = 4;
        } else {
            n &= 3;
        }
    }
    if (n == 0) return 0;
    asm volatile("repe cmpsb" : "+S"(x), "+D"(y), "+c"(n) : "m"(*(const char(*)[])a), "m"(*(const char(*)[])b) : "cc");
    return x[-1] == y[-1] ? 0 : x[-1] < y[-1] ? -1 : 1;
}
void* memchr(const void* s, int c, size_t n) {
    if (n == 0) return nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(s);
    bool found;
    asm volatile("repne scasb" : "+D"(p), "+c"(n), "=@cce"(found) : "a"(c), "m"(*(const char(*)[])s));
    return found ? const_cast<uint8_t*>(p - 1) : nullptr;
}
size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

}  // extern "C"

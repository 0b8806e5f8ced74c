// The DOS runtime: start-up, the heap, operator new/delete and the few
// library symbols the compiler may call.
#include <stddef.h>
#include <stdint.h>

#include "lib/Bytes.h"
#include "platform/dos/DosRuntime.h"
#include "platform/dos_services.h"

extern "C" {
extern char __heap_start[];
extern char __heap_end[];
typedef void (*InitFunction)();
extern InitFunction __init_array_start[];
extern InitFunction __init_array_end[];
extern InitFunction __fini_array_start[];
extern InitFunction __fini_array_end[];
}

int main(int argc, char** argv);

namespace {

uint16_t gPspSegment;

// ---- heap -----------------------------------------------------------------
// First fit over an address-ordered list of free blocks; freeing merges a
// block with its free neighbours. Every block starts with its size (header
// included); sizes are multiples of 4.

struct FreeBlock {
    uint16_t size;
    FreeBlock* next;
};
constexpr uint16_t kHeader = 4;
constexpr uint16_t kMinBlock = sizeof(FreeBlock) < 8 ? 8 : sizeof(FreeBlock);

FreeBlock* gFreeList;
uint16_t gHeapInUse;
uint16_t gHeapPeak;

void HeapInit() {
    gFreeList = reinterpret_cast<FreeBlock*>(__heap_start);
    gFreeList->size = (uint16_t)(__heap_end - __heap_start);
    gFreeList->next = nullptr;
    gHeapInUse = 0;
    gHeapPeak = 0;
}

void* HeapAlloc(size_t request) {
    if (request > 0xFFF0) return nullptr;
    uint16_t need = (uint16_t)((request + kHeader + 3) & ~3u);
    if (need < kMinBlock) need = kMinBlock;
    FreeBlock** link = &gFreeList;
    for (FreeBlock* block = gFreeList; block; link = &block->next, block = block->next) {
        if (block->size < need) continue;
        if (block->size - need >= kMinBlock) {
            FreeBlock* rest = reinterpret_cast<FreeBlock*>(reinterpret_cast<char*>(block) + need);
            rest->size = (uint16_t)(block->size - need);
            rest->next = block->next;
            *link = rest;
            block->size = need;
        } else {
            *link = block->next;
        }
        gHeapInUse = (uint16_t)(gHeapInUse + block->size);
        if (gHeapInUse > gHeapPeak) gHeapPeak = gHeapInUse;
        return reinterpret_cast<char*>(block) + kHeader;
    }
    return nullptr;
}

void HeapFree(void* pointer) {
    if (!pointer) return;
    FreeBlock* block = reinterpret_cast<FreeBlock*>(static_cast<char*>(pointer) - kHeader);
    gHeapInUse = (uint16_t)(gHeapInUse - block->size);
    FreeBlock* before = nullptr;
    FreeBlock* after = gFreeList;
    while (after && after < block) {
        before = after;
        after = after->next;
    }
    block->next = after;
    if (after && reinterpret_cast<char*>(block) + block->size == reinterpret_cast<char*>(after)) {
        block->size = (uint16_t)(block->size + after->size);
        block->next = after->next;
    }
    if (before) {
        before->next = block;
        if (reinterpret_cast<char*>(before) + before->size == reinterpret_cast<char*>(block)) {
            before->size = (uint16_t)(before->size + block->size);
            before->next = block->next;
        }
    } else {
        gFreeList = block;
    }
}

// ---- command line ------------------------------------------------------------

// A tail of 126 characters holds at most 63 arguments: none is ever
// dropped here.
constexpr int kMaxArgs = 1 + (kCommandTailLimit + 1) / 2;
// An environment block is at most 32 KiB.
constexpr uint16_t kEnvironmentLimit = 0x7FF0;
char gTail[128];
char gProgramPath[128];
char* gArgv[kMaxArgs + 1];
bool gTailFull;

int SplitCommandLine() {
    int argc = 0;
    // Argument 0: the environment block is a list of NUL-terminated strings
    // ended by an empty one; then come a word with the number of further
    // strings (1 from DOS 3.0 on) and the program's full path.
    uint16_t env = FarPeekWord(gPspSegment, 0x2C);
    gProgramPath[0] = 0;
    if (env) {
        uint16_t at = 0;
        while (at < kEnvironmentLimit && FarPeekByte(env, at)) {
            while (at < kEnvironmentLimit && FarPeekByte(env, at)) ++at;
            ++at;
        }
        if (at < kEnvironmentLimit && FarPeekWord(env, (uint16_t)(at + 1)) >= 1) {
            at = (uint16_t)(at + 3);
            uint16_t n = 0;
            while (n + 1 < (uint16_t)sizeof(gProgramPath) && FarPeekByte(env, (uint16_t)(at + n)))
                gProgramPath[n] = (char)FarPeekByte(env, (uint16_t)(at + n)), ++n;
            gProgramPath[n] = 0;
        }
    }
    gArgv[argc++] = gProgramPath;

    // The command tail: a length byte at PSP:80h, the text from 81h, ended
    // by a carriage return. Arguments are split at blanks and tabs.
    uint8_t length = FarPeekByte(gPspSegment, 0x80);
    gTailFull = length >= kCommandTailLimit;
    if (length > kCommandTailLimit) length = kCommandTailLimit;
    for (uint8_t i = 0; i < length; ++i) gTail[i] = (char)FarPeekByte(gPspSegment, (uint16_t)(0x81 + i));
    gTail[length] = 0;
    char* p = gTail;
    while (*p && *p != '\r') {
        while (*p == ' ' || *p == '\t') *p++ = 0;
        if (!*p || *p == '\r') break;
        if (argc < kMaxArgs) gArgv[argc++] = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r') ++p;
    }
    *p = 0;
    gArgv[argc] = nullptr;
    return argc;
}

// ---- exit handlers ------------------------------------------------------------
// The destructors of static objects: those the compiler registers through
// atexit and those it lists in .fini_array; both run, last first, when the
// program ends through DosExit.

constexpr uint8_t kMaxExitHandlers = 16;
InitFunction gExitHandlers[kMaxExitHandlers];
uint8_t gExitHandlerCount;

bool gExiting;

void RunExitHandlers() {
    if (gExiting) return;  // a handler that ends the program itself
    gExiting = true;
    while (gExitHandlerCount) gExitHandlers[--gExitHandlerCount]();
    for (InitFunction* f = __fini_array_end; f > __fini_array_start;) (*--f)();
}

}  // namespace

extern "C" int atexit(void (*handler)()) {
    if (gExitHandlerCount >= kMaxExitHandlers) return -1;
    gExitHandlers[gExitHandlerCount++] = handler;
    return 0;
}

uint16_t DosPspSegment() { return gPspSegment; }
bool DosCommandTailFull() { return gTailFull; }
uint16_t DosHeapPeak() { return gHeapPeak; }
uint16_t DosHeapInUse() { return gHeapInUse; }

uint16_t DosHeapLargestRequest() {
    uint16_t largest = 0;
    for (FreeBlock* block = gFreeList; block; block = block->next)
        if (block->size > largest) largest = block->size;
    return largest >= kHeader ? (uint16_t)(largest - kHeader) : 0;
}

[[noreturn]] void DosExit(uint8_t code) {
    RunExitHandlers();
    asm volatile("int $0x21" : : "a"((uint16_t)(0x4C00 | code)) : "memory");
    for (;;) {}
}

// Called by crt0 with DS = ES = SS = the data segment and bss zeroed.
extern "C" [[noreturn]] void DosStart(uint16_t pspSegment) {
    gPspSegment = pspSegment;
    HeapInit();
    DosInstallCriticalErrorHandler();
    for (InitFunction* f = __init_array_start; f < __init_array_end; ++f) (*f)();
    int argc = SplitCommandLine();
    DosExit((uint8_t)main(argc, gArgv));
}

void* operator new(size_t size) { return HeapAlloc(size); }
void* operator new[](size_t size) { return HeapAlloc(size); }
void operator delete(void* p) noexcept { HeapFree(p); }
void operator delete[](void* p) noexcept { HeapFree(p); }
void operator delete(void* p, size_t) noexcept { HeapFree(p); }
void operator delete[](void* p, size_t) noexcept { HeapFree(p); }

extern "C" {
void __cxa_pure_virtual() { DosExit(0xFF); }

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
        asm volatile("repe cmpsl" : "+S"(x), "+D"(y), "+c"(words), "=@ccne"(differ)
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
}

#include "lib/ArgList.h"

// The slots start as empty strings without a buffer: the same value as an
// empty string with room reserved, at no cost to the heap.
ArgList::ArgList(int16_t argc, const char* const* argv) : count(0) {
    int16_t stored = (int16_t)(argc - 1);
    if (stored > kSlots) stored = kSlots;
    for (int16_t i = 0; i < stored && argv && argv[i + 1]; ++i) {
        args[i] = TextString(argv[i + 1]);
        count = (int16_t)(i + 1);
    }
}

int16_t ArgList::IndexOf(const char* option) const {
    TextString key = TextString(option).Upper();
    for (int16_t i = 0; i < count; ++i)
        if (args[i].Upper() == key) return i;
    return -1;
}

int16_t ArgList::IndexOfPrefix(const char* prefix) const {
    TextString key = TextString(prefix).Upper();
    for (int16_t i = 0; i < count; ++i)
        if (args[i].Upper().Find(key) == 1) return i;
    return -1;
}

TextString ArgList::ValueAfter(const char* prefix) {
    int16_t i = IndexOfPrefix(prefix);
    if (i == -1) return TextString();
    return args[i].AfterFirst(TextString(prefix).Upper());
}

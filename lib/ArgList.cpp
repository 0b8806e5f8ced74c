#include "lib/ArgList.h"

#include "seam/Bytes.h"

// The slots start as empty strings without a buffer: the same value as an
// empty string with room reserved, at no cost to the heap.
ArgList::ArgList(int16_t argc, const char* const* argv) : count(0), allStored(true) {
    int16_t stored = (int16_t)(argc - 1);
    if (stored > kSlots) stored = kSlots;
    for (int16_t i = 0; i < stored && argv && argv[i + 1]; ++i) {
        args[i] = TextString(argv[i + 1]);
        if ((size_t)args[i].Length() != TextLength(argv[i + 1])) allStored = false;
        count = (int16_t)(i + 1);
    }
}

namespace {

// The first length characters of text equal key (a-z folded), and key ends
// there when whole is set. Compared in place: a query takes nothing from
// the heap, so an option that was given is never missed for want of memory.
bool MatchesFolded(const char* text, int16_t length, const char* key, bool whole) {
    int16_t i = 0;
    for (; key[i]; ++i)
        if (i >= length || UpperAscii(text[i]) != UpperAscii(key[i])) return false;
    return !whole || i == length;
}

}  // namespace

bool ArgList::Is(int16_t index, const char* option) const {
    return MatchesFolded(args[index].Text(), args[index].Length(), option ? option : "", true);
}

// Find of the prefix at 1: an empty prefix is found in a non-empty argument
// only.
bool ArgList::BeginsWith(int16_t index, const char* prefix) const {
    return !args[index].IsEmpty() && MatchesFolded(args[index].Text(), args[index].Length(), prefix ? prefix : "", false);
}

int16_t ArgList::IndexOf(const char* option) const {
    for (int16_t i = 0; i < count; ++i)
        if (Is(i, option)) return i;
    return -1;
}

int16_t ArgList::IndexOfPrefix(const char* prefix) const {
    for (int16_t i = 0; i < count; ++i)
        if (BeginsWith(i, prefix)) return i;
    return -1;
}

TextString ArgList::CutValueAfter(const char* prefix) {
    int16_t i = IndexOfPrefix(prefix);
    if (i == -1) return TextString();
    return args[i].AfterFirst(TextString(prefix).Upper());
}

// The program's command-line arguments, as TextStrings, with the queries the
// options are read through. Options match without regard to the case of a-z;
// values keep the case in which they were typed.
#pragma once
#include <stdint.h>

#include "lib/TextString.h"

class ArgList {
public:
    static constexpr int16_t kSlots = 16;

    // argv[0] is the program's path and is not stored; the arguments after
    // it fill the slots in order. Arguments beyond the sixteenth are not
    // stored: the staging command refuses such a command line first.
    ArgList(int16_t argc, const char* const* argv);

    // Number of stored arguments.
    [[nodiscard]] int16_t Count() const { return count; }
    // Every stored argument holds its text whole: false when the heap could
    // not hold one, whose slot is then empty, so that an option that was
    // given would go unseen.
    [[nodiscard]] bool AllStored() const { return allStored; }
    // The argument at index (0 to Count() - 1), as typed.
    [[nodiscard]] const TextString& At(int16_t index) const { return args[index]; }
    // The argument at index equals option as a whole.
    [[nodiscard]] bool Is(int16_t index, const char* option) const;
    // The argument at index begins with prefix (an empty argument with
    // nothing).
    [[nodiscard]] bool BeginsWith(int16_t index, const char* prefix) const;
    // Index of the first argument equal to option as a whole; -1 when none.
    [[nodiscard]] int16_t IndexOf(const char* option) const;
    [[nodiscard]] bool Has(const char* option) const { return IndexOf(option) != -1; }
    // Index of the first argument that begins with prefix; -1 when none.
    [[nodiscard]] int16_t IndexOfPrefix(const char* prefix) const;
    // Cuts the first argument that begins with prefix to the text after it,
    // and returns that text (empty when no argument begins with prefix).
    [[nodiscard]] TextString CutValueAfter(const char* prefix);

private:
    int16_t count;
    bool allStored;
    TextString args[kSlots];
};

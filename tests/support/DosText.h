// Text as SETZRU.EXE writes it to standard output: every "\n" goes out as
// CR LF, so "\n\r" arrives as CR LF CR. The cases write the messages they
// expect as the program's source has them and compare the program's bytes
// with DosText of them.
#pragma once
#include <string>
#include <string_view>

inline std::string DosText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

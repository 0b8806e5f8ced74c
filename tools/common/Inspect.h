// inspect's verdict for the other commands: pack runs it on the package it
// wrote before putting it in place, setzru-sim on the package it stages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/common/Layouts.h"

namespace zru {

struct InspectVerdict {
    std::string kind;                          // "update-package", "firmware-image", ...
    std::vector<std::string> problems;         // every PROBLEM line; empty: well formed
    std::vector<std::string> trailerProblems;  // those of them about the trailer that ends the file
};

// What `zrutool inspect` finds in data; name is the file's name (a file
// named DOSROM is told apart by it).
InspectVerdict InspectBytes(ByteView data, const std::string& name);
// Its trailerProblems alone, from the start and the end of the file: the
// checks of the image and its records, which read all of it, are left out.
std::vector<std::string> TrailerProblems(ByteView data, const std::string& name);

// The banner a SETZRU.EXE shows ("SetZRU v1.0.24"), found in its
// executable part: the text "SetZRU " and the version text that follows it
// in the program's data. nullopt when there is none.
std::optional<std::string> ProgramBanner(ByteView exe);

}  // namespace zru

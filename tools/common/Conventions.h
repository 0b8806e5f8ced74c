// The version text of the two host tools (zrutool and setzru-sim), from the
// build's definitions.
#pragma once

#include <string>

namespace zru {

// "zrutool (SetZRU) 1.0.24" and, on a second line, the banner of the
// SETZRU.EXE built from the same sources. SETZRU_PROJECT_VERSION and
// SETZRU_PROGRAM_BANNER come from the build.
inline std::string ToolVersionText(const std::string& tool) {
    return tool + " (SetZRU) " SETZRU_PROJECT_VERSION "\nSETZRU.EXE: " SETZRU_PROGRAM_BANNER;
}

}  // namespace zru

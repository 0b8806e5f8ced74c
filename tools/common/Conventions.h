// The version text of the two host tools (zrutool and setzru-sim), from the
// build (generated/Version.h).
#pragma once

#include <string>

#include "generated/Version.h"

namespace zru {

// "zrutool (SetZRU) 1.0.24" and, on a second line, the banner of the
// SETZRU.EXE built from the same sources.
inline std::string ToolVersionText(const std::string& tool) {
    return tool + " (SetZRU) " SETZRU_PROJECT_VERSION "\nSETZRU.EXE: " SETZRU_PROGRAM_BANNER;
}

}  // namespace zru

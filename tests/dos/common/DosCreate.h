// A DOS file made empty for a test program to write: int 21h AH=3Ch, which
// creates the file or truncates the one that is there. The staging code
// never truncates a file, so this call lives with the DOS test programs and
// the benchmarks' DOS programs, not in the seam.
#pragma once

#include "seam/DosServices.h"

// The handle of path, created or truncated to empty with normal attributes;
// kNoHandle when DOS refuses.
[[nodiscard]] DosHandle DosCreate(const char* path);

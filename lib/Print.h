#pragma once
#include <stdint.h>
void Printf(const char* format, ...);
void FlushStandardOutput();

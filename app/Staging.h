// The staging command: options, board check, package check, DOSROM, flash
// request, reboot. Returns the exit code; a warm reboot does not return.
#pragma once
#include <stdint.h>

int16_t SetzruMain(int16_t argc, char** argv);

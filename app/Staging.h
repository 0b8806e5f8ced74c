// The staging command: options, board check, package check, DOSROM, flash
// request, reboot. Returns the exit code; a warm reboot does not return.
#pragma once
#include <stdint.h>

class ArgList;
class FirmwareInfo;
class VariableChannel;

int16_t SetzruMain(int16_t argc, char** argv);

// The program-wide objects of a run besides gPlatformIo and gConsoleStream;
// null until SetzruMain creates them. SetzruMain sets all five to null when
// it starts.
extern ArgList* gArgList;
extern FirmwareInfo* gFirmwareInfo;
extern VariableChannel* gVariableChannel;

// Releases the program-wide objects, in the order ArgList, VariableChannel,
// FirmwareInfo, PlatformIo, ConsoleStream (which gives standard output its
// buffer back), and sets the pointers to null. Runs exactly once at every
// ending of a run.
void ExitCleanup();

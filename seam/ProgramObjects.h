// The program-wide objects of a run. Each pointer is null until SetzruMain
// (app/Staging.cpp) creates its object, and ExitCleanup releases them. They
// are declared here, below every layer, because code in several layers
// reaches them: the staging run hands gPlatformIo to the firmware
// classes, and TextColor colours the text of gConsoleStream. Each is defined beside its
// class.
#pragma once

class ConsoleStream;
class PlatformIo;

extern PlatformIo* gPlatformIo;        // exactly one for the whole run
extern ConsoleStream* gConsoleStream;  // only when a colour display answers

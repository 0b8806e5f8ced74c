// The command-line options of the staging command: one flag per option, read
// once through the ArgList before anything else happens.
#pragma once
#include <stdint.h>

class ArgList;

struct StagingOptions {
    bool qtAging = false;      // "/C": request flag 0x0001; no pause before the reboot
    bool noCheck = false;      // "/X" or "/ALL": request flag 0x0002; no package check
    bool updateMe = false;     // "/ME": request flag 0x0004
    bool allFlags = false;     // "/ALL": request flag 0x0008
    bool updateGbe = false;    // "/GBE": request flag 0x0010
    bool specialData = false;  // "/HOLE": request flag 0x0020
    bool ovnFlag = false;      // "/OVN": request flag 0x8000
    bool silent = false;       // "/S": no banner, progress, success message or pause
    bool useRomFile = false;   // an argument beginning with "/ROM:": image from that file
    bool reboot = true;        // cleared by "/NR"
};

// Rows 1 to 10 of the option table, each lookup in its order ("/?", the
// last row, is main's). Options match whole arguments without regard to the
// case of a-z; "/ALL" also sets noCheck.
[[nodiscard]] StagingOptions ReadStagingOptions(const ArgList& args);

// The prefix of the one option with a value: "/ROM:" and a file name.
constexpr char kRomOption[] = "/ROM:";

// The index of the first argument that is no option: neither one of the
// options as a whole nor an argument beginning with "/ROM:" (a-z folded);
// -1 when every argument is one.
[[nodiscard]] int16_t FirstUnknownOption(const ArgList& args);

// The usage text, by formatted printing to standard output.
void PrintUsage();

// "SetZRU v1.0.24" in yellow on the standard output stream, then "\n\r"
// printed.
void ShowBanner();

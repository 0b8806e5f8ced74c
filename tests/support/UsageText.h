// The usage text of SETZRU.EXE, byte for byte: what the host cases and the
// DOSBox cases compare the program's output with.
#pragma once
#include <string>

inline const std::string kUsage =
    "\nUsage: SetZRU <Option1 Option2 ...>\n"
    "\t/ALL     - Set all flags\n"
    "\t/C       - For BIOS QT Aging\n"
    "\t/X       - For Burnning BIOS Without Checking\n"
    "\t/ME      - For Updating ME Driver\n"
    "\t/S       - Running Silent\n"
    "\t/GBE     - For Intel Lan Firmware\n"
    "\t/HOLE    - For Burning Special Data\n"
    "\t/ROM:XXX - Assign a ROM file\n"
    "\t/NR      - Don't reboot after process done\n"
    "\tAny other argument is refused: nothing is done.\n";

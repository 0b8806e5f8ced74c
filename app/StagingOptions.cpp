#include "app/StagingOptions.h"

#include "lib/ArgList.h"
#include "lib/ConsoleStream.h"
#include "lib/Print.h"
#include "lib/Stream.h"

StagingOptions ReadStagingOptions(const ArgList& args) {
    StagingOptions o;
    if (args.Has("/C")) o.qtAging = true;
    if (args.Has("/X")) o.noCheck = true;
    if (args.Has("/ME")) o.updateMe = true;
    if (args.Has("/ALL")) o.allFlags = o.noCheck = true;
    if (args.Has("/GBE")) o.updateGbe = true;
    if (args.Has("/HOLE")) o.specialData = true;
    if (args.Has("/OVN")) o.ovnFlag = true;
    if (args.Has("/S")) o.silent = true;
    if (args.IndexOfPrefix("/ROM:") != -1) o.useRomFile = true;
    if (args.Has("/NR")) o.reboot = false;
    return o;
}

void PrintUsage() {
    Printf("\nUsage: SetZRU <Option1 Option2 ...>\n");
    Printf("\t/ALL     - Set all flags\n");
    Printf("\t/C       - For BIOS QT Aging\n");
    Printf("\t/X       - For Burnning BIOS Without Checking\n");
    Printf("\t/ME      - For Updating ME Driver\n");
    Printf("\t/S       - Running Silent\n");
    Printf("\t/GBE     - For Intel Lan Firmware\n");
    Printf("\t/HOLE    - For Burning Special Data\n");
    Printf("\t/ROM:XXX - Assign a ROM file\n");
    Printf("\t/NR      - Don't reboot after process done\n");
}

void ShowBanner() {
    // One line: the build reads the version from it (cmake/HostBuild.cmake).
    // clang-format off
    StdOut() << TextColor(14) << "SetZRU " << "v1.0.24" << TextColor(7);
    // clang-format on
    Printf("\n\r");
}

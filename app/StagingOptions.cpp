/*
 * Turns the command line into option fields, finds the first argument that is no option, and
 * prints the usage text and the banner. Reading ignores what it does not recognise, so refusing a
 * stray argument rests on the separate search.
 */
#include "app/StagingOptions.h"

#include "generated/Version.h"
#include "lib/ArgList.h"
#include "lib/ConsoleStream.h"
#include "lib/Print.h"
#include "lib/Stream.h"

namespace {

// The options that are whole arguments.
const char* const kWholeOptions[] = {"/C", "/X", "/ME", "/ALL", "/GBE", "/HOLE", "/OVN", "/S", "/NR", "/?"};

}  // namespace

StagingOptions ReadStagingOptions(const ArgList& args) {
    StagingOptions o;
    if (args.Has("/C")) o.qtAging = true;
    if (args.Has("/X")) o.noCheck = true;
    if (args.Has("/ME")) o.updateMe = true;
    // Implies "/X" as well; the other fields still depend on their own arguments.
    if (args.Has("/ALL")) o.allFlags = o.noCheck = true;
    if (args.Has("/GBE")) o.updateGbe = true;
    if (args.Has("/HOLE")) o.specialData = true;
    if (args.Has("/OVN")) o.ovnFlag = true;
    if (args.Has("/S")) o.silent = true;
    if (args.IndexOfPrefix(kRomOption) != -1) o.useRomFile = true;
    // The one option that switches a field off.
    if (args.Has("/NR")) o.reboot = false;
    return o;
}

// Gives the argument's index, or -1 when all are known or there are none. An option added to the
// reader must also join kWholeOptions, or it is reported here as unknown.
int16_t FirstUnknownOption(const ArgList& args) {
    for (int16_t i = 0; i < args.Count(); ++i) {
        // Only the prefix is compared; whatever follows it is accepted here.
        bool known = args.BeginsWith(i, kRomOption);
        for (const char* option : kWholeOptions) known = known || args.Is(i, option);
        if (!known) return i;
    }
    return -1;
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
    Printf("\tAny other argument is refused: nothing is done.\n");
}

void ShowBanner() {
    // Colour 7 is set after the text so that colour 14 does not carry over to later output.
    StdOut() << TextColor(14) << "SetZRU " << SETZRU_BANNER_VERSION << TextColor(7);
    Printf("\n\r");
}

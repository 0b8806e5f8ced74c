#include "app/sim/SimRunner.h"

#include "app/Staging.h"
#include "lib/Print.h"

SimRunResult RunSimulated(SimMachine& machine, const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const size_t stdoutStart = machine.StdoutText().size();
    const uint32_t pausesBefore = machine.PauseRuns();
    machine.StartProgram(args);

    SimRunResult result;
    result.machine = &machine;
    struct Disarm {
        SimMachine& machine;
        ~Disarm() { machine.ArmHeap(false); }
    } disarm{machine};
    machine.ArmHeap(true);
    try {
        int16_t code = SetzruMain((int16_t)args.size(), argv.data());
        machine.ArmHeap(false);
        result.exitCode = code;
    } catch (const SimReboot& reboot) {
        machine.ArmHeap(false);
        FlushStandardOutput();
        result.rebooted = true;
        result.fastReset = reboot.fastReset;
        // A reboot from inside the run (port 0x92, a test's port handler)
        // comes before the program's own flush and release; after
        // SetzruMain's reset jump there is nothing left to flush or release.
        ExitCleanup();
    } catch (const SimAbort&) {
        // DOS ends the program: its files are closed where they stand, the
        // vectors in its PSP put back, its buffered output lost. The
        // program's own objects are released so that the next run starts
        // afresh.
        machine.ArmHeap(false);
        result.aborted = true;
        machine.EndAbortedProgram();
        const size_t shown = machine.StdoutText().size();
        const bool redirected = machine.StdoutRedirected();
        machine.SetStdoutRedirected(true);  // nothing reaches the screen either
        FlushStandardOutput();
        machine.SetStdoutRedirected(redirected);
        machine.TruncateStdout(shown);
        ExitCleanup();
    }
    result.stdoutText = machine.StdoutText().substr(stdoutStart);
    result.pauseRan = machine.PauseRuns() > pausesBefore;
    result.warmBootFlag = machine.Peek16(0x472);
    return result;
}

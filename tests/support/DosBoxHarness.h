// The DOSBox end-to-end harness: runs a DOS program of the build (normally
// SETZRU.EXE) headless in Debian's dosbox, on a fresh scratch directory that
// is mounted as drive C:, and reports what the run produced.
//
// One call is one DOSBox session (about 0.7 s). Each session has its own
// scratch directory, configuration and HOME, so cases may run in parallel.
//
// The session runs a batch file on C:, in this order:
//   1. the `before` command lines (fixture programs, e.g. PLANT.EXE);
//   2. the program with its arguments, standard output redirected to a file
//      unless `redirectStdout` is false;
//   3. an IF ERRORLEVEL ladder from 255 down that records the exit code;
//   4. the `after` command lines (e.g. DUMPSCR.EXE SCREEN.BIN), which do
//      not change the recorded exit code.
// A program that jumps to the reset entry ends the session: DOSBox prints
// "Reboot requested, quitting now." and quits; the result then says
// `rebooted` and has no exit code, and neither the ladder nor `after` runs.
//
// Program names: the first word of every command line (and `program`) that
// names a file of the build directory (SETZRU_BINARY_DIR, e.g. SETZRU.EXE,
// PLANT.EXE, DUMPSCR.EXE, KEYSTUFF.EXE) is copied into the scratch directory
// first, so that it runs from C:\ (or from C:\<programDir>\ for `program`).
// Other words are DOS commands (ECHO, MD, CLS, ...); before = {"CLS"} gives
// a screen test a clean screen with the cursor at the top left.
//
// Fixture programs of tests/dos/ and tests/dosbox/fixtures/ (built as
// build/NAME.EXE):
//   PLANT.EXE FILE SEG:OFF   copies FILE's bytes to real-mode memory SEG:OFF
//                            (hex), e.g. "PLANT.EXE ID.BIN E000:0000"; the E
//                            segment is writable RAM in DOSBox.
//   DUMPSCR.EXE FILE         writes the 4000 bytes of B800:0000 to FILE.
//   KEYSTUFF.EXE             puts one Enter key into the BIOS keyboard
//                            buffer, so that a later "pause" goes on.
//   PRIMTEST.EXE             checks of the real-mode primitives and the
//                            runtime (see the file).
// Every tests/dos/NAME.cpp and tests/dosbox/fixtures/NAME.cpp is built as
// build/NAME.EXE (upper case) with the DOS runtime and its own main;
// tests/support/DosBoxFixtures.h
// builds the bytes they plant.
//
// Usage:
//   dosbox::RunOptions o;
//   o.files["ID.BIN"] = recordBytes;
//   o.before = {"PLANT.EXE ID.BIN E000:0000"};
//   dosbox::RunResult r = dosbox::RunSetzru({"/NR"}, o);
//   EXPECT_EQ(r.exitCode, 1);
//   EXPECT_EQ(r.Stdout(), "...");
//   std::optional<dosbox::Bytes> rom = r.File("DOSROM");
//
// A scratch directory is removed when the last RunResult that refers to it
// goes; set SETZRU_KEEP_SCRATCH=1 in the environment to keep them all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dosbox {

using Bytes = std::vector<uint8_t>;

struct RunOptions {
    // The program to run; copied from the build directory.
    std::string program = "SETZRU.EXE";
    // Directory under C:\ that holds the program, e.g. "TOOLS" runs
    // C:\TOOLS\SETZRU.EXE from C:\. Empty: C:\SETZRU.EXE.
    std::string programDir;
    // Files placed in the scratch directory before the run; a name may hold
    // a directory ("TOOLS/NEW.ROM"). Use DOS 8.3 names in upper case.
    std::map<std::string, Bytes> files;
    // Command lines run before the program and after its exit code was read.
    std::vector<std::string> before;
    std::vector<std::string> after;
    // False: standard output stays on the screen (for screen dumps) and
    // RunResult::stdoutBytes stays empty.
    bool redirectStdout = true;
    // The session is killed when it runs longer than this.
    int timeLimitMs = 30000;
    // A command tail longer than the 126 characters DOS passes is refused
    // as a mistake of the test, unless the case is about DOS cutting it.
    bool tailCutByDos = false;
};

class Scratch;  // owns the scratch directory

struct RunResult {
    // What the program wrote to standard output (redirected runs only).
    Bytes stdoutBytes;
    // 0..255, or -1 when the program did not end normally (rebooted, timed
    // out, or DOSBox quit otherwise).
    int exitCode = -1;
    // The program jumped to the reset entry: DOSBox printed "Reboot
    // requested, quitting now.".
    bool rebooted = false;
    // DOSBox ran past the time limit and was killed.
    bool timedOut = false;
    // The host directory mounted as C:.
    std::filesystem::path scratch;
    // DOSBox's own console output and how DOSBox ended ("exit status 0",
    // "died of signal 11", "killed after 30000 ms"), for diagnosing.
    std::string dosboxOutput;
    std::string dosboxEnd;
    // The batch file that ran, for diagnosing.
    std::string batch;

    std::string Stdout() const { return std::string(stdoutBytes.begin(), stdoutBytes.end()); }
    // A file of the scratch directory after the run; the name ("DOSROM",
    // "TOOLS/DOSROM") is matched without regard to case, as DOS does.
    std::optional<Bytes> File(const std::string& name) const;
    // Everything above in one text, for a failure message:
    // EXPECT_EQ(r.exitCode, 1) << r.Describe();
    std::string Describe() const;

    std::shared_ptr<Scratch> owner;
};

// Runs options.program with the given arguments (one DOS word each, joined
// by blanks) in one DOSBox session.
RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {});
// The same with program SETZRU.EXE whatever options.program says.
RunResult RunSetzru(const std::vector<std::string>& args, RunOptions options = {});

// Path of a file in the build directory (SETZRU.EXE, fixture programs).
std::filesystem::path BuildFile(const std::string& name);

// A program made by the test (a package runs as the program), placed in the
// build directory, where Run takes programs from, under an 8.3 name of its
// own (cases run in parallel processes) for as long as the object lives.
class TemporaryProgram {
public:
    explicit TemporaryProgram(const Bytes& bytes);
    ~TemporaryProgram();
    TemporaryProgram(const TemporaryProgram&) = delete;
    TemporaryProgram& operator=(const TemporaryProgram&) = delete;
    const std::string& Name() const { return name_; }

private:
    std::string name_;
};

}  // namespace dosbox

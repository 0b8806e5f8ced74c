// The FreeDOS end-to-end harness: boots FreeDOS (kernel, FreeCOM) in
// qemu-system-x86_64 with SeaBIOS, runs a DOS program of the build
// (normally SETZRU.EXE or a package) from AUTOEXEC.BAT, and reports what the
// run left on the disks. Unlike DOSBox this is a real DOS on a PC with PCI,
// SeaBIOS's ACPI tables and SMM handler, file attributes and critical
// errors, and under KVM a real processor that enforces segment limits.
//
// One call is one boot, bounded by a time limit: about 1 to 2 s under TCG,
// 8 s and more under KVM. Each boot has its own scratch directory with its
// own copy of the boot floppy and its own hard-disk image, so cases may run
// in parallel.
//
// The machine: `-machine q35` or `-machine pc` (i440fx), 64 MiB, no network,
// SeaBIOS, QEMU's isa-debug-exit device at port 0xF4 (QEMUEXIT.EXE ends the
// boot with it) and its debug console at port 0xE9 (DBGMARK.EXE writes
// there). C: is a raw image with one primary FAT partition at LBA 2048
// (FAT16, or FAT12 for a small disk), made with mkfs.fat and filled and read
// back with mtools. On the i440fx machine C: hangs on an AHCI controller,
// not on the board's own PIIX IDE: there SeaBIOS's ATA polling stuck at the
// kernel's "InitDisk" in 14 of 84 boots run 14 at a time (none of 42 with
// AHCI).
//
// Boot: under TCG from the FreeDOS floppy (FREEDOS.IMG, write-protected
// unless the case asks otherwise), which gets its own CONFIG.SYS and
// AUTOEXEC.BAT; under KVM, where the floppy boot hangs, (and under TCG with
// `bootFromHardDisk`) from C:, made
// bootable with syslinux's MBR code and FreeDOS's BOOT16.BIN (FAT16 only),
// with the kernel, FreeCOM, CONFIG.SYS and AUTOEXEC.BAT copied there.
//
// AUTOEXEC.BAT, with C: the current drive:
//   0. DBGMARK.EXE BOOTED: a boot that has not come this far in 40 s (TCG)
//      or 120 s (KVM) hung in SeaBIOS or the kernel, which happens once in
//      a long while; it is stopped and booted once more from fresh images;
//   1. the `before` command lines (fixture programs, e.g. OPENESEG.EXE);
//   2. DBGMARK.EXE PROGRAM when monitor steps wait for the program to start;
//   3. the program with its arguments, from C: or A: (`programDrive`),
//      standard output redirected to C:\STDOUT.TXT unless `redirectStdout`
//      is false;
//   4. an IF ERRORLEVEL ladder that records the exit code;
//   5. the `after` command lines (e.g. DUMPSCR.EXE SCREEN.BIN);
//   6. QEMUEXIT.EXE, which ends the boot.
// A program that restarts the machine ends the boot too (QEMU runs with
// -no-reboot): the result says `rebooted` and has no exit code. With
// `nextBoot` lines QEMU runs without -no-reboot: the machine restarts, boots
// from the same disks again, and AUTOEXEC.BAT, finding C:\BOOT1.TXT that
// the first boot wrote before the program, runs
//   7. DBGMARK.EXE NEXTBOOT, the `nextBoot` command lines, QEMUEXIT.EXE.
// QEMU's QMP socket reports the reset (RunResult::rebooted) and the second
// boot's mark says it came (RunResult::secondBoot).
//
// Program names: the first word of every command line that names a file of
// the build directory (SETZRU.EXE, PLANT.EXE, DUMPSCR.EXE, OPENESEG.EXE,
// ...) or of the FreeDOS directory (ATTRIB.COM) is copied to C:\ first.
// `program` may also name a file of `files` (or `floppyFiles`), e.g. a
// package the case made.
//
// Fixture programs (tests/dos/ and tests/freedos/fixtures/):
//   SMMVAR.EXE [OK | RETRY | ERROR hh]
//                            installs a firmware variable service in SMM
//                            in front of SeaBIOS's handler (TCG only: KVM
//                            has no SMM here); see smmvar.cpp.
//   FLASHCHK.EXE IMAGE       the next boot's stand-in for the firmware's
//                            flash utility: reads the request back through
//                            SMMVAR's get function and checks DOSROM.
//   OPENESEG.EXE             makes the E segment read/write RAM through the
//                            chipset's PAM registers (SeaBIOS leaves it
//                            read-only), so that PLANT.EXE can write there.
//   PLANT.EXE FILE SEG:OFF   copies FILE's bytes to memory; see
//                            PlantRecord below.
//   DUMPSCR.EXE FILE         writes the 4000 bytes of B800:0000 to FILE.
//   QEMUEXIT.EXE [N]         ends QEMU with exit status N * 2 + 1.
//   POWERCUT.EXE AH N [CODE] stays resident and ends QEMU (exit status
//                            CODE * 2 + 1, CODE 2 by default) at the Nth
//                            int 21h call of function AH, before DOS
//                            carries it out: a power cut at that step;
//                            then boot the disk again (`diskFrom`).
//   DBGMARK.EXE WORD...      writes the words to the debug console.
//   TICKS.EXE                prints the BIOS tick count (0040:006C).
//
// While the program runs a case may act on the machine through the QEMU
// monitor: each MonitorStep waits (for the program to start, or for a text
// on the screen), then sends one command, e.g. "sendkey ctrl-c" or
// "pmemsave 0xb8000 4000 \"DURING.BIN\"" (a file name without a directory
// lands in the scratch directory; read it with RunResult::HostFile).
//
// Usage:
//   freedos::RunOptions o;
//   o.files["PKG.EXE"] = package;
//   o.program = "PKG.EXE";
//   freedos::PlantRecord(o, record);
//   FREEDOS_SKIP_UNLESS_BOOTABLE(o);
//   freedos::RunResult r = freedos::Run({"/NR"}, o);
//   EXPECT_EQ(r.exitCode, 1) << r.Describe();
//   std::optional<freedos::Bytes> rom = r.File("DOSROM");
//
// Where the FreeDOS files (SETZRU_FREEDOS_DIR, by default ../shared/freedos
// beside the source tree), QEMU, mtools or mkfs.fat are missing, or /dev/kvm
// cannot run a machine for a KVM case, Unavailable says why and the case is
// skipped with that reason. Set SETZRU_KEEP_SCRATCH=1 to keep the scratch
// directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace harness {
class ScratchDir;
}

namespace freedos {

using Bytes = std::vector<uint8_t>;

enum class Machine { kQ35, kPc };
enum class Accel { kTcg, kKvm };

// One action on the running machine through the QEMU monitor. Steps run in
// order, each after the one before it.
struct MonitorStep {
    // Empty: wait for the program to start (DBGMARK.EXE PROGRAM just before
    // it). Otherwise wait until this text shows on the text screen.
    std::string whenScreenShows;
    // Then wait this long.
    int afterMs = 0;
    // The human monitor command.
    std::string command;
};

struct RunOptions {
    Machine machine = Machine::kQ35;
    Accel accel = Accel::kTcg;
    // QEMU's -cpu model; empty: QEMU's own under TCG, "host" under KVM.
    std::string cpu;
    // Boot from C: instead of the floppy; always so under KVM.
    bool bootFromHardDisk = false;
    // DEVICE=HIMEM.EXE and DOS=HIGH in CONFIG.SYS.
    bool himem = false;

    // The program to run: a file of `files` or `floppyFiles`, or else one of
    // the build directory (copied to C:\ or A:\).
    std::string program = "SETZRU.EXE";
    // 'C' or 'A': the drive the program runs from.
    char programDrive = 'C';
    // Directory of that drive that holds the program ("TOOLS"), or empty.
    std::string programDir;
    // Files put on C: and on the boot floppy A: before the boot; a name may
    // hold a directory ("TOOLS/NEW.ROM"). Use DOS 8.3 names in upper case.
    std::map<std::string, Bytes> files;
    std::map<std::string, Bytes> floppyFiles;
    // Command lines run before the program and after its exit code was read.
    std::vector<std::string> before;
    std::vector<std::string> after;
    // False: standard output stays on the screen (for screen dumps) and
    // RunResult::stdoutBytes stays empty.
    bool redirectStdout = true;

    // The C: partition: FAT16 of diskMiB (at least 16), or FAT12 of diskKiB
    // (a small disk, up to 16 MiB; not bootable).
    uint32_t diskMiB = 32;
    bool fat12 = false;
    uint32_t diskKiB = 0;
    // Set: a file FILLER.BIN takes the room on C: so that no more than this
    // many bytes stay free once the files are on it (a full disk).
    std::optional<uint32_t> leaveFreeBytes;
    // The floppy accepts writes (QEMU's readonly=off).
    bool writableFloppy = false;

    // Command lines of the boot after the program restarted the machine
    // (then QEMU runs without -no-reboot).
    std::vector<std::string> nextBoot;
    // QEMU's -singlestep: one instruction a translation block, so that an
    // SMI is taken right after the OUT that raised it.
    bool singlestep = false;
    // qemu-system-i386 instead of qemu-system-x86_64 (or SETZRU_QEMU): a
    // 32-bit processor, whose SMM saved state has the 32-bit layout.
    bool qemu32 = false;
    // Set: C: is a copy of this image (an earlier boot's RunResult::imageC),
    // the same disk booted again, instead of a fresh one; `files` and the
    // programs are copied onto it, and the earlier boot's STDOUT.TXT and
    // EXITCODE.TXT are removed first. diskMiB, fat12 and diskKiB are then
    // the earlier boot's.
    std::filesystem::path diskFrom;
    // diskFrom is a medium of zrutool medium: the machine boots from it with
    // its own CONFIG.SYS, and its AUTOEXEC.BAT becomes C:\MEDIUM.BAT, which
    // the bed's AUTOEXEC.BAT runs through CALL when `program` is
    // "MEDIUM.BAT".
    bool medium = false;

    std::vector<MonitorStep> monitor;
    // The boot is stopped after this long (0: 90 s under TCG, 300 s under
    // KVM); the screen at that moment is kept (RunResult::timeoutScreen).
    int timeLimitMs = 0;
};

struct RunResult {
    // What the program wrote to standard output (redirected runs only).
    Bytes stdoutBytes;
    // 0..255, or -1 when the program did not end normally.
    int exitCode = -1;
    // The machine restarted (the program jumped to the reset entry).
    bool rebooted = false;
    // After the restart the machine booted again and ran `nextBoot`.
    bool secondBoot = false;
    // The boot ran past the time limit and was stopped.
    bool timedOut = false;
    // The first boot hung before AUTOEXEC.BAT began and was stopped; this
    // result is from a second boot (monitorLog shows the first one's screen).
    bool bootRetried = false;
    // C: (and A:, when it had files of the case) as host directories,
    // copied out of the images after the boot.
    std::filesystem::path driveC;
    std::filesystem::path driveA;
    // The images themselves, for mtools (mattrib -i IMAGE@@1M ...).
    std::filesystem::path imageC;
    std::filesystem::path scratch;
    // How QEMU ended, its own output, the debug console, the monitor's
    // replies and AUTOEXEC.BAT, for diagnosing.
    std::string qemuEnd;
    std::string qemuOutput;
    std::string debugConsole;
    std::string monitorLog;
    std::string qmpLog;
    std::string batch;
    // The text screen (4000 bytes) when the boot timed out.
    Bytes timeoutScreen;
    // How long the boot took.
    double seconds = 0;

    std::string Stdout() const { return std::string(stdoutBytes.begin(), stdoutBytes.end()); }
    // A file of C: or A: after the run; the name ("DOSROM", "TOOLS/DOSROM")
    // is matched without regard to case, as DOS does.
    std::optional<Bytes> File(const std::string& name) const;
    std::optional<Bytes> FloppyFile(const std::string& name) const;
    // All names on C: (directories as "TOOLS/"), upper case, sorted.
    std::vector<std::string> FileNames() const;
    // A file QEMU wrote into the scratch directory (pmemsave).
    std::optional<Bytes> HostFile(const std::string& name) const;
    // DOS attributes of a file of C: as mattrib lists them ("A", "R", ...).
    std::string Attributes(const std::string& dosPath) const;
    // Everything above in one text, for a failure message.
    std::string Describe() const;

    std::shared_ptr<harness::ScratchDir> owner;
};

// The 80x25 cells of a text-screen dump (DUMPSCR.EXE or pmemsave).
struct Screen {
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;
    Bytes cells;

    bool Complete() const { return cells.size() == kColumns * kRows * 2; }
    char Char(int row, int column) const { return (char)cells[(row * kColumns + column) * 2]; }
    uint8_t Attribute(int row, int column) const { return cells[(row * kColumns + column) * 2 + 1]; }
    std::string Row(int row) const;
    // Where text stands on one row, or nullopt.
    std::optional<std::pair<int, int>> Find(const std::string& text) const;
    std::string Describe() const;
};

// Why a boot with these options cannot run here, or nullopt.
std::optional<std::string> Unavailable(const RunOptions& options);
#define FREEDOS_SKIP_UNLESS_BOOTABLE(options)                                                         \
    do {                                                                                              \
        if (std::optional<std::string> why_ = ::freedos::Unavailable(options)) GTEST_SKIP() << *why_; \
    } while (0)

// Boots with these options and runs options.program with the arguments
// (one DOS word each, joined by blanks).
RunResult Run(const std::vector<std::string>& args, const RunOptions& options);

// Adds the steps that plant bytes (an identification record) at physical
// address `at` in the E segment before the program runs: OPENESEG.EXE opens
// the segment, PLANT.EXE copies them there and reads them back. Their
// reports land in OPENESEG.TXT and PLANT.TXT on C:.
constexpr uint32_t kRecordAt = 0xEF000;
void PlantRecord(RunOptions& options, const Bytes& bytes, uint32_t at = kRecordAt);

// fsck.fat -n (dosfstools) over the FAT partition of a C: image, which it
// only reads: whether it found anything to mend, what (one line a finding,
// e.g. "Reclaimed 1 unused cluster (2048 bytes)."), and its report.
struct DiskCheck {
    bool clean = false;
    std::vector<std::string> findings;
    std::string report;
};
DiskCheck CheckDisk(const std::filesystem::path& imageC);

// Path of a file in the FreeDOS directory (build files:
// dosbox::BuildFile).
std::filesystem::path FreeDosFile(const std::string& name);

}  // namespace freedos

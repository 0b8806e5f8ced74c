// The DOS calls of the simulated PC: the standard handles, the counting and
// faults in front of every file operation, the command processor and the
// reset entry. The file system itself is SimDosFiles.
#include <string>

#include "platform/sim/SimMachine.h"

namespace {
constexpr int16_t kFirstFileHandle = SimDosFiles::kFirstFileHandle;
bool IsStandardHandle(int16_t handle) { return handle >= 0 && handle < kFirstFileHandle; }
}  // namespace

// Counts one operation and returns the fault planned for it, or null. A Ctrl-Break due at this
// count is delivered first, before the caller carries out the operation.
const SimFileFault* SimMachine::CountFileOp(SimFileOp op) {
    const SimFaults::Hit hit = faults_.Count(op);
    if (hit.breakPressed) process_.Break(errors_);
    return hit.fault;
}

bool SimMachine::CheckHandle(int16_t handle, const char* call) {
    if (files_.IsOpen(handle)) return true;
    errors_.Record(SimErrorKind::BadHandle, std::string(call) + " on a handle that is not open");
    return false;
}

int16_t SimMachine::DosOpen(const char* path, OpenMode mode) {
    // Any mode but Read counts as Create, and a fault of whatever kind fails the open before the
    // file system is touched.
    if (CountFileOp(mode != OpenMode::Read ? SimFileOp::Create : SimFileOp::Open)) return -1;
    return files_.Open(path, mode);
}

// Serves the standard handles directly; for a file it settles the fault first and then leaves the
// transfer to SimDosFiles. The result is the number of bytes moved, or -1 on failure.
int32_t SimMachine::DosReadWrite(int16_t handle, void* buffer, uint16_t count, bool write) {
    if (IsStandardHandle(handle)) {
        if (!write) return 0;  // no input is redirected into the program
        // Output to a standard handle other than 1 and 2 is dropped but still reported as written
        // in full.
        if (handle == 1)
            console_.StdoutWrite(static_cast<const uint8_t*>(buffer), count);
        else if (handle == 2)
            for (uint16_t i = 0; i < count; ++i) console_.Teletype(static_cast<const uint8_t*>(buffer)[i]);
        return count;
    }
    // Counted before the handle is checked, so a call on a bad handle also moves the fault count
    // on.
    const SimFileFault* fault = CountFileOp(write ? SimFileOp::Write : SimFileOp::Read);
    if (!CheckHandle(handle, write ? "DosWrite" : "DosRead")) return -1;
    if (fault && fault->kind == SimFaultKind::Fail) return -1;
    bool ignored = false;
    if (fault && fault->kind == SimFaultKind::CriticalError) {
        // Any answer other than CriticalFail is taken as ignore: the transfer goes on at full
        // length with the ignored flag set.
        if (process_.CriticalError(fault->ah, errors_) == CriticalFail) return -1;
        ignored = true;
    }
    // A fault that is neither Fail nor an ignored critical error cuts the transfer to half: 512
    // bytes become 256, and 1 becomes 0. The full count is passed along as well, so that Transfer
    // can tell a request for no bytes from one cut down to none.
    const uint16_t wanted = fault && !ignored ? (uint16_t)(count / 2) : count;
    return files_.Transfer(handle, buffer, count, wanted, write, ignored, errors_);
}

uint32_t SimMachine::DosSeekHandle(int16_t handle, int32_t offset, uint8_t from) {
    // Standard handles have no position; the seek succeeds at 0 and is not counted.
    if (IsStandardHandle(handle)) return 0;
    const SimFileFault* fault = CountFileOp(SimFileOp::Seek);
    if (!CheckHandle(handle, "DosSeek")) return 0xFFFFFFFF;
    if (fault) return 0xFFFFFFFF;
    return files_.Seek(handle, offset, from);
}

bool SimMachine::DosCloseHandle(int16_t handle) {
    if (IsStandardHandle(handle)) return true;
    const SimFileFault* fault = CountFileOp(SimFileOp::Close);
    if (!CheckHandle(handle, "DosClose")) return false;
    // The handle is closed even when a fault is due; the fault shows only in the result.
    files_.Close(handle);
    return fault == nullptr;
}

bool SimMachine::DosDeletePath(const char* path) {
    if (CountFileOp(SimFileOp::Delete)) return false;
    return files_.Delete(path);
}

bool SimMachine::DosRenamePath(const char* from, const char* to) {
    if (CountFileOp(SimFileOp::Rename)) return false;
    return files_.Rename(from, to, errors_);
}

bool SimMachine::DosAttributesOf(const char* path, uint16_t* attributes) {
    if (CountFileOp(SimFileOp::Attributes)) return false;
    return files_.Attributes(path, attributes);
}

bool SimMachine::DosFindFilesOf(const char* pattern, void (*found)(const char* name, void* context), void* context) {
    if (CountFileOp(SimFileOp::Find)) return false;
    // The names are gathered before the first callback, so a callback that deletes or renames
    // files does not disturb the directory walk.
    std::vector<std::string> names;
    if (!files_.Find(pattern, &names)) return false;
    for (const std::string& name : names) found(name.c_str(), context);
    return true;
}

bool SimMachine::DosDeviceInfoOf(int16_t handle, uint16_t* info) {
    if (IsStandardHandle(handle)) {
        const char drive = files_.CurrentDrive();
        // Redirected output looks like a file on the current drive: the info word is the drive
        // number, 2 for C:, or 0 when no drive is current.
        if (handle == 1 && console_.StdoutRedirected() && !console_.StdoutOnConsole())
            *info = drive ? (uint16_t)(drive - 'A') : 0;
        else
            *info = handle <= 2 ? SimDosFiles::kConsoleDeviceInfo : SimDosFiles::kAuxDeviceInfo;
        return true;
    }
    return files_.DeviceInfo(handle, info);
}

bool SimMachine::DosCommand(const char* command) {
    if (!process_.CommandProcessor()) return false;
    std::string line = command ? command : "";
    // The line is recorded as given, before blanks are trimmed and the case is changed.
    process_.RecordCommand(line);
    size_t first = line.find_first_not_of(' ');
    size_t last = line.find_last_not_of(' ');
    // The whole trimmed line is compared, so "  pause " matches and "pause x" does not. A line of
    // blanks gives an empty word, which prints nothing.
    std::string word = first == std::string::npos ? "" : SimDosFiles::UpperText(line.substr(first, last - first + 1));
    if (word == "PAUSE") {
        process_.NotePause();
        console_.StdoutWrite("Press any key to continue . . .");
        if (!console_.TakeKey())
            errors_.Record(SimErrorKind::NoKeyForPause, "\"pause\" with no key left: a real machine waits here");
        console_.StdoutWrite("\r\n");
    } else if (!word.empty()) {
        console_.StdoutWrite("Bad command or file name\r\n");
    }
    // True says that the command processor ran, not that it knew the command.
    return true;
}

bool SimMachine::StdoutToConsole() {
    // False when output already reaches the screen, so the caller can tell whether this call made
    // the switch.
    if (!console_.StdoutRedirected() || console_.StdoutOnConsole()) return false;
    console_.SetStdoutOnConsole(true);
    return true;
}

// A reset does not return to its caller; the exception unwinds the program instead.
void SimMachine::ResetEntry() { throw SimReboot{}; }

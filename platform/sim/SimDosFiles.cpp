/*
 * Gives the program a DOS view of directories on the host. A path is first parsed into a drive and
 * upper-case components, then Resolve walks the host directory for them without regard to case,
 * and the operations act on the host path found. Handles index files_, where a slot holds a host
 * file, a character device or nothing. Attributes, free space and file lengths are kept here
 * beside the host's files, so whatever creates, writes, renames or deletes a file must bring them
 * up to date. Transfer, Seek and Close need a handle that IsOpen has accepted.
 */
#include "platform/sim/SimDosFiles.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The limit takes in the standard handles: files get the numbers from kFirstFileHandle to 19.
constexpr int16_t kHandleCount = 20;  // FILES=20
constexpr uint64_t kDefaultFreeSpace = 2ull << 30;
// Set in the device information word of a file until it is written to.
constexpr uint16_t kNotWrittenBit = 0x40;
constexpr uint16_t kReadOnly = 0x01;
constexpr uint16_t kDirectory = 0x10;
constexpr uint16_t kArchive = 0x20;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Characters DOS does not accept in a file name.
bool IsNameCharacter(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    if ((unsigned char)c < 0x20) return false;
    for (const char* bad = "\"*+,:;<=>?[]|"; *bad; ++bad)
        if (c == *bad) return false;
    return true;
}

// The character devices DOS finds by name in every directory, and their
// device information words.
struct CharDevice {
    const char* name;
    uint16_t info;
};
// No info word here may be 0, since a deviceInfo of 0 marks a handle as a host file.
constexpr CharDevice kCharDevices[] = {
    {"CON", SimDosFiles::kConsoleDeviceInfo},
    {"NUL", 0x8084},
    {"AUX", SimDosFiles::kAuxDeviceInfo},
    {"PRN", 0xA0C0},
    {"CLOCK$", 0x8088},
    {"COM1", 0x80C0},
    {"COM2", 0x80C0},
    {"COM3", 0x80C0},
    {"COM4", 0x80C0},
    {"LPT1", 0xA0C0},
    {"LPT2", 0xA0C0},
    {"LPT3", 0xA0C0},
};

// The device that an upper-case name component names, extension ignored;
// null for a file name.
const CharDevice* CharDeviceNamed(const std::string& component) {
    // "NUL.TXT" gives "NUL"; with no dot, find returns npos and substr takes the whole name.
    const std::string base = component.substr(0, component.find('.'));
    for (const CharDevice& d : kCharDevices)
        if (base == d.name) return &d;
    return nullptr;
}

}  // namespace

std::string SimDosFiles::UpperText(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = Upper(c);
    return out;
}

// ---- drives ----

void SimDosFiles::MapDrive(char letter, const fs::path& dir) {
    char drive = Upper(letter);
    // Mapping a letter again replaces its root and puts the current directory and the free space
    // back to their defaults.
    Drive& d = drives_[drive];
    d.root = dir;
    d.currentDir.clear();
    d.freeBytes = kDefaultFreeSpace;
    // The first drive mapped becomes the current one.
    if (currentDrive_ == 0) currentDrive_ = drive;
}

// The letter need not be mapped; until it is, paths without a drive fail to parse.
void SimDosFiles::SetCurrentDrive(char letter) { currentDrive_ = Upper(letter); }

void SimDosFiles::SetCurrentDirectory(char letter, const std::string& dir) {
    auto it = drives_.find(Upper(letter));
    if (it == drives_.end()) return;
    // A missing leading separator is added, so the path counts from the root and not from the old
    // current directory: "DOS" on C becomes "C:\DOS".
    std::string path = std::string(1, Upper(letter)) + ":" + (dir.empty() || !IsSeparator(dir[0]) ? "\\" : "") + dir;
    DosPath parsed;
    // A path that does not parse leaves the old directory in place. Whether the directory exists
    // on the host is not checked here.
    if (ParseDosPath(path.c_str(), &parsed)) it->second.currentDir = parsed.components;
}

void SimDosFiles::SetFreeSpace(char letter, uint64_t bytes) {
    auto it = drives_.find(Upper(letter));
    if (it != drives_.end()) it->second.freeBytes = bytes;
}

void SimDosFiles::SetAttributes(const std::string& dosPath, uint16_t attributes) {
    fs::path host = HostPath(dosPath);
    std::error_code ec;
    // Keyed by the resolved host path, the key Open, Delete and Rename look up; a path that names
    // no regular file is ignored.
    if (!host.empty() && fs::is_regular_file(host, ec)) attributes_[host] = attributes;
}

uint64_t SimDosFiles::FreeSpace(char letter) const {
    auto it = drives_.find(Upper(letter));
    return it == drives_.end() ? 0 : it->second.freeBytes;
}

// ---- paths ----

bool SimDosFiles::ParseDosPath(const char* path, DosPath* out, bool keepTrailingDots) const {
    // Parses text alone, without looking at the host's files. The components in out may be half
    // built when the result is false, so they count only after true.
    if (path == nullptr || *path == 0) return false;
    const char* rest = path;
    char drive = currentDrive_;
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':') {
        drive = Upper(path[0]);
        rest = path + 2;
    }
    auto it = drives_.find(drive);
    if (it == drives_.end()) return false;
    out->drive = drive;
    if (IsSeparator(*rest)) {
        out->components.clear();
        ++rest;
    } else {
        // A relative path starts from a copy of the current directory, so ".." can climb out of
        // it: in \A\B, "..\X" gives A, X.
        out->components = it->second.currentDir;
    }
    // A path that ends in a separator names a directory, not a file; the
    // root itself ("C:\") is the one allowed case.
    std::string component;
    bool any = false;
    // The loop also takes in the closing zero, which ends the last component just as a separator
    // does.
    for (const char* p = rest;; ++p) {
        if (*p != 0 && !IsSeparator(*p)) {
            if (!IsNameCharacter(*p)) return false;
            component.push_back(Upper(*p));
            continue;
        }
        if (component.empty()) {
            if (*p == 0 && !any) break;  // "C:", "C:\" or "" after the drive
            return false;                // "\\" or a trailing separator
        }
        any = true;
        // DOS drops dots and blanks at the end of a name, so "NAME." opens NAME; "." and ".." must
        // be spared because they are handled below.
        if (!keepTrailingDots && component != "." && component != "..") {
            while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.pop_back();
            if (component.empty()) return false;  // a name of dots alone
        }
        if (component == "..") {
            // There is nothing above the root, so a path that climbs past it fails.
            if (out->components.empty()) return false;
            out->components.pop_back();
        } else if (component != ".") {
            out->components.push_back(component);
        }
        component.clear();
        if (*p == 0) break;
    }
    return true;
}

// Finds the host path one component at a time, reading each directory on the way. An empty path
// means not found. With createLast the last component may be missing, but its directories must
// exist; no components at all give the drive's root.
fs::path SimDosFiles::Resolve(const DosPath& path, bool createLast) const {
    auto it = drives_.find(path.drive);
    if (it == drives_.end()) return {};
    fs::path current = it->second.root;
    for (size_t i = 0; i < path.components.size(); ++i) {
        const std::string& want = path.components[i];
        bool last = i + 1 == path.components.size();
        fs::path match;
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(current, ec)) {
            std::string name = entry.path().filename().string();
            // A host name already in upper case wins at once. Otherwise the first name that
            // differs only in case is kept while the search goes on, so with "Readme" and "README"
            // present the second is taken.
            if (name == want) {
                match = entry.path();
                break;
            }
            if (match.empty() && UpperText(name) == want) match = entry.path();
        }
        // Set when the directory could not be opened.
        if (ec) return {};
        if (match.empty()) {
            if (!last || !createLast) return {};
            // A new file gets the upper-case name on the host.
            match = current / want;
        } else if (!last && !fs::is_directory(match)) {
            return {};
        }
        current = match;
    }
    return current;
}

fs::path SimDosFiles::HostPath(const std::string& dosPath) const {
    DosPath parsed;
    if (!ParseDosPath(dosPath.c_str(), &parsed)) return {};
    // The last component may be missing, so the path of a file yet to be created can be asked for.
    return Resolve(parsed, true);
}

bool SimDosFiles::TrueName(const char* path, char* out) const {
    DosPath parsed;
    // Trailing dots are kept here, unlike in the paths that open files. The name is built from the
    // text alone, so the file need not exist.
    if (!ParseDosPath(path, &parsed, true)) return false;
    std::string text = std::string(1, parsed.drive) + ":\\";
    for (size_t i = 0; i < parsed.components.size(); ++i) {
        if (i) text += '\\';
        text += parsed.components[i];
    }
    // With the closing zero the name takes at most 128 bytes, which out must have room for.
    if (text.size() > 127) return false;
    for (size_t i = 0; i <= text.size(); ++i) out[i] = text.c_str()[i];
    return true;
}

// ---- handles ----

bool SimDosFiles::IsOpen(int16_t handle) const {
    // files_ grows only as handles are given out, so a valid number can still lie past its end.
    return handle >= 0 && (size_t)handle < files_.size() && files_[handle];
}

uint32_t SimDosFiles::OpenCount() const {
    uint32_t n = 0;
    for (const std::unique_ptr<OpenFile>& f : files_)
        if (f) ++n;
    return n;
}

// Takes the lowest free handle and opens a device or a host file on it. Modes other than Read
// create the file or empty an existing one, and CreateNew fails when the name exists. Any failure
// returns -1.
int16_t SimDosFiles::Open(const char* path, OpenMode mode) {
    const bool create = mode != OpenMode::Read;
    DosPath parsed;
    if (!ParseDosPath(path, &parsed) || parsed.components.empty()) return -1;
    int16_t handle = -1;
    // The handle is chosen before the host is touched, so running out of handles cannot leave a
    // file created or emptied.
    for (int16_t h = kFirstFileHandle; h < kHandleCount; ++h)
        if (!IsOpen(h)) {
            handle = h;
            break;
        }
    if (handle < 0) return -1;
    std::error_code ec;
    // Device names come before files, but the directory must exist: C:\NODIR\NUL fails when NODIR
    // is missing.
    if (const CharDevice* device = CharDeviceNamed(parsed.components.back())) {
        DosPath directory = parsed;
        directory.components.pop_back();
        fs::path dir = Resolve(directory, false);
        if (dir.empty() || !fs::is_directory(dir, ec)) return -1;
        if (files_.size() <= (size_t)handle) files_.resize(handle + 1);
        auto f = std::make_unique<OpenFile>();
        f->drive = parsed.drive;
        // A device is writable in any open mode and has no host file behind it.
        f->writable = true;
        f->deviceInfo = device->info;
        f->deviceName = device->name;
        files_[handle] = std::move(f);
        return handle;
    }
    fs::path host = Resolve(parsed, create);
    if (host.empty()) return -1;
    if (fs::is_directory(host, ec)) return -1;
    if (!create && !fs::is_regular_file(host, ec)) return -1;
    const bool exists = fs::exists(host, ec);
    if (mode == OpenMode::CreateNew && exists) return -1;  // file exists
    if (create && exists) {
        // A read-only file may not be emptied; this must be settled before fopen, which truncates.
        auto a = attributes_.find(host);
        if (a != attributes_.end() && (a->second & kReadOnly)) return -1;  // access denied
        attributes_.erase(host);  // a created file has the archive attribute alone
    }
    // Read before fopen with "w+b" cuts the file to nothing; these bytes then go back to the
    // drive's free space.
    uint64_t oldSize = create && fs::exists(host, ec) ? fs::file_size(host, ec) : 0;
    std::FILE* file = std::fopen(host.c_str(), create ? "w+b" : "rb");
    if (file == nullptr) return -1;
    std::setvbuf(file, nullptr, _IONBF, 0);                  // transfers go to the descriptor (Transfer)
    if (create) drives_[parsed.drive].freeBytes += oldSize;  // truncated
    // Slots skipped by the growth are null, which IsOpen reports as closed.
    if (files_.size() <= (size_t)handle) files_.resize(handle + 1);
    auto f = std::make_unique<OpenFile>();
    f->file.reset(file);
    f->drive = parsed.drive;
    f->writable = create;
    f->host = host;
    files_[handle] = std::move(f);
    // Other handles open on the same file must see the new length too.
    if (create) SetOpenSize(host, 0);
    return handle;
}

// Each handle keeps its own copy of the file's length, so a change is written to every handle on
// that path; devices are left out.
void SimDosFiles::SetOpenSize(const fs::path& host, uint64_t size) {
    for (std::unique_ptr<OpenFile>& f : files_)
        if (f && f->deviceInfo == 0 && f->host == host) f->size = size;
}

// Moves bytes between the buffer and an open handle at its position. count is what the program
// asked for and wanted what a fault left of it; ignored means a critical error was answered with
// ignore. Returns the bytes moved, or -1.
int32_t SimDosFiles::Transfer(int16_t handle, void* buffer, uint16_t count, uint16_t wanted, bool write, bool ignored,
                              SimErrorLog& errors) {
    OpenFile& f = *files_[handle];
    if (f.deviceInfo != 0) {
        // A device takes all the bytes and keeps none.
        if (write) return wanted;
        // NUL reports the end of the file at once. Other devices give 0 as well, but are recorded.
        if (f.deviceName != "NUL")
            errors.Record(SimErrorKind::DeviceRead,
                          "DosRead of " + f.deviceName + ", which waits for input or never ends");
        return 0;
    }
    if (write && !f.writable) return -1;  // access denied
    // One host call per transfer, at the DOS position: the stream's buffer is
    // never used (see Open), so the file on the host is always current.
    const int fd = fileno(f.file.get());
    if (!write) {
        // At or past the end of the file pread gives 0, which the program sees as the end.
        ssize_t got = pread(fd, buffer, wanted, (off_t)f.position);
        if (got < 0) return -1;
        if (ignored) std::memset(buffer, 0xF6, (size_t)got);  // the sectors DOS could not read
        f.position += (uint64_t)got;
        return (int32_t)got;
    }
    // Ignored: the sectors stay unwritten; here they read 0xF6.
    std::vector<uint8_t> unwritten;
    // The fill goes through a buffer of its own, so the program's data stays as it was.
    if (ignored) {
        unwritten.assign(wanted, 0xF6);
        buffer = unwritten.data();
    }
    // Kept from before the write, since SetOpenSize below changes f.size as well.
    const uint64_t size = f.size;
    Drive& drive = drives_[f.drive];
    f.written = true;
    // Tests count, not wanted: a write of 1 byte that a fault cut to 0 must not change the file's
    // length.
    if (count == 0) {
        // DOS: a write of no bytes sets the file's length to the position.
        if (ftruncate(fd, (off_t)f.position) != 0) return -1;
        SetOpenSize(f.host, f.position);
        // Shortening gives space back and lengthening takes it, stopping at 0. At position 40, a
        // file of 100 bytes frees 60.
        if (size > f.position)
            drive.freeBytes += size - f.position;
        else
            drive.freeBytes -= std::min<uint64_t>(drive.freeBytes, f.position - size);
        return 0;
    }
    uint64_t end = f.position + wanted;
    // Only bytes past the present end use up space: position 80, size 100 and 50 wanted give an
    // end of 130 and a growth of 30.
    uint64_t growth = end > size ? end - size : 0;
    if (growth > drive.freeBytes) wanted = (uint16_t)(wanted - (growth - drive.freeBytes));
    ssize_t put = wanted ? pwrite(fd, buffer, wanted, (off_t)f.position) : 0;
    if (put < 0) return -1;
    // Counted from what the host really took, which may be less than wanted.
    end = f.position + (uint64_t)put;
    if (end > size) {
        drive.freeBytes -= std::min<uint64_t>(drive.freeBytes, end - size);
        SetOpenSize(f.host, end);
    }
    f.position = end;
    return (int32_t)put;
}

uint32_t SimDosFiles::Seek(int16_t handle, int32_t offset, uint8_t from) {
    // The origins are 0 for the start, 1 for the position and 2 for the end.
    if (from > 2) return 0xFFFFFFFF;
    OpenFile& f = *files_[handle];
    if (f.deviceInfo != 0) return 0;
    std::error_code ec;
    // The end is the host file's present size: -10 from the end of 100 bytes gives 90.
    int64_t base = from == 0 ? 0 : from == 1 ? (int64_t)f.position : (int64_t)fs::file_size(f.host, ec);
    // From the start DOS takes CX:DX as a position of 32 bits, up to 4 GiB - 1;
    // from the position or the end as a signed distance.
    int64_t target = from == 0 ? (int64_t)(uint32_t)offset : base + offset;
    // A refused seek leaves the position alone. A target past the end is allowed; the file changes
    // only when something is written there.
    if (target < 0 || target > 0xFFFFFFFFll) return 0xFFFFFFFF;
    f.position = (uint64_t)target;
    return (uint32_t)target;
}

// The slot stays in files_ as null, so other handles keep their numbers and Open can give this one
// out again.
void SimDosFiles::Close(int16_t handle) { files_[handle].reset(); }

bool SimDosFiles::Delete(const char* path) {
    DosPath parsed;
    if (!ParseDosPath(path, &parsed) || parsed.components.empty()) return false;
    // A device name is never a file to delete, whatever its extension.
    if (CharDeviceNamed(parsed.components.back())) return false;
    fs::path host = Resolve(parsed, false);
    std::error_code ec;
    if (host.empty() || !fs::is_regular_file(host, ec)) return false;
    auto a = attributes_.find(host);
    if (a != attributes_.end() && (a->second & kReadOnly)) return false;  // access denied
    // The size must be read while the file still exists, to be given back to the drive below.
    uint64_t size = fs::file_size(host, ec);
    if (!fs::remove(host, ec)) return false;
    // Otherwise a later file of the same name would inherit the old attributes.
    attributes_.erase(host);
    drives_[parsed.drive].freeBytes += size;
    return true;
}

// Moves a file within one drive, across directories too. The target's directory must exist and its
// name must be free. Directories cannot be renamed.
bool SimDosFiles::Rename(const char* from, const char* to, SimErrorLog& errors) {
    DosPath source, target;
    if (!ParseDosPath(from, &source) || source.components.empty()) return false;
    if (!ParseDosPath(to, &target) || target.components.empty()) return false;
    if (source.drive != target.drive) return false;  // not same device
    fs::path oldHost = Resolve(source, false);
    fs::path newHost = Resolve(target, true);
    std::error_code ec;
    if (oldHost.empty() || newHost.empty() || !fs::is_regular_file(oldHost, ec)) return false;
    if (fs::exists(newHost, ec)) return false;  // access denied: the name is taken
    auto a = attributes_.find(oldHost);
    if (a != attributes_.end() && (a->second & kReadOnly)) return false;
    for (const std::unique_ptr<OpenFile>& f : files_)
        if (f && fs::equivalent(f->host, oldHost, ec)) {
            // Recorded as an error of the program, but the rename still goes ahead.
            errors.Record(SimErrorKind::RenameOfOpenFile, std::string("DosRename of the open file ") + from);
            break;
        }
    fs::rename(oldHost, newHost, ec);
    if (ec) return false;
    if (a != attributes_.end()) {
        // Copied out first, since the erase makes the iterator invalid. The attributes then follow
        // the file to its new path.
        uint16_t kept = a->second;
        attributes_.erase(a);
        attributes_[newHost] = kept;
    }
    return true;
}

bool SimDosFiles::Attributes(const char* path, uint16_t* attributes) const {
    DosPath parsed;
    // The root has no components and so no attributes to report.
    if (!ParseDosPath(path, &parsed) || parsed.components.empty()) return false;
    fs::path host = Resolve(parsed, false);
    std::error_code ec;
    if (host.empty() || !fs::exists(host, ec)) return false;
    if (fs::is_directory(host, ec)) {
        *attributes = kDirectory;
        return true;
    }
    // A file with no entry in attributes_ has the archive attribute alone, as a newly created one
    // does.
    auto a = attributes_.find(host);
    *attributes = a == attributes_.end() ? kArchive : a->second;
    return true;
}

namespace {

// A name or a pattern in the 11 characters of a directory entry: the name's
// 8 and the extension's 3, padded with blanks, a '*' turned into '?' up to
// the field's end. False for what is no 8.3 name.
bool EntryForm(const std::string& name, std::string* form) {
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    // A second dot falls into the extension and is refused there: "A.B.C" gives the extension
    // "B.C".
    if (base.empty() || base.size() > 8 || extension.size() > 3 || extension.find('.') != std::string::npos)
        return false;
    auto field = [](const std::string& part, size_t width) {
        std::string f;
        for (char c : part) {
            // Whatever follows a '*' in the field is dropped, so "A*B" matches as "A*" does.
            if (c == '*') break;
            f.push_back(c);
        }
        f.resize(width, part.find('*') != std::string::npos ? '?' : ' ');
        return f;
    };
    *form = field(base, 8) + field(extension, 3);
    return true;
}

}  // namespace

// Splits the pattern into a directory and a mask, since ParseDosPath refuses '*' and '?', then
// compares the mask with the directory's files in their 11-character form. No match is still
// success, with names empty; a bad pattern or a missing directory is false.
bool SimDosFiles::Find(const char* pattern, std::vector<std::string>* names) const {
    if (pattern == nullptr) return false;
    const std::string text = pattern;
    const size_t driveEnd = text.size() >= 2 && text[1] == ':' ? 2 : 0;
    const size_t cut = text.find_last_of("\\/");
    std::string directory, mask;
    if (cut == std::string::npos || cut < driveEnd) {
        // With no separator the mask applies to the drive's current directory: "C:*.TXT" gives
        // "C:." and "*.TXT".
        directory = text.substr(0, driveEnd) + ".";
        mask = text.substr(driveEnd);
    } else {
        // The separator is kept only for the root: "C:\*.*" gives "C:\", while "C:\DOS\*.*" gives
        // "C:\DOS", as a trailing separator would not parse.
        directory = text.substr(0, cut == driveEnd ? cut + 1 : cut);
        mask = text.substr(cut + 1);
    }
    DosPath parsed;
    std::string wanted;
    if (!ParseDosPath(directory.c_str(), &parsed) || !EntryForm(UpperText(mask), &wanted)) return false;
    const fs::path host = Resolve(parsed, false);
    std::error_code ec;
    if (host.empty() || !fs::is_directory(host, ec)) return false;
    names->clear();
    for (const fs::directory_entry& entry : fs::directory_iterator(host, ec)) {
        if (entry.is_directory(ec)) continue;
        const std::string name = UpperText(entry.path().filename().string());
        std::string form;
        // Host files whose names do not fit 8.3 are passed over.
        if (!EntryForm(name, &form)) continue;
        bool match = true;
        // A '?' also matches the padding blanks, so "*.*" finds names without an extension.
        for (size_t i = 0; i < form.size() && match; ++i) match = wanted[i] == '?' || wanted[i] == form[i];
        if (match) names->push_back(name);
    }
    // The host lists a directory in no fixed order; sorting makes the result repeatable.
    std::sort(names->begin(), names->end());
    return !ec;
}

bool SimDosFiles::DeviceInfo(int16_t handle, uint16_t* info) const {
    if (!IsOpen(handle)) return false;
    const OpenFile& f = *files_[handle];
    // A file's word holds its drive number and the not-written bit: on C: it is 0x42 before the
    // first write and 0x02 after it.
    if (f.deviceInfo != 0)
        *info = f.deviceInfo;
    else
        *info = (uint16_t)((f.drive - 'A') | (f.written ? 0 : kNotWrittenBit));
    return true;
}

bool SimDosFiles::FreeSpaceOf(uint8_t drive, uint32_t* freeBytes) const {
    // 0 means the current drive, 1 is A and 3 is C.
    char letter = drive == 0 ? currentDrive_ : (char)('A' + drive - 1);
    auto it = drives_.find(letter);
    // Numbers past 26 have no drive letter. For a mapped drive the result is capped at 0xFFFFFFFF,
    // since the free space is kept in 64 bits and returned in 32.
    if (drive > 26 || it == drives_.end()) return false;
    *freeBytes = it->second.freeBytes > 0xFFFFFFFFull ? 0xFFFFFFFF : (uint32_t)it->second.freeBytes;
    return true;
}

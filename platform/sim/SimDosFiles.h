// The simulated PC's DOS file system: drives mapped to host directories,
// DOS path rules, the open handles and the files' attributes. SimMachine's
// DOS calls count each operation and apply the injected faults first
// (SimFaults), then come here.
//
// Paths: an optional drive letter and colon, then components separated by
// '\' (or '/'); a path without a leading separator is relative to the
// drive's current directory; "." is dropped, ".." goes up one level (above
// the root is an error). A component's trailing dots and blanks are
// dropped, as DOS drops them when it looks a name up ("DOSROM." is DOSROM),
// except by TRUENAME, which keeps them. Components are upper-cased and
// matched against the host directory entries without regard to case; a new
// file is created under its upper-case name. No 8.3 limit is imposed.
//
// Handles 0-4 are the standard devices (SimMachine serves them); files get
// handles 5-19 (15 open files at most). A write of 0 bytes truncates the
// file at the current position, as DOS does. Create-new fails on an
// existing file. A rename stays on one drive, takes a file (not a
// directory) that is not open, and fails when the new name exists.
// Attributes: a directory reports 0x10, a file what SetAttributes gave it
// (0x20 by default); a read-only file (bit 0) cannot be truncated, deleted
// or renamed (stricter than some DOSes, which rename it). Writes stop at the
// drive's free space (a short write). Device information: handles 0-4
// report 0x80D3 (character device), except handle 1 while standard output
// is redirected, which reports a file (the drive number, bit 7 clear);
// files report their drive number.
//
// Character devices: a last component named CON, NUL, AUX, PRN, CLOCK$,
// COM1-COM4 or LPT1-LPT3, with or without an extension (NUL.ROM), in a
// directory that exists (C:\SUB\NUL), opens or creates the device, not a
// file; its device information has bit 7 set, a seek answers 0, writes take
// every byte, a read of NUL gives none, and a read of any other device,
// which on DOS waits for input or never comes to an end, records
// DeviceRead and gives none. A device cannot be deleted.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/SimErrors.h"

class SimDosFiles {
public:
    static constexpr int16_t kFirstFileHandle = 5;
    static constexpr uint16_t kConsoleDeviceInfo = 0x80D3;
    static constexpr uint16_t kAuxDeviceInfo = 0x80C0;

    enum class OpenMode : uint8_t { Read, Create, CreateNew };

    // DOS's case fold of names and command words: ASCII letters only.
    static char Upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }
    static std::string UpperText(const std::string& s);

    // Closes every open file.
    void Reset() { *this = {}; }

    // The first mapped drive becomes the current drive.
    void MapDrive(char letter, const std::filesystem::path& dir);
    void SetCurrentDrive(char letter);
    char CurrentDrive() const { return currentDrive_; }
    void SetCurrentDirectory(char letter, const std::string& dir);
    void SetFreeSpace(char letter, uint64_t bytes);
    uint64_t FreeSpace(char letter) const;
    void SetAttributes(const std::string& dosPath, uint16_t attributes);
    std::filesystem::path HostPath(const std::string& dosPath) const;

    // Returns the handle, or -1.
    int16_t Open(const char* path, OpenMode mode);
    bool IsOpen(int16_t handle) const;
    // On an open handle: count is what the program asked for, wanted what
    // the fault injector lets through; ignored: the sectors met a disk
    // error that the program chose to ignore (a read delivers 0xF6, a write
    // stores them).
    int32_t Transfer(int16_t handle, void* buffer, uint16_t count, uint16_t wanted, bool write, bool ignored,
                     SimErrorLog& errors);
    uint32_t Seek(int16_t handle, int32_t offset, uint8_t from);
    void Close(int16_t handle);
    void CloseAll() { files_.clear(); }
    uint32_t OpenCount() const;
    bool Delete(const char* path);
    bool Rename(const char* from, const char* to, SimErrorLog& errors);
    bool Attributes(const char* path, uint16_t* attributes) const;
    // The files (not directories) of pattern's directory whose 8.3 names
    // match its last part as DOS matches them ('?' any character, '*' the
    // rest of the name or extension, "DOSROM.*" matching DOSROM too), upper
    // case, sorted; false when there is no such directory.
    bool Find(const char* pattern, std::vector<std::string>* names) const;
    // A file's or device's information word; false for a handle that is not open.
    bool DeviceInfo(int16_t handle, uint16_t* info) const;
    bool FreeSpaceOf(uint8_t drive, uint32_t* freeBytes) const;
    bool TrueName(const char* path, char* out) const;

private:
    struct Drive {
        std::filesystem::path root;
        std::vector<std::string> currentDir;  // upper-case components
        uint64_t freeBytes;
    };
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    struct OpenFile {
        std::unique_ptr<std::FILE, FileCloser> file;
        char drive = 0;
        bool writable = false;
        bool written = false;
        uint64_t position = 0;
        // The host file's length as the machine's writes left it (a file is
        // written only through handles that created it; a create that
        // truncates sets it on every handle of the file, and so does each
        // write), so that a write needs no call to ask the host for it.
        uint64_t size = 0;
        std::filesystem::path host;
        uint16_t deviceInfo = 0;  // a character device (bit 7 set) instead of a file
        std::string deviceName;
    };
    // A DOS path taken apart: drive letter and upper-case components.
    struct DosPath {
        char drive = 0;
        std::vector<std::string> components;
    };

    // keepTrailingDots: as TRUENAME reports a name ("DOSROM." stays so);
    // otherwise as DOS opens it (trailing dots and blanks dropped).
    bool ParseDosPath(const char* path, DosPath* out, bool keepTrailingDots = false) const;
    std::filesystem::path Resolve(const DosPath& path, bool createLast) const;
    // The new length of a host file, on every open handle of it.
    void SetOpenSize(const std::filesystem::path& host, uint64_t size);

    std::map<char, Drive> drives_;
    char currentDrive_ = 0;
    std::vector<std::unique_ptr<OpenFile>> files_;          // index = handle
    std::map<std::filesystem::path, uint16_t> attributes_;  // by host path; absent: 0x20
};

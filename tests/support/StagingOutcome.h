// What every staging run in the simulated PC must leave behind, whatever
// its command line, files and faults: shared by the staging fuzz target and
// the fault-injection test (tests/app/FaultInjectionTest.cpp).
//
// The rules:
//  1. The run ends: exit code 0 or 1, or the warm reboot.
//  2. Success (exit code 0 or the reboot) exactly when the flash request
//     was stored; nothing else is ever stored.
//  3. A failure (exit code 1) prints exactly one failure message; a success
//     prints none. "/?" prints the usage text and no failure message.
//  4. No file is left open, no DOS call is made with a bad handle, and
//     nothing is read from a character device (CON, COM1, ...).
//  5. No file of the user is lost or changed, and no temporary file is
//     left. After a failure the drive holds exactly what it held before:
//     the earlier DOSROM byte for byte, or none where there was none. After
//     a success it holds the same, except that DOSROM is complete: a
//     byte-for-byte copy of one of the files that existed before the run, or
//     one of them wrapped as "/ROM:" wraps it. The one exception is a file
//     the output names because DOS would not clean it up ("... kept as
//     NAME", "... stays as NAME": the earlier DOSROM, byte for byte; "The
//     new ... could not be removed": a complete DOSROM stays).
//     Before all of this, the run may put right what an interrupted run
//     left beside DOSROM, and says so in one line ("Recovered from an
//     interrupted run: ..."); the rules then hold against the drive as
//     that line leaves it. Each file the line names as removed was there
//     and was the program's own: empty, holding a Place_Offset record, or
//     ending in a trailer (the older DOSROM only so, beside a DOSROM that
//     ends in one too); the one it names as put back was there, beside no
//     DOSROM, and is DOSROM now.
//  6. After a success the request names a complete DOSROM on the drive.
//  7. That DOSROM is a whole package: it ends in a trailer with its
//     signature, Version 1, Size 32 and a correct CheckSum, whose Offset is
//     the request's image offset, with at least one byte of image between
//     that offset and the trailer.
//
// Files are snapshots of the drive's host directory (name relative to it,
// with '/'), taken before and after the run.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/DosRom.h"
#include "app/FlashRequest.h"
#include "app/PackageLayout.h"
#include "app/sim/SimRunner.h"
#include "platform/sim/SimMachine.h"

namespace staging_outcome {

using Bytes = std::vector<uint8_t>;
using Files = std::map<std::string, Bytes>;

// The texts that mark a failure message of the staging command; each
// failure prints exactly one of them.
inline const std::vector<std::string>& FailureMarkers() {
    static const std::vector<std::string> markers = {
        "This utility is not for this platform!",
        "Cannot get the correct path!",
        "The BIOS file does not support this model!!",
        "The version of BIOS does not support this function!!",
        "Could not find Place_Offset sturct !!",
        "Set Varible Fail !!",
        "Stopped by Ctrl-C or Ctrl-Break",
        "Not enough memory",
        "is too long: the flash request holds at most",
        "is the DOSROM file itself",
        "is too large: with its header and trailer DOSROM would pass",
        "Not enough disk space for",
        "Cannot create ",
        "is read-only: clear its read-only attribute",
        "Cannot put the new DOSROM in place",
        "Cannot read all of ",
        "Cannot write all of ",
        "does not read back as written",
        "The processor runs in virtual 8086 mode",
        " cannot be read!",
        "is not a whole update package",
        "The trailer of ",
        "holds no firmware image!",
        "is empty!",
        "Too many arguments",
        "The command line is too long",
        "is not where its image follows the program and its marker!",
        "The marker in front of the image of ",
        "ends in a package trailer: ",
        "begins with an MZ header: it is a DOS program",
        ": a firmware image has at least ",
        "Unknown option ",
        "name two different ROM files",
    };
    return markers;
}

inline size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

inline size_t FailureMessageCount(const std::string& out) {
    size_t n = 0;
    for (const std::string& m : FailureMarkers()) n += CountOf(out, m);
    return n;
}

// True when text holds a failure marker: an argument like that would show
// up in the echoed package path and read as a second message.
inline bool HoldsFailureMarker(const std::string& text) { return FailureMessageCount(text) != 0; }

inline Files Snapshot(const std::filesystem::path& root) {
    Files files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[std::filesystem::relative(entry.path(), root).generic_string()] =
            Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return files;
}

inline std::string Folded(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return text;
}

inline bool IsDosRomName(const std::string& relative) {
    return Folded(std::filesystem::path(relative).filename().string()) == kDosRomName;
}

// The files the output says DOS would not clean up, as snapshot names
// (folded): the DOS path after "kept as " or "stays as ", up to a blank, a
// line end or "!", without a closing ".".
inline std::vector<std::string> NamedAsLeft(const std::string& shown, const SimMachine& m) {
    std::vector<std::string> names;
    const std::filesystem::path root = m.HostPath("C:\\");
    for (const char* lead : {"kept as ", "stays as "}) {
        for (size_t at = shown.find(lead); at != std::string::npos; at = shown.find(lead, at + 1)) {
            size_t from = at + std::strlen(lead);
            size_t to = shown.find_first_of(" \r\n!", from);
            std::string dos = shown.substr(from, to == std::string::npos ? std::string::npos : to - from);
            if (!dos.empty() && dos.back() == '.') dos.pop_back();
            const std::filesystem::path host = m.HostPath(dos);
            if (!host.empty() && !root.empty())
                names.push_back(Folded(std::filesystem::relative(host, root).generic_string()));
        }
    }
    return names;
}

inline bool EndsInTrailer(const Bytes& bytes) {
    if (bytes.size() < sizeof(PackageTrailer)) return false;
    PackageTrailer trailer;
    std::memcpy(&trailer, bytes.data() + bytes.size() - sizeof trailer, sizeof trailer);
    return std::memcmp(trailer.Signature, kPackageTrailerSignature, sizeof trailer.Signature) == 0 &&
           trailer.Version == 1 && trailer.Size == 32 && trailer.CheckSum == PackageTrailerChecksum(trailer);
}

// Holds "$OFFSET$" with a whole record's 24 bytes from there.
inline bool HoldsPlaceOffset(const Bytes& bytes) {
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find(kPlaceOffsetSignature);
    return at != std::string::npos && at + sizeof(Place_Offset) <= bytes.size();
}

// The drive as the recovery line in shown says it left before, with a line
// in v for every file it names that it could not rightly have touched.
inline Files Recovered(const std::string& shown, const SimMachine& m, const Files& before,
                       std::vector<std::string>* v) {
    Files files = before;
    const std::string lead = "Recovered from an interrupted run:";
    const size_t start = shown.find(lead);
    if (start == std::string::npos) return files;
    // It ends at its line end, or on the screen at the blank after its ".".
    const size_t end = std::min(shown.find_first_of("\r\n", start), shown.find(". ", start));
    const std::string line = shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::filesystem::path root = m.HostPath("C:\\");
    // The snapshot name of the DOS path that follows lead in line, or "".
    auto nameAfter = [&](const std::string& clauseLead, size_t from, size_t* next) -> std::string {
        const size_t at = line.find(clauseLead, from);
        if (at == std::string::npos) return "";
        const size_t first = at + clauseLead.size();
        const size_t last = line.find_first_of(" ,", first);
        std::string dos = line.substr(first, last == std::string::npos ? std::string::npos : last - first);
        if (!dos.empty() && dos.back() == '.') dos.pop_back();
        *next = first;
        const std::filesystem::path host = m.HostPath(dos);
        if (host.empty() || root.empty()) return "";
        const std::string relative = Folded(std::filesystem::relative(host, root).generic_string());
        for (const auto& [name, bytes] : files)
            if (Folded(name) == relative) return name;
        v->push_back("the recovery names a file that was not there: " + dos);
        return "";
    };
    size_t next = 0;
    const std::string back = nameAfter("the earlier DOSROM put back from ", 0, &next);
    if (!back.empty()) {
        const std::string dosRom = (std::filesystem::path(back).parent_path() / kDosRomName).generic_string();
        for (const auto& [name, bytes] : files)
            if (Folded(name) == Folded(dosRom)) v->push_back("the recovery put back an earlier DOSROM beside " + name);
        files[dosRom] = files[back];
        files.erase(back);
    }
    for (size_t from = 0;;) {
        const std::string gone = nameAfter("the new copy ", from, &from);
        if (gone.empty()) break;
        const Bytes& bytes = files[gone];
        if (!bytes.empty() && !HoldsPlaceOffset(bytes) && !EndsInTrailer(bytes))
            v->push_back("the recovery removed a file that is not the program's own: " + gone);
        files.erase(gone);
    }
    for (size_t from = 0;;) {
        const std::string gone = nameAfter("the older DOSROM ", from, &from);
        if (gone.empty()) break;
        const std::string dosRom = (std::filesystem::path(gone).parent_path() / kDosRomName).generic_string();
        bool besideStaged = false;
        for (const auto& [name, bytes] : files)
            besideStaged = besideStaged || (Folded(name) == Folded(dosRom) && EndsInTrailer(bytes));
        if (!EndsInTrailer(files[gone]) || !besideStaged)
            v->push_back("the recovery removed an earlier DOSROM it could not judge: " + gone);
        files.erase(gone);
    }
    return files;
}

// What a "/ROM:" DOSROM holds for a file: the program's own record with
// Offset 24, the file, the trailer with Offset 24.
inline Bytes Wrapped(const Bytes& file) {
    Place_Offset header = OwnPlaceOffset();
    header.Offset = kRomFileImageOffset;
    PackageTrailer trailer = TrailerTemplate();
    trailer.Offset = kRomFileImageOffset;
    trailer.CheckSum = PackageTrailerChecksum(trailer);
    Bytes out(sizeof header + file.size() + sizeof trailer);
    std::memcpy(out.data(), &header, sizeof header);
    std::copy(file.begin(), file.end(), out.begin() + sizeof header);
    std::memcpy(out.data() + sizeof header + file.size(), &trailer, sizeof trailer);
    return out;
}

// Rule 7, for the DOSROM a request names with this image offset.
inline bool WholePackage(const Bytes& rom, uint32_t imageOffset) {
    if (rom.size() < sizeof(PackageTrailer)) return false;
    PackageTrailer trailer;
    std::memcpy(&trailer, rom.data() + rom.size() - sizeof trailer, sizeof trailer);
    return std::memcmp(trailer.Signature, kPackageTrailerSignature, sizeof trailer.Signature) == 0 &&
           trailer.Version == 1 && trailer.Size == 32 && trailer.CheckSum == PackageTrailerChecksum(trailer) &&
           trailer.Offset == imageOffset && imageOffset < rom.size() - sizeof trailer;
}

inline bool Complete(const Bytes& rom, const Files& before) {
    for (const auto& [name, bytes] : before)
        if (rom == bytes || rom == Wrapped(bytes)) return true;
    return false;
}

// What the user saw: with standard output redirected, the file (printed
// text, and the copy of streamed text); otherwise the screen, where both
// kinds end up, its rows joined so that a message wrapped at column 80
// still reads whole.
inline std::string Shown(const SimRunResult& r, const SimMachine& m) {
    if (m.StdoutRedirected()) return r.stdoutText;
    std::string screen;
    for (uint8_t row = 0; row < 25; ++row) screen += m.ScreenRowText(row);
    return screen;
}

// The rules above; empty when all hold, otherwise one line per broken rule.
inline std::vector<std::string> Violations(const SimRunResult& r, const SimMachine& m, const Files& untouched,
                                           const Files& after, bool usageAsked) {
    std::vector<std::string> v;
    const std::string shown = Shown(r, m);
    const Files before = Recovered(shown, m, untouched, &v);
    const bool success = r.rebooted || r.exitCode == 0;
    if (!r.rebooted && r.exitCode != 0 && r.exitCode != 1)
        v.push_back("exit code " + std::to_string(r.exitCode) + ", not 0 or 1");
    const SimVariable* stored = m.FindVariable(kFlashVariableName);
    if (success != (stored != nullptr))
        v.push_back(success ? "success without a stored request" : "a request stored by a failed run");
    if (m.Variables().size() > 1) v.push_back("more than one variable stored");

    const size_t failures = FailureMessageCount(shown);
    const bool usage = shown.find("Usage: SetZRU") != std::string::npos;
    if (success && failures != 0) v.push_back("a failure message in a successful run");
    if (!success && usageAsked && !(usage && failures == 0)) v.push_back("\"/?\" without just the usage text");
    if (!success && !usageAsked && failures != 1)
        v.push_back("a failure with " + std::to_string(failures) + " failure messages, not one");

    if (m.OpenFileCount() != 0) v.push_back(std::to_string(m.OpenFileCount()) + " files left open");
    if (m.HasError(SimErrorKind::BadHandle)) v.push_back("a DOS call with a bad handle");
    if (m.HasError(SimErrorKind::DeviceRead)) v.push_back("a read from a character device");

    // Rule 5.
    const std::vector<std::string> namedAsLeft = NamedAsLeft(shown, m);
    const bool newDosRomLeft = !success && shown.find("could not be removed") != std::string::npos;
    auto named = [&](const std::string& name) {
        for (const std::string& n : namedAsLeft)
            if (n == Folded(name)) return true;
        return false;
    };
    auto anEarlierDosRom = [&](const Bytes& bytes) {
        for (const auto& [name, old] : before)
            if (IsDosRomName(name) && old == bytes) return true;
        return false;
    };
    for (const auto& [name, bytes] : before) {
        auto now = after.find(name);
        if (now == after.end()) {
            bool keptAside = false;
            for (const auto& [other, kept] : after) keptAside = keptAside || (named(other) && kept == bytes);
            if (!(IsDosRomName(name) && keptAside)) v.push_back("a file that was there is gone: " + name);
        } else if (now->second != bytes) {
            if (!IsDosRomName(name))
                v.push_back("a file that was there was changed: " + name);
            else if (!success && !newDosRomLeft)
                v.push_back("the earlier DOSROM was changed by a failed run: " + name);
        }
    }
    for (const auto& [name, bytes] : after) {
        auto old = before.find(name);
        if (old != before.end() && old->second == bytes) continue;  // untouched
        if (IsDosRomName(name)) {
            if (!Complete(bytes, before))
                v.push_back("an incomplete DOSROM left behind: " + name + " (" + std::to_string(bytes.size()) +
                            " bytes)");
            else if (!success && !newDosRomLeft)
                v.push_back("a DOSROM written by a failed run: " + name);
        } else if (old == before.end()) {
            // Left behind only as the run said: an earlier DOSROM kept
            // aside, or a new copy DOS would not remove.
            if (!(named(name) && (anEarlierDosRom(bytes) || newDosRomLeft)))
                v.push_back("a file the run left behind: " + name);
        }
    }

    if (stored) {
        const Bytes& req = stored->data;
        if (req.size() < kRequestHeaderSize) {
            v.push_back("a stored request shorter than its header");
        } else {
            std::string path;
            for (size_t i = kRequestHeaderSize; i + 1 < req.size(); i += 2) path.push_back((char)req[i]);
            std::filesystem::path host = m.HostPath("C:" + path);
            Bytes rom;
            if (!host.empty() && std::filesystem::is_regular_file(host)) {
                std::ifstream in(host, std::ios::binary);
                rom = Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            }
            if (host.empty() || !std::filesystem::exists(host) || !Complete(rom, before))
                v.push_back("the stored request names no complete DOSROM: " + path);
            else if (!WholePackage(rom, LoadLe32(req.data() + kRequestImageOffsetAt)))
                v.push_back("the stored request names a DOSROM that is not a whole package: " + path);
        }
    }
    return v;
}

}  // namespace staging_outcome

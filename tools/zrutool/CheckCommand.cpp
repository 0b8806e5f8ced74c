// zrutool check: does this package fit that board? The board's running
// record is found in its BIOS area as the program finds it, and each
// package gets the program's verdict from the core's own check: fits,
// another model, or too old. The board comes from a 64-byte record, a dump
// of 0xE0000-0xFFFFF, a firmware image (its last 128 KiB are that area), or
// this machine's physical memory through /dev/mem.
//
// Exit code: 0 when a package fits (with several, when at least one does),
// 1 when none does, or when the board has no valid record or a package is
// damaged, 2 when a file cannot be read.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/zrutool/Commands.h"
#include "tools/zrutool/BoardCheck.h"
#include "tools/common/FileIo.h"
#include "tools/common/Inspect.h"
#include "tools/common/InspectParts.h"
#include "tools/common/InspectReport.h"
#include "tools/common/JsonOutput.h"

namespace zru {

namespace {

// Also stands as the board's file name in the JSON output. PrintText spells the path out in its
// own literal, which has to follow a change made here.
constexpr const char* kPhysicalMemory = "/dev/mem";

// Filled in by the option parser and read by RunCheck. An empty string in record, biosArea or
// image means that the option was not given.
struct CheckOptions {
    std::vector<std::string> packages;
    std::string record, biosArea, image;
    bool thisMachine = false;
    bool json = false;
};

// The BIOS area of the board the options name, and what to call it.
struct Board {
    std::string source;  // "record", "bios-area", "image", "this-machine"
    std::string file;
    // Holds exactly kBiosAreaSize bytes whichever source it came from, which is what
    // FindRunningFirmware expects.
    Bytes area;
};

// Returns the full 128 KiB or throws; a partly read area is not handed on, since a record could
// lie in the missing part.
Bytes ReadPhysicalBiosArea() {
    const int fd = open(kPhysicalMemory, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because building the message may itself change errno.
        const int error = errno;
        std::string why = std::string("cannot open ") + kPhysicalMemory + ": " + std::strerror(error);
        if (error == EACCES || error == EPERM)
            why += "; --this-machine reads physical memory and needs root (run it with sudo)";
        else if (error == ENOENT)
            why += "; this system has no physical memory device (a container?)";
        throw ToolError(why + ", or give the board's dump with --bios-area", kExitUnusable);
    }
    Bytes area(kBiosAreaSize);
    size_t got = 0;
    while (got < area.size()) {
        // A read may return less than was asked for, so both the offset and the remaining length
        // follow got: after a first 0x1000 bytes the next call asks for 0x1F000 from 0xE1000.
        const ssize_t n = pread(fd, area.data() + got, area.size() - got, (off_t)(kBiosAreaBase + got));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the end of the device and has to stop the loop too, as got would no longer
        // grow. error is then 0, which selects the words "it ends there"; otherwise errno is kept
        // before close can change it.
        if (n <= 0) {
            const int error = n < 0 ? errno : 0;
            close(fd);
            throw ToolError(Format("cannot read %s at 0x%05zX: %s", kPhysicalMemory, kBiosAreaBase + got,
                                   error ? std::strerror(error) : "it ends there") +
                                "; the kernel may refuse this range (CONFIG_STRICT_DEVMEM, lockdown)",
                            kExitUnusable);
        }
        got += (size_t)n;
    }
    close(fd);
    return area;
}

Board ReadBoard(const CheckOptions& o) {
    // Each term counts as 0 or 1, so the sum is the number of sources named; both none and two or
    // more are refused before a file is opened.
    const int given = !o.record.empty() + !o.biosArea.empty() + !o.image.empty() + o.thisMachine;
    if (given != 1)
        throw ToolError("name the board with exactly one of --record, --bios-area, --image and --this-machine",
                        kExitUnusable);
    if (!o.record.empty()) {
        const Bytes record = InputFile(o.record, "record", kMaxRecordFile).Copy();
        // Length and signature are tested, the checksum is not. A record with a bad sum gets
        // through here, and the search then finds no valid record in the area, so sound packages
        // end as not-this-platform.
        if (record.size() != kRecordSize || !HasAt(record, 0, kBiosIdSignature))
            throw ToolError(o.record + " is not a 64-byte identification record");
        return {"record", o.record, BiosAreaOfRecord(record)};
    }
    if (!o.biosArea.empty()) {
        const Bytes area = InputFile(o.biosArea, "BIOS area dump", kBiosAreaSize).Copy();
        // A dump must have the exact length because its offsets are taken as addresses from
        // 0xE0000 up; a shorter one could not be placed without guessing where it starts.
        if (area.size() != kBiosAreaSize)
            throw ToolError(o.biosArea + ": " + std::to_string(area.size()) +
                            " bytes; a dump of 0xE0000-0xFFFFF has 131072");
        return {"bios-area", o.biosArea, area};
    }
    if (!o.image.empty()) {
        const InputFile image(o.image, "image");
        // The area is a fresh copy of the image's tail, so it does not depend on the InputFile,
        // which goes away on return.
        return {"image", o.image, BiosAreaOfImage(image.View())};
    }
    return {"this-machine", kPhysicalMemory, ReadPhysicalBiosArea()};
}

// One package's outcome, made by CheckOne and read by both printers and RunCheck. The verdict
// decides; the other fields explain it.
struct PackageFinding {
    std::string file;
    std::string verdict;  // VerdictName, or "damaged", "not-this-platform"
    std::string message;  // the program's message for a refusal
    std::string modelName, versionText;
    // Can be filled even when the verdict is fits, because inspect's findings are shown but do not
    // change the verdict.
    std::vector<std::string> problems;
};

// Tests in a fixed order, and the first failure decides: is the package whole, does the board have
// a record, do model and version suit. A damaged package is therefore called damaged even when the
// board has no valid record.
PackageFinding CheckOne(const std::string& path, const std::optional<RunningFirmware>& board) {
    PackageFinding f;
    f.file = path;
    const InputFile file(path, "package", kMaxFileSize, true);
    const ByteView package = file.View();
    const PackageIdentity id = IdentifyPackage(package);
    f.modelName = id.modelName;
    f.versionText = id.versionText;
    const InspectVerdict inspected = InspectBytes(package, std::filesystem::path(path).filename().string());
    // The program refuses a package that is not whole before its check, by
    // its own soundness check; inspect's findings are shown beside the
    // verdict.
    f.problems = inspected.problems;
    const PackageSoundness sound = CheckPackageSoundness(path, package.size());
    // Either test alone is enough to refuse: inspect must recognise an update package, and the
    // program's own check must find it sound.
    if (inspected.kind != "update-package" || sound.result != PackageSound) {
        // Put in front of inspect's own findings so that the reason for the verdict is read first.
        if (inspected.kind != "update-package")
            f.problems.insert(f.problems.begin(), "not an update package (inspect: " + inspected.kind + ")");
        f.verdict = "damaged";
        // Empty when the soundness check passed and the kind alone was wrong; the reason then
        // stands in problems.
        f.message = sound.text;
        return f;
    }
    // Has to stay ahead of CheckPackageFor, which takes *board, and keeps the two verdicts that
    // need a board from arising without one.
    if (!board) {
        f.verdict = "not-this-platform";
        f.message = kNotThisPlatformMessage;
        return f;
    }
    const PackageCheckResult result = CheckPackageFor(package, *board);
    f.verdict = VerdictName(result);
    f.message = VerdictMessage(result);
    return f;
}

// For the text output; the JSON keeps an empty string as it is.
std::string Shown(const std::string& text) { return text.empty() ? "(none)" : text; }

// Reads board without testing it in the another-model and too-old branches. That holds because
// CheckOne gives these verdicts after its own test for a missing board; a new caller must keep to
// the same pairing. A verdict not named here is worded as damaged.
std::string VerdictText(const PackageFinding& f, const std::optional<RunningFirmware>& board) {
    if (f.verdict == "fits") return "fits: the program stages it";
    if (f.verdict == "another-model")
        return "another model: the package is for " + Shown(f.modelName) + ", the board is " + board->modelName +
               "; the program refuses it: \"" + f.message + "\"";
    if (f.verdict == "too-old")
        return "too old: " + f.versionText + " is below the board's minimum " + board->MinimumText() +
               "; the program refuses it: \"" + f.message + "\"";
    if (f.verdict == "not-this-platform")
        return "the board has no valid identification record; the program refuses every package: \"" + f.message +
               "\"";
    return "damaged: the program does not stage it" + (f.message.empty() ? std::string() : ": " + f.message);
}

void PrintText(const Board& b, const std::optional<RunningFirmware>& board, const std::vector<PackageFinding>& all) {
    const std::string from = b.source == "this-machine" ? "this machine (/dev/mem)" : b.file;
    if (board)
        std::printf("board:    %s, firmware %s of %s, accepts updates from %s (record at 0x%05X, %s)\n",
                    board->modelName.c_str(), board->versionText.c_str(), board->dateText.c_str(),
                    board->MinimumText().c_str(), board->address, from.c_str());
    else
        std::printf("board:    no valid identification record in 0xE0000-0xFFFFF (%s)\n", from.c_str());
    for (const PackageFinding& f : all) {
        std::printf("package:  %s: model %s, version %s\n", f.file.c_str(), Shown(f.modelName).c_str(),
                    Shown(f.versionText).c_str());
        for (const std::string& p : f.problems) std::printf("PROBLEM   %s\n", p.c_str());
        std::printf("verdict:  %s\n", VerdictText(f, board).c_str());
    }
    // With a single package the verdict line already says it all, so the summary is left out. With
    // A.EXE and C.EXE fitting out of three, it reads "A.EXE, C.EXE".
    if (all.size() > 1) {
        std::string fit;
        for (const PackageFinding& f : all)
            if (f.verdict == "fits") fit += (fit.empty() ? "" : ", ") + f.file;
        std::printf("fit:      %s\n", fit.empty() ? "none of them" : fit.c_str());
    }
}

void PrintJson(const Board& b, const std::optional<RunningFirmware>& board, const std::vector<PackageFinding>& all) {
    Json j = JsonDocument();
    Json jb;
    jb["source"] = b.source;
    jb["file"] = b.file;
    jb["found"] = board.has_value();
    // Without a valid record these keys are absent, not null, so a reader of the JSON should look
    // at "found" first.
    if (board) {
        // Written as a number, not as hex text: a record given with --record and found at 0xF5000
        // appears as 1003520.
        jb["address"] = board->address;
        jb["modelName"] = board->modelName;
        jb["modelNameNoDots"] = board->modelNameNoDots;
        jb["versionText"] = board->versionText;
        jb["dateText"] = board->dateText;
        jb["curBIOSMinMajor"] = board->minMajor;
        jb["curBIOSMinMinor"] = board->minMinor;
        jb["hex"] = Hex(board->record.data(), board->record.size(), "");
    }
    j["board"] = jb;
    Json packages = Json::array();
    // Made an array from the start so that it prints as [] when nothing fits; a default Json value
    // would print as null. Unlike the text summary, it is written for a single package too.
    Json fit = Json::array();
    for (const PackageFinding& f : all) {
        Json p;
        p["file"] = f.file;
        p["modelName"] = f.modelName;
        p["versionText"] = f.versionText;
        p["verdict"] = f.verdict;
        p["message"] = f.message;
        p["problems"] = f.problems;
        packages.push_back(p);
        if (f.verdict == "fits") fit.push_back(f.file);
    }
    j["packages"] = packages;
    j["fit"] = fit;
    std::printf("%s\n", JsonText(j).c_str());
}

// Reads the board before any package and prints after the last one is checked, so an exception on
// the way ends the command without a partial report.
int RunCheck(const CheckOptions& o) {
    const Board b = ReadBoard(o);
    // Done once for all packages. The result holds its own copies, so it outlasts the machine
    // resets that CheckPackageSoundness makes for each package.
    const std::optional<RunningFirmware> board = FindRunningFirmware(b.area);
    std::vector<PackageFinding> all;
    for (const std::string& path : o.packages) all.push_back(CheckOne(path, board));
    if (o.json)
        PrintJson(b, board, all);
    else
        PrintText(b, board, all);
    // One package that fits is enough for 0, even if the others are damaged or refused.
    for (const PackageFinding& f : all)
        if (f.verdict == "fits") return 0;
    return kExitRefused;
}

}  // namespace

void AddCheckCommand(CLI::App& app, int& exitCode) {
    // Shared with the callback, which runs during parsing after this function has returned; a
    // plain local would be gone by then, and the options below write into it as well.
    auto o = std::make_shared<CheckOptions>();
    CLI::App* sub = app.add_subcommand(
        "check",
        "Give the program's verdict on packages for a board: its running record is found in\n"
        "0xE0000-0xFFFFF as the program finds it (the first \"$CN1368$\" whose 64 bytes sum to zero),\n"
        "and each package is checked by the program's own check: fits, another model, or too old.\n"
        "The board is one of: a 64-byte record (placed at 0xF5000), a 128 KiB dump of\n"
        "0xE0000-0xFFFFF, a firmware image (its last 128 KiB end at 0xFFFFF), or this machine.\n"
        "Exit code 0 when a package fits (of several: at least one), 1 when none does.\n"
        "Example: zrutool check SETZRU.EXE --bios-area BIOSAREA.BIN");
    sub->add_option("packages", o->packages, "update packages to check")->required();
    sub->add_option("--record", o->record, "the board's 64-byte identification record (- for standard input)");
    sub->add_option("--bios-area", o->biosArea, "a dump of the board's 0xE0000-0xFFFFF, 131072 bytes");
    sub->add_option("--image", o->image, "the board's current firmware image");
    sub->add_flag("--this-machine", o->thisMachine,
                  "read this machine's 0xE0000-0xFFFFF through /dev/mem (Linux, needs root)");
    sub->add_flag("--json", o->json, "print one JSON object instead of text");
    // exitCode is held by reference and must outlive the parse. When RunCheck throws, the
    // assignment does not happen and exitCode keeps its earlier value.
    sub->callback([o, &exitCode] { exitCode = RunCheck(*o); });
}

}  // namespace zru

// setzru-sim: runs the staging program, built for the host, against the
// simulated PC: a dry run of an update package against a board.
//
//   setzru-sim [options] [--] [arguments]
//
// The board: DOS drives mapped to host directories (C: is the current
// directory unless --drive says otherwise), the identification record in the
// BIOS area, ACPI tables that name the SMI command port, an SMM variable
// service whose answers can be set, a colour adapter, keys for "pause".
// Standard output carries what the program prints, with the host's line
// ends unless --dos-bytes asks for DOS's bytes; the tool's own remarks go to
// standard error. Exit code: the program's, 0 after a warm
// reboot, 2 when the run could not be set up.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/sim/SimFirmware.h"
#include "app/sim/SimRunner.h"
#include "platform/sim/SimMachine.h"
#include "tools/common/Conventions.h"
#include "tools/common/FileIo.h"
#include "tools/common/Inspect.h"
#include "tools/common/JsonOutput.h"
#include "tools/common/Layouts.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;

struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr uint32_t kBiosAreaBase = 0xE0000;
constexpr uint32_t kBiosAreaSize = 0x20000;
// Where --record puts the identification record, and the room up to 1 MiB.
constexpr uint32_t kRecordAddress = 0xF5000;
constexpr uint32_t kRecordRoom = 0x100000 - kRecordAddress;
// Where the ACPI tables go unless that spot is taken.
constexpr uint32_t kAcpiBase = 0xF0000;
constexpr uint32_t kAcpiSpan = 0x200;

struct Options {
    std::vector<std::string> drives;
    std::string program = "C:\\SETZRU.EXE";
    std::string record;
    std::string biosArea;
    bool noAcpi = false;
    uint16_t smiPort = 0xB2;
    std::vector<uint32_t> smiStatus;
    bool noSmm = false;
    bool noColour = false;
    std::string keys;
    std::string varsDir;
    std::string report;
    bool dosBytes = false;
    std::vector<std::string> arguments;
};

// The program's output with the host's line ends: DOS ends a line with
// CR LF, and the program's own "\n\r" puts a CR after some (the banner, the
// success line); both CRs go, so that each line ends in LF alone. A CR in
// the middle of a line stays.
std::string HostLineEnds(const std::string& dos) {
    std::string text;
    text.reserve(dos.size());
    for (size_t i = 0; i < dos.size(); ++i) {
        const bool endsLine = i + 1 < dos.size() && dos[i + 1] == '\n';
        const bool followsLineEnd = i > 0 && dos[i - 1] == '\n';
        if (dos[i] == '\r' && (endsLine || followsLineEnd)) continue;
        text += dos[i];
    }
    return text;
}

void Remark(const std::string& text) { std::fprintf(stderr, "setzru-sim: %s\n", text.c_str()); }

std::string HexText(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

void MapDrives(SimMachine& m, const Options& o) {
    std::map<char, fs::path> drives;
    for (const std::string& drive : o.drives) {
        if (drive.size() < 3 || drive[1] != '=' || !std::isalpha((unsigned char)drive[0]))
            throw SetupError("--drive " + drive + ": expected a letter, '=' and a directory, e.g. C=/tmp/board");
        char letter = (char)std::toupper((unsigned char)drive[0]);
        fs::path dir = fs::absolute(drive.substr(2));
        if (!fs::is_directory(dir)) throw SetupError("--drive " + drive + ": " + dir.string() + " is not a directory");
        if (drives.count(letter))
            throw SetupError("--drive " + drive + ": drive " + std::string(1, letter) + ": is already " +
                             drives[letter].string() + "; give each drive once");
        drives[letter] = dir;
    }
    if (!drives.count('C')) drives['C'] = fs::current_path();
    for (const auto& [letter, dir] : drives) m.MapDrive(letter, dir);
}

char ProgramDrive(const SimMachine& m, const Options& o) {
    const std::string& p = o.program;
    if (p.size() < 2 || p[1] != ':' || !std::isalpha((unsigned char)p[0]))
        throw SetupError("--program " + p + ": give a full DOS path with its drive, e.g. C:\\TOOLS\\SETZRU.EXE");
    if (p.find('/') != std::string::npos) {
        std::string dos = p;
        for (char& c : dos)
            if (c == '/') c = '\\';
        throw SetupError("--program " + p + ": DOS gives a program its path with \\, never /: " + dos);
    }
    char letter = (char)std::toupper((unsigned char)p[0]);
    fs::path host = m.HostPath(p);
    if (host.empty()) throw SetupError("--program " + p + ": drive " + std::string(1, letter) + ": is not mapped");
    if (!fs::is_regular_file(host))
        Remark("note: " + p + " (" + host.string() + ") does not exist; the program will not find its package");
    return letter;
}

// The problems of the trailer that ends the program's file, when the run
// stages that file (no "/ROM:" argument): a package whose trailer is
// damaged must not be staged, whatever the program does with it.
std::vector<std::string> PackageTrailerProblems(const SimMachine& m, const Options& o) {
    for (const std::string& a : o.arguments)
        if (a.size() >= 5 && (a[0] == '/') && std::toupper((unsigned char)a[1]) == 'R' &&
            std::toupper((unsigned char)a[2]) == 'O' && std::toupper((unsigned char)a[3]) == 'M' && a[4] == ':')
            return {};
    fs::path host = m.HostPath(o.program);
    std::error_code ec;
    if (host.empty() || !fs::is_regular_file(host, ec)) return {};
    try {
        zru::InputFile package(host, "program");
        return zru::TrailerProblems(package.View(), host.filename().string());
    } catch (const zru::ToolError&) {
        return {};  // the program meets the same failure and says so
    }
}

// The BIOS area: a dump, or the record on an otherwise empty bus; then the
// ACPI tables in a spot that holds no record.
void SetUpFirmware(SimMachine& m, const Options& o) {
    Bytes area;
    if (!o.biosArea.empty()) {
        area = zru::InputFile(o.biosArea, "BIOS area dump", kBiosAreaSize).Copy();
        if (area.size() != kBiosAreaSize)
            throw SetupError("--bios-area " + o.biosArea + ": " + std::to_string(area.size()) +
                             " bytes; a dump of 0xE0000-0xFFFFF has 131072");
        m.LoadBlob(kBiosAreaBase, area);
    }
    if (!o.record.empty()) {
        Bytes record = zru::InputFile(o.record, "record", kRecordRoom).Copy();
        if (record.empty()) throw SetupError("--record " + o.record + " is empty");
        if (record.size() != 64) Remark("note: --record " + o.record + " is not 64 bytes; placed as it is");
        m.LoadBlob(kRecordAddress, record);
    }
    if (o.noAcpi) return;

    if (!area.empty()) {
        for (size_t at = 0; at + 8 <= area.size(); at += 16)
            if (std::memcmp(&area[at], "RSD PTR ", 8) == 0) {
                Remark("the BIOS area dump has its own ACPI tables (RSDP at " +
                       HexText(kBiosAreaBase + (uint32_t)at, 5) + "); none planted");
                return;
            }
    }
    // The first 4 KiB-aligned spot from 0xF0000 whose span holds no "$" of
    // a record.
    auto taken = [&](uint32_t base) {
        for (uint32_t a = base; a < base + kAcpiSpan; ++a)
            if (m.Peek8(a) == '$') return true;
        return false;
    };
    uint32_t base = kAcpiBase;
    while (base + kAcpiSpan <= 0x100000 && taken(base)) base += 0x1000;
    if (base + kAcpiSpan > 0x100000) throw SetupError("no room for the ACPI tables in 0xF0000-0xFFFFF");
    SimAcpiOptions acpi;
    acpi.base = base;
    acpi.smiCommand = o.smiPort;
    PlantAcpiTables(m, acpi);
}

// The files the run writes, checked before it starts: an output that is
// not a regular file or that names an input is refused then, not after the
// run (zru::OutputFile), and the variables' directory must be a directory.
struct Outputs {
    std::optional<zru::OutputFile> report;
    std::vector<zru::NamedInput> inputs;
};

Outputs CheckOutputs(const SimMachine& m, const Options& o) {
    Outputs out;
    if (!o.record.empty()) out.inputs.push_back({"record", o.record});
    if (!o.biosArea.empty()) out.inputs.push_back({"BIOS area dump", o.biosArea});
    fs::path program = m.HostPath(o.program);
    if (!program.empty()) out.inputs.push_back({"program", program});
    // Standard output carries the program's own output.
    if (zru::IsStandardStream(o.report))
        throw SetupError("--report -: standard output carries the program's output; name a file for the report");
    if (zru::IsStandardStream(o.varsDir)) throw SetupError("--vars -: the variables go to a directory; name one");
    if (!o.report.empty()) out.report.emplace(o.report, out.inputs);
    std::error_code ec;
    if (!o.varsDir.empty() && fs::exists(fs::symlink_status(o.varsDir, ec)) && !fs::is_directory(o.varsDir, ec))
        throw SetupError("--vars " + o.varsDir + " is not a directory");
    return out;
}

// Each stored variable as DIR/NAME-GUID. False after a remark when one
// could not be written.
bool WriteVariables(const SimMachine& m, const std::string& dir, const std::vector<zru::NamedInput>& inputs) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        Remark("cannot create --vars directory " + dir + ": " + ec.message());
        return false;
    }
    bool ok = true;
    for (const SimVariable& v : m.Variables()) {
        fs::path file = fs::path(dir) / (v.nameAscii + "-" + zru::GuidText(v.guid.data()));
        Bytes bytes(4 + v.data.size());
        for (int i = 0; i < 4; ++i) bytes[i] = (uint8_t)(v.attributes >> (8 * i));
        std::copy(v.data.begin(), v.data.end(), bytes.begin() + 4);
        try {
            zru::OutputFile(file, inputs).Write({bytes});
        } catch (const zru::ToolError& e) {
            Remark(e.what());
            ok = false;
        }
    }
    return ok;
}

Json ReportJson(const SimMachine& m, const Options& o, const SimRunResult& r,
                const std::vector<std::string>& trailerProblems) {
    Json j = zru::JsonDocument();
    j["program"] = o.program;
    j["arguments"] = o.arguments;
    j["exitCode"] = r.rebooted ? Json(nullptr) : Json(r.exitCode);
    j["reboot"] = r.rebooted;
    j["fastReset"] = r.fastReset;
    j["stdout"] = r.stdoutText;
    Json smis = Json::array();
    for (const SimSmiCall& c : m.SmiCalls()) {
        Json s;
        s["port"] = c.dx;
        s["onSmiPort"] = c.onSmiPort;
        s["commandWord"] = HexText(c.ax, 4);
        s["blockCommand"] = HexText(c.commandWord, 8);
        s["answered"] = c.answered;
        s["status"] = HexText(c.status, 8);
        s["errorCode"] = HexText((c.status >> 8) & 0xFF, 2);
        s["ebx"] = HexText(c.ebx, 8);
        s["esi"] = HexText(c.esi, 8);
        smis.push_back(s);
    }
    j["smis"] = smis;
    Json vars = Json::array();
    for (const SimVariable& v : m.Variables()) {
        Json x;
        x["name"] = v.nameAscii;
        x["guid"] = zru::GuidText(v.guid.data());
        x["attributes"] = v.attributes;
        x["size"] = v.data.size();
        x["data"] = zru::Hex(v.data.data(), v.data.size(), "");
        vars.push_back(x);
    }
    j["variables"] = vars;
    j["warmBootFlag"] = HexText(r.warmBootFlag, 4);
    j["pause"] = r.pauseRan;
    Json errors = Json::array();
    for (const SimError& e : m.Errors()) errors.push_back(e.text);
    j["machineErrors"] = errors;
    j["packageTrailerProblems"] = trailerProblems;
    return j;
}

int RunSimulation(const Options& o) {
    SimMachine& m = SimMachine::Get();
    m.Reset();
    MapDrives(m, o);
    char drive = ProgramDrive(m, o);
    m.SetCurrentDrive(drive);
    SetUpFirmware(m, o);
    m.SetSmiPort(o.smiPort);
    m.SetSmmPresent(!o.noSmm);
    for (uint32_t status : o.smiStatus) {
        // An error code (bits 8-15 of the status) or a whole status word.
        if (status <= 0xFF)
            m.QueueSmiError((uint8_t)status);
        else
            m.QueueSmiStatus(status);
    }
    m.SetColourAdapter(!o.noColour);
    m.PushKeys(o.keys);
    // Everything the program shows reaches handle 1, as with "> FILE".
    m.SetStdoutRedirected(true);

    const Outputs outputs = CheckOutputs(m, o);
    const std::vector<std::string> trailerProblems = PackageTrailerProblems(m, o);
    for (const std::string& p : trailerProblems) Remark("note: the package's trailer is damaged: " + p);

    std::vector<std::string> args = {o.program};
    args.insert(args.end(), o.arguments.begin(), o.arguments.end());
    SimRunResult r = RunSimulated(m, args);

    // What the run did is reported in full even when one of its outputs
    // cannot be written; the exit code then says that one failed.
    bool written = true;
    const std::string shown = o.dosBytes ? r.stdoutText : HostLineEnds(r.stdoutText);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Remark(std::string("cannot write standard output: ") + std::strerror(errno));
        written = false;
    }
    if (!o.varsDir.empty()) written &= WriteVariables(m, o.varsDir, outputs.inputs);
    if (outputs.report) {
        // Bytes that are not UTF-8 (a path typed in a DOS code page) become U+FFFD.
        std::string text = zru::JsonText(ReportJson(m, o, r, trailerProblems)) + "\n";
        Bytes bytes(text.begin(), text.end());
        try {
            outputs.report->Write({bytes});
        } catch (const zru::ToolError& e) {
            Remark(e.what());
            written = false;
        }
    }

    for (const SimError& e : m.Errors()) Remark("machine: " + e.text);
    std::string smis = std::to_string(m.SmiCalls().size()) + (m.SmiCalls().size() == 1 ? " SMI" : " SMIs");
    std::string vars;
    for (const SimVariable& v : m.Variables())
        vars += ", variable " + v.nameAscii + " stored (" + std::to_string(v.data.size()) + " bytes)";
    if (r.rebooted)
        Remark("warm reboot" + std::string(r.fastReset ? " through port 0x92" : "") + " with BIOS data word 0x472 = " +
               HexText(r.warmBootFlag, 4) + (r.pauseRan ? ", after \"pause\"" : "") + "; " + smis + vars);
    else
        Remark("exit code " + std::to_string(r.exitCode) + "; " + smis + vars);
    if (!trailerProblems.empty())
        Remark(m.Variables().empty() ? "the program refused the package with the damaged trailer; nothing was staged"
                                     : "WARNING: the program staged a package whose trailer is damaged");
    if (!written) {
        Remark("an output of the run could not be written: exit code " + std::to_string(zru::kExitUnusable));
        return zru::kExitUnusable;
    }
    return r.rebooted ? 0 : r.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{
        "setzru-sim: run the staging program against a simulated PC (a dry run of a package).\n"
        "Stage a package made by 'zrutool pack' on a board described by the options; the\n"
        "program's output goes to standard output (with the host's line ends; --dos-bytes\n"
        "for DOS's), the tool's remarks to standard error.\n"
        "Example: setzru-sim --drive C=stage --program 'C:\\SETZRU.EXE' --record ID.BIN --report r.json -- /C\n"
        "USAGE.md tells the whole story (share/doc/setzru/USAGE.md where SetZRU is installed, docs/USAGE.md\n"
        "in its source tree)."};
    app.name("setzru-sim");
    app.add_option("--drive", o.drives, "map a DOS drive to a host directory, L=DIR (repeatable; default C=.)")
        ->allow_extra_args(false);
    app.add_option("--program", o.program, "DOS path of the program, argument 0 (default C:\\SETZRU.EXE)");
    CLI::Option* record = app.add_option(
        "--record", o.record,
        "identification record placed at 0xF5000 (without one: unsupported board; - for standard input)");
    app.add_option("--bios-area", o.biosArea,
                   "128 KiB dump mapped at 0xE0000 instead of --record (- for standard input)")
        ->excludes(record);
    app.add_flag("--no-acpi", o.noAcpi, "plant no ACPI tables (no SMI command port)");
    app.add_option("--smi-port", o.smiPort, "SMI command port named by the FACP and answered there (default 0xB2)");
    app.add_option("--smi-status", o.smiStatus,
                   "the firmware's answers in turn: error codes (0x87,0) or whole status words; then success")
        ->delimiter(',')
        ->allow_extra_args(false);
    app.add_flag("--no-smm", o.noSmm, "nothing answers the SMI");
    app.add_flag("--no-colour,--no-color", o.noColour, "no colour adapter: port 0x3DA reads 0xFF");
    app.add_option("--keys", o.keys, "keys waiting for \"pause\"");
    app.add_option("--vars", o.varsDir,
                   "write each stored variable to DIR/NAME-GUID: 4 attribute bytes, then the data");
    app.add_option("--report", o.report,
                   "write a JSON report: exit code or reboot, SMIs, variables, 0x472, pause, and the program's "
                   "output as DOS's bytes");
    app.add_flag("--dos-bytes", o.dosBytes,
                 "print the program's output as DOS's bytes (CR LF, and the CR after the banner) instead of "
                 "with the host's line ends");
    app.add_option("arguments", o.arguments, "the program's arguments, e.g. /NR /C (after -- if they start with -)");
    app.set_version_flag("--version", zru::ToolVersionText("setzru-sim"));
    app.footer(
        std::string("Exit code: the program's, 0 success (also after a warm reboot) or 1 its refusal or "
                    "failure; 2 bad usage, a file named on the command line that cannot be read or written, "
                    "or a run that cannot be set up."));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    try {
        return RunSimulation(o);
    } catch (const SetupError& e) {
        Remark(e.what());
        return 2;
    } catch (const zru::ToolError& e) {
        Remark(e.what());
        return 2;
    } catch (const std::exception& e) {
        Remark(e.what());
        return 2;
    }
}

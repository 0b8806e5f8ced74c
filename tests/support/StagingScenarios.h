// The staging runs that the DOSBox and the FreeDOS cases both make, written
// once: the command line, the package and what lies in C:\TOOLS beside it
// before the run, and what the run must end in (exit code, standard output,
// DOSROM, the names in C:\TOOLS). Each bed runs a row its own way (DOSBox
// copies the package from the build directory under a temporary name,
// FreeDOS puts it on C: as PKG.EXE, and adds "/NR" where the row has none),
// checks what it saw with ExpectOutcome, and then what only it can see.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "generated/Version.h"
#include "tests/support/DosBoxFixtures.h"
#include "tests/support/DosText.h"

namespace scenarios {

using fixtures::Bytes;

const std::string kBanner = SETZRU_PROGRAM_BANNER "\n\r";

struct Scenario {
    // The package runs from C:\TOOLS with these arguments.
    std::vector<std::string> args;
    // The package's image names another board than the one planted.
    bool otherModel = false;
    // C:\TOOLS\DOSROM before the run (none: no DOSROM).
    std::optional<Bytes> dosRomBefore;
    // C:\TOOLS\SUB exists before the run.
    bool subdirectory = false;

    int exitCode = 1;
    // Standard output, given the package's path (C:\TOOLS\<name>).
    std::function<std::string(const std::string& packagePath)> transcript;
    // C:\TOOLS\DOSROM after the run (none: no DOSROM).
    std::optional<Bytes> dosRomAfter;
    // The names in C:\TOOLS after the run besides the package's, sorted;
    // none: the row fixes only that no copy of DOSROM is left beside it.
    std::optional<std::vector<std::string>> toolsAfter;
};

// What a bed saw of a run.
struct Outcome {
    int exitCode = -1;
    std::string stdoutText;
    std::optional<Bytes> dosRom;     // C:\TOOLS\DOSROM
    std::vector<std::string> tools;  // names in C:\TOOLS, upper case
    std::string describe;            // the bed's account of the run, for failures
};

// ---- the rows -------------------------------------------------------------

// An earlier DOSROM of the user's, big enough to take more than one read.
inline Bytes EarlierDosRom() {
    Bytes earlier(70000);
    for (size_t i = 0; i < earlier.size(); ++i) earlier[i] = (uint8_t)(i * 31 + 7);
    return earlier;
}

// The last line of a run that took back a new DOSROM where there was none.
inline const std::string kNewRemoved = "The new C:\\TOOLS\\DOSROM was removed: there was none before.";

// The record is found, DOSROM is written, read back and put in place, and
// the request goes to a firmware that does not answer it: "Set Varible
// Fail !!", and the new DOSROM is taken back, leaving nothing but the
// package.
inline Scenario NewDosRomTakenBack() {
    Scenario s;
    s.transcript = [](const std::string& packagePath) {
        return kBanner + "PackFilePath=" + packagePath +
               "\nFinding model name...\nCopying file... please wait.\nSet Varible Fail !!\n\r" + kNewRemoved + "\n";
    };
    s.toolsAfter = std::vector<std::string>{};
    return s;
}

// The same over an earlier DOSROM: put back byte for byte, with nothing
// left beside it.
inline Scenario EarlierDosRomPutBack() {
    Scenario s;
    s.args = {"/S"};
    s.dosRomBefore = EarlierDosRom();
    s.transcript = [](const std::string&) {
        return std::string("Set Varible Fail !!\n\rThe earlier C:\\TOOLS\\DOSROM was put back.\n");
    };
    s.dosRomAfter = s.dosRomBefore;
    s.toolsAfter = std::vector<std::string>{"DOSROM"};
    return s;
}

// A package whose image names another board: refused after the model
// check, nothing written.
inline Scenario PackageForAnotherModel() {
    Scenario s;
    s.args = {"/NR"};
    s.otherModel = true;
    s.transcript = [](const std::string& packagePath) {
        return kBanner + "PackFilePath=" + packagePath +
               "\nFinding model name...\nThe BIOS file does not support this model!!\n";
    };
    s.toolsAfter = std::vector<std::string>{};
    return s;
}

// "/ROM:" naming DOSROM itself in disguise: DOS opens DOSROM for it, so the
// run is refused before anything is written, and DOSROM stays as it was
// with no copy of it beside it.
inline Scenario RomFileThatIsDosRom(const std::string& value) {
    Scenario s;
    s.args = {"/ROM:" + value, "/X", "/NR"};
    s.dosRomBefore = Bytes(5000, 0xA5);
    s.subdirectory = true;
    const std::string path = value.find(':') != std::string::npos ? value : "C:\\TOOLS\\" + value;
    s.transcript = [path](const std::string&) {
        return kBanner + "PackFilePath=" + path + "\nCopying file... please wait.\nThe ROM file " + path +
               " is the DOSROM file itself: copy it to another name first!\n";
    };
    s.dosRomAfter = s.dosRomBefore;
    return s;
}

// The disguises both beds try: a trailing dot, and a directory and back.
inline const std::vector<std::string> kDosRomDisguises = {"dosrom.", "SUB\\..\\DOSROM."};

// ---- what is no firmware image --------------------------------------------

// A package damaged in its layout, or a "/ROM:" file that is no firmware
// image: refused with one message before anything is written, with "/X"
// and "/ALL" too; DOSROM and every file beside it stay as they were. The
// "/ROM:" rows name files a bed puts in C:\TOOLS: PROG.EXE (SETZRU.EXE) and
// RECORD.BIN (an identification record alone).
struct Refusal {
    const char* what;
    Bytes package;     // run from C:\TOOLS; empty: the bare SETZRU.EXE
    const char* name;  // its name there, where the bed chooses it
    std::vector<std::string> args;
    std::string before, after;  // the message around the path of the file refused

    // The message, given the name the package runs under.
    std::string Message(const std::string& packageName) const {
        const std::string refused = args[0].rfind("/ROM:", 0) == 0 ? args[0].substr(5) : packageName;
        return before + "C:\\TOOLS\\" + refused + after;
    }
};

// The package with both image offsets (the Place_Offset record's, the
// first "$OFFSET$" of the file, and the trailer's) set to offset.
inline Bytes WithOffsets(Bytes package, uint32_t offset) {
    const std::string signature = "$OFFSET$";
    const size_t at =
        (size_t)(std::search(package.begin(), package.end(), signature.begin(), signature.end()) - package.begin());
    fixtures::PutLe32(package, at + 8, offset);
    const Bytes trailer = fixtures::Trailer(offset);
    std::copy(trailer.begin(), trailer.end(), package.end() - 32);
    return package;
}

// The refusals both beds run, made from the whole package.
inline std::vector<Refusal> NoFirmwareImage(const Bytes& whole) {
    Bytes badMarker = whole;
    badMarker[fixtures::ExecutableLength(whole) + 1] = 'o';
    Bytes trailerTwice = whole;
    trailerTwice.insert(trailerTwice.end(), whole.end() - 32, whole.end());
    return {
        {"both image offsets 0",
         WithOffsets(whole, 0),
         "ZERO.EXE",
         {"/X"},
         "The image offset of ",
         " is not where its image follows the program and its marker!\n"},
        {"marker $oFFSET$",
         badMarker,
         "MARKER.EXE",
         {"/ALL"},
         "The marker in front of the image of ",
         " is damaged!\n"},
        {"trailer appended twice",
         trailerTwice,
         "TWICE.EXE",
         {"/X"},
         "The image of ",
         " ends in a package trailer: a trailer appended twice, or a package packed as the image!\n"},
        {"the program as the ROM file",
         whole,
         nullptr,
         {"/ROM:PROG.EXE", "/X"},
         "The ROM file ",
         " begins with an MZ header: it is a DOS program, not a firmware image!\n"},
        {"a record as the ROM file",
         whole,
         nullptr,
         {"/ROM:RECORD.BIN"},
         "The ROM file ",
         " has only 64 bytes: a firmware image has at least 65536!\n"},
    };
}

// What follows the path of a "/ROM:" file that is a package.
inline const std::string kIsAPackage =
    " ends in a package trailer: it is an update package or a DOSROM, not a firmware image!\n";

// ---- the check ------------------------------------------------------------

inline void ExpectOutcome(const Scenario& s, const std::string& packageName, const Outcome& o) {
    EXPECT_EQ(o.exitCode, s.exitCode) << o.describe;
    EXPECT_EQ(o.stdoutText, DosText(s.transcript("C:\\TOOLS\\" + packageName))) << o.describe;
    if (s.dosRomAfter)
        EXPECT_TRUE(o.dosRom == s.dosRomAfter) << "DOSROM is not the expected one byte for byte\n" << o.describe;
    else
        EXPECT_FALSE(o.dosRom.has_value()) << "no DOSROM\n" << o.describe;
    if (s.toolsAfter) {
        std::vector<std::string> expected = *s.toolsAfter;
        expected.push_back(packageName);
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> tools = o.tools;
        std::sort(tools.begin(), tools.end());
        EXPECT_EQ(tools, expected) << "no temporary file is left\n" << o.describe;
    } else {
        for (const std::string& name : o.tools)
            EXPECT_TRUE(name == "DOSROM" || name.rfind("DOSROM", 0) != 0) << name << " left beside it\n" << o.describe;
    }
}

}  // namespace scenarios

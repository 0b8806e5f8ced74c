// TrailerProblems, the trailer's checks that setzru-sim makes of the package
// it stages from the file's start and end alone: the same problems, in the
// same words, as the whole inspection finds, for every kind of file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/common/Inspect.h"
#include "tests/support/StagingFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs a table of files, sound and damaged, through both the trailer-only check and the full
// inspection. Each row owns a copy of its bytes, so damage done for one row never reaches another.
TEST(TrailerProblems, AreThoseOfTheWholeInspection) {
    const Bytes package = staging::Package(staging::FirmwareImage(70000));
    const Bytes wrapped = staging::WrappedRom(staging::FirmwareImage(5000));
    // The damage functions count back from this length. With the last 32 bytes taken as the
    // trailer, n - 24 is its byte 8, n - 22 its byte 10 and n - 10 its byte 22. The rows built on
    // wrapped must use b.size() instead, as that file has another length.
    const size_t n = package.size();
    struct Case {
        const char* what;
        const char* name;
        Bytes bytes;
        std::function<void(Bytes&)> damage;
        bool problems;
    } cases[] = {
        {"sound package", "PKG.EXE", package, [](Bytes&) {}, false},
        {"bad checksum", "PKG.EXE", package, [&](Bytes& b) { b[n - 1] ^= 0x55; }, true},
        {"version", "PKG.EXE", package, [&](Bytes& b) { b[n - 24] ^= 0x02; }, true},
        {"offset differs from Place_Offset", "PKG.EXE", package, [&](Bytes& b) { b[n - 22] ^= 0x01; }, true},
        {"reserved byte set", "PKG.EXE", package, [&](Bytes& b) { b[n - 10] = 1; }, true},
        {"cut inside the image", "PKG.EXE", package, [&](Bytes& b) { b.resize(n - 1000); }, true},
        {"trailer cut short", "PKG.EXE", package, [&](Bytes& b) { b.resize(n - 5); }, true},
        {"junk appended", "PKG.EXE", package, [](Bytes& b) { b.insert(b.end(), 100, 0x41); }, true},
        {"trailer lost", "PKG.EXE", package, [&](Bytes& b) { b.resize(n - 32); }, true},
        {"DOSROM of a package", "DOSROM", package, [&](Bytes& b) { b[n - 1] ^= 0x55; }, true},
        {"DOSROM of a /ROM: file", "DOSROM", wrapped, [](Bytes& b) { b[b.size() - 1] ^= 0x55; }, true},
        {"sound DOSROM of a /ROM: file", "DOSROM", wrapped, [](Bytes&) {}, false},
        {"bare image", "FW.BIN", staging::FirmwareImage(5000), [](Bytes&) {}, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Damage comes before the view is made: resize and insert change the length, and insert
        // may move the buffer, which would leave an earlier view dangling.
        c.damage(c.bytes);
        const zru::ByteView view(c.bytes.data(), c.bytes.size());
        const std::vector<std::string> alone = zru::TrailerProblems(view, c.name);
        // Vector equality covers the wording, number and order of the problems.
        EXPECT_EQ(alone, zru::InspectBytes(view, c.name).trailerProblems);
        // Agreement alone would also hold if both calls missed the damage, so the expected outcome
        // is checked separately.
        EXPECT_EQ(alone.empty(), !c.problems);
    }
}

}  // namespace

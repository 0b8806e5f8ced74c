// DOSROM: where it goes, its two layouts, the Place_Offset search, the
// temporary names it is written and kept under, and that no failure leaves
// an incomplete DOSROM or a temporary file behind or touches the earlier
// DOSROM.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/DosRom.h"
#include "app/PackageReader.h"
#include "lib/TextString.h"
#include "seam/DosServices.h"
#include "tests/support/StagingFixture.h"
#include "tests/support/WriteDosRom.h"

namespace {

using staging::Bytes;
namespace fs = std::filesystem;

// ---- the DOSROM path ---------------------------------------------------------

struct PathCase {
    // The path as the user gives it, with or without a drive and directory.
    std::string packFilePath;
    std::string dosRomPath;
};
// GoogleTest finds PrintTo by the type's namespace and prints the path in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.packFilePath; }

class DosRomPath : public testing::TestWithParam<PathCase> {};

TEST_P(DosRomPath, NextToThePackage) {
    // Compared as C strings, so a failure shows both paths as text.
    EXPECT_STREQ(DosRomPathFor(TextString(GetParam().packFilePath.c_str())).Text(), GetParam().dosRomPath.c_str());
}

// What stands up to the last backslash is kept and DOSROM is put behind it, so a path that ends in
// a backslash works too. Without a backslash the result is \DOSROM, and a drive letter is dropped
// with the file name: D:NEW.ROM gives a path on the current drive, not on D.
INSTANTIATE_TEST_SUITE_P(Paths, DosRomPath,
                         testing::Values(PathCase{"C:\\TOOLS\\SETZRU.EXE", "C:\\TOOLS\\DOSROM"},
                                         PathCase{"D:\\IMG\\NEW.ROM", "D:\\IMG\\DOSROM"},
                                         PathCase{"C:\\NEW.ROM", "C:\\DOSROM"}, PathCase{"D:NEW.ROM", "\\DOSROM"},
                                         PathCase{"SETZRU.EXE", "\\DOSROM"},
                                         PathCase{"C:\\TOOLS\\", "C:\\TOOLS\\DOSROM"},
                                         PathCase{"C:\\A\\B\\C.ROM", "C:\\A\\B\\DOSROM"}));

// ---- the search ----------------------------------------------------------------

Bytes Concat(std::initializer_list<Bytes> pieces) {
    Bytes out;
    for (const Bytes& p : pieces) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The byte 0x11 is not a '$', so filler neither starts a record nor opens a skip window, and a
// case can place its dollars exactly.
Bytes Filler(size_t n) { return Bytes(n, 0x11); }
Bytes Dollar() { return Bytes{'$'}; }
Bytes Record(uint32_t offset) { return fixtures::PlaceOffset(offset, "IMG"); }
// Leaves 23 of the record's 24 bytes. The signature and the offset are still whole, so only the
// check for a complete record can turn it down.
Bytes CutRecord(uint32_t offset) {
    Bytes b = Record(offset);
    b.pop_back();
    return b;
}

struct SearchCase {
    const char* name;
    Bytes file;
    bool found;
    uint32_t offset;  // of the record found
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

// SimFixture is already a test class, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second testing::Test base.
class Search : public SimFixture, public testing::WithParamInterface<SearchCase> {};

TEST_P(Search, FirstRecordUnderTheSkipRule) {
    const SearchCase& c = GetParam();
    WriteHostFile("PKG.BIN", c.file);
    DosHandle h = DosOpenRead("C:\\PKG.BIN");
    ASSERT_NE(h, kNoHandle);
    // Zeroed first, so the values checked below can only come from the search.
    Place_Offset record{};
    bool found = FindPlaceOffset(h, &record);
    (void)DosClose(h);
    ASSERT_EQ(found, c.found) << c.name;
    if (found) {
        EXPECT_EQ(record.Offset, c.offset) << c.name;
        // Four bytes take in the zero that ends the name, so a longer name that merely begins with
        // IMG fails.
        EXPECT_EQ(std::memcmp(record.RomName, "IMG", 4), 0) << c.name;
    }
}

// Taken from the reader itself, so the edge cases stay on the edge when the buffer size changes.
const size_t kEdge = PackageReader::kBufferSize;

// A '$' that starts no record hides the 24 bytes from itself on. With a '$' at 0 the window is 0
// to 23: a record at 23 is passed over, one at 24 is found. In the case where one record hides the
// next, the first lies at 23, its closing '$' at 23 + 7 = 30 opens the window 30 to 53, and the
// second record at 47 falls inside it; 30 bytes of filler between them move it to 77, where it is
// found. At the buffer edge, the record at kEdge - 5 has 5 bytes before the edge and 19 after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Search,
    testing::Values(SearchCase{"record at the start", Concat({Record(111), Filler(10), Record(222)}), true, 111},
                    SearchCase{"first of two wins", Concat({Filler(7), Record(111), Record(222)}), true, 111},
                    SearchCase{"a $ right in front passes the record over",
                               Concat({Filler(7), Dollar(), Record(111), Filler(30), Record(222)}), true, 222},
                    SearchCase{"$$OFFSET$: the second $ is inside the first's 24 bytes",
                               Concat({Dollar(), Record(111), Record(222)}), true, 222},
                    SearchCase{"a $ 23 bytes in front passes it over",
                               Concat({Dollar(), Filler(22), Record(111), Filler(30), Record(222)}), true, 222},
                    // The record's own closing "$" opens a window that covers what follows.
                    SearchCase{"a record passed over hides one right behind it",
                               Concat({Dollar(), Filler(22), Record(111), Record(222)}), false, 0},
                    SearchCase{"a $ 24 bytes in front does not",
                               Concat({Dollar(), Filler(23), Record(111), Record(222)}), true, 111},
                    SearchCase{"no record", Concat({Filler(100), Dollar(), Filler(100)}), false, 0},
                    SearchCase{"empty file", {}, false, 0},
                    SearchCase{"a record cut short by the end", Concat({Filler(5), CutRecord(111)}), false, 0},
                    SearchCase{"record across the reader's buffer edge",
                               Concat({Filler(kEdge - 5), Record(111), Filler(100)}), true, 111},
                    SearchCase{"skip window across the buffer edge",
                               Concat({Filler(kEdge - 10), Dollar(), Filler(30), Record(222)}), true, 222},
                    SearchCase{"record beyond the first buffers", Concat({Filler(3 * kEdge + 17), Record(333)}), true,
                               333}));

// ---- writing DOSROM --------------------------------------------------------------

struct Written {
    // The strings here are copies, so the checks can use them after the writer's own objects are
    // gone.
    DosRomResult result;
    std::string dosRomPath;
    // Where the image begins inside DOSROM: 24 for a wrapped ROM file, the record's value for a
    // package.
    uint32_t imageOffset;
    std::string earlier;  // where the earlier DOSROM waits
};

class DosRomWrite : public SimFixture {
protected:
    void SetUp() override {
        // The base set-up comes first, since driveC() and machine() are used below.
        SimFixture::SetUp();
        // The program's own record is a global that one of the tests overwrites. It is saved here
        // and put back in TearDown, so the order of the tests does not matter.
        savedOwn_ = gPlaceOffsetArea.record;
        fs::create_directories(driveC() / "D");
        // Drive D is a directory inside drive C's, so one walk over C by HostFiles sees both
        // drives, with D's files listed as D/name.
        machine().MapDrive('D', driveC() / "D");
    }
    void TearDown() override {
        gPlaceOffsetArea.record = savedOwn_;
        SimFixture::TearDown();
    }

    // Opens packFilePath, takes its size (or size when given) and writes
    // DOSROM for it.
    Written Write(const std::string& packFilePath, bool useRomFile, int64_t size = -1) {
        DosHandle h = DosOpenRead(packFilePath.c_str());
        // EXPECT and not ASSERT: an ASSERT can only return from a void function, and this one
        // returns a value.
        EXPECT_NE(h, kNoHandle) << packFilePath;
        // This leaves the file position at the end, so the writer is tested with a handle that
        // does not stand at the start of the file.
        uint32_t fileSize = DosSeek(h, 0, SeekEnd);
        StagedDosRom staged;
        // Marker values: if the writer reports success without filling in the path or the offset,
        // the comparisons in the tests show it.
        staged.path = "unset";
        staged.imageOffset = 0xDEADBEEF;
        DosRomResult r =
            WriteDosRom(h, size < 0 ? fileSize : (uint32_t)size, TextString(packFilePath.c_str()), useRomFile, &staged);
        // The writer must have closed what it opened, on failures as well, and must have left the
        // caller's handle open.
        EXPECT_EQ(machine().OpenFileCount(), 1u) << "only the package stays open";
        (void)DosClose(h);
        return {r, staged.path.Text(), staged.imageOffset, staged.earlier.Text()};
    }
    // Reads a file by its DOS path through the machine's drive mapping. A file that is missing
    // gives an empty result, not an error, so a comparison with the expected bytes fails.
    Bytes Host(const std::string& dosPath) {
        fs::path p = machine().HostPath(dosPath);
        std::ifstream in(p, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& dosPath) {
        fs::path p = machine().HostPath(dosPath);
        return !p.empty() && fs::exists(p);
    }
    // The files under drive C, relative, '/'-separated.
    std::set<std::string> HostFiles() {
        // Only regular files are listed, so empty directories do not count. Comparing the whole
        // set catches a temporary file under whatever name it was left, and the set's sorting
        // makes the order of the walk irrelevant.
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(driveC()))
            if (e.is_regular_file()) names.insert(fs::relative(e.path(), driveC()).generic_string());
        return names;
    }
    // Turns the copied values back into the structure that DropEarlierDosRom and
    // PutBackEarlierDosRom take, as the program would hand it on after the write.
    static StagedDosRom Staged(const Written& w) {
        StagedDosRom s;
        s.path = w.dosRomPath.c_str();
        s.earlier = w.earlier.c_str();
        s.imageOffset = w.imageOffset;
        return s;
    }

    Place_Offset savedOwn_;
};

TEST_F(DosRomWrite, PackageIsCopiedByteForByteWithTheRecordsOffset) {
    // The package of the worked example: an executable of 103,504 bytes.
    Bytes package = staging::Package(staging::FirmwareImage(200000), 103504, 0x1234);
    WriteHostFile("TOOLS/SETZRU.EXE", package);
    Written w = Write("C:\\TOOLS\\SETZRU.EXE", false);
    ASSERT_EQ(w.result, DosRomWritten);
    EXPECT_EQ(w.dosRomPath, "C:\\TOOLS\\DOSROM");
    // The offset comes from the record in the package. It lies 25 bytes past the 103,504 bytes of
    // the executable, and not at the 24 a wrapped ROM file gets.
    EXPECT_EQ(w.imageOffset, 103529u);
    EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == package);
}

TEST_F(DosRomWrite, ExistingDosRomIsReplacedAndKeptAsideUntilDropped) {
    Bytes package = staging::Package(staging::FirmwareImage(5000));
    // A byte pattern of its own lets the checks tell the earlier file from the new one under
    // either name.
    const Bytes earlier(300000, 0xEE);
    WriteHostFile("TOOLS/SETZRU.EXE", package);
    WriteHostFile("TOOLS/DOSROM", earlier);
    Written w = Write("C:\\TOOLS\\SETZRU.EXE", false);
    ASSERT_EQ(w.result, DosRomWritten);
    EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == package);
    EXPECT_EQ(w.earlier, "C:\\TOOLS\\DOSROM.OLD");
    EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM.OLD") == earlier);
    // The write alone leaves two files. Only this call ends the time in which the earlier DOSROM
    // can be put back.
    EXPECT_TRUE(DropEarlierDosRom(Staged(w)));
    EXPECT_EQ(HostFiles(), (std::set<std::string>{"TOOLS/DOSROM", "TOOLS/SETZRU.EXE"}));
}

TEST_F(DosRomWrite, PutBackRestoresTheEarlierDosRomOrRemovesTheNewOne) {
    const Bytes package = staging::Package(staging::FirmwareImage(5000));
    const Bytes earlier(70000, 0xEE);
    WriteHostFile("SETZRU.EXE", package);
    for (bool hadEarlier : {true, false}) {
        SCOPED_TRACE(hadEarlier ? "an earlier DOSROM" : "no earlier DOSROM");
        std::error_code ec;
        // The first pass ends with the earlier DOSROM back in place, so it has to go before the
        // pass that starts without one.
        fs::remove(driveC() / "DOSROM", ec);
        if (hadEarlier) WriteHostFile("DOSROM", earlier);
        Written w = Write("C:\\SETZRU.EXE", false);
        ASSERT_EQ(w.result, DosRomWritten);
        ASSERT_TRUE(ReadHostFile("DOSROM") == package);
        // The result tells the two outcomes apart: the earlier file has its name back, or there
        // was none and the new file is simply gone.
        EXPECT_EQ(PutBackEarlierDosRom(Staged(w)), hadEarlier ? DosRomEarlierPutBack : DosRomNewRemoved);
        if (hadEarlier) {
            EXPECT_TRUE(ReadHostFile("DOSROM") == earlier);
        }
        const std::set<std::string> left =
            hadEarlier ? std::set<std::string>{"DOSROM", "SETZRU.EXE"} : std::set<std::string>{"SETZRU.EXE"};
        EXPECT_EQ(HostFiles(), left);
    }
}

TEST_F(DosRomWrite, PutBackTellsWhatDosRefused) {
    const Bytes package = staging::Package(staging::FirmwareImage(5000));
    const Bytes earlier(7000, 0xEE);
    WriteHostFile("SETZRU.EXE", package);
    // Putting back takes a delete of the new DOSROM and then a rename of DOSROM.OLD, in that
    // order, because a DOS rename fails while the target name exists. A refused delete therefore
    // leaves both files, and a refused rename leaves DOSROM.OLD without any DOSROM.
    struct Case {
        SimFileOp refused;
        DosRomPutBack result;
        std::set<std::string> files;
    } cases[] = {
        {SimFileOp::Delete, DosRomNewNotRemoved, {"DOSROM", "DOSROM.OLD", "SETZRU.EXE"}},
        {SimFileOp::Rename, DosRomEarlierNotPutBack, {"DOSROM.OLD", "SETZRU.EXE"}},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Otherwise the file kept by the case before would still hold the name, and the next write
        // would move the earlier DOSROM to another one.
        fs::remove(driveC() / "DOSROM.OLD", ec);
        WriteHostFile("DOSROM", earlier);
        Written w = Write("C:\\SETZRU.EXE", false);
        ASSERT_EQ(w.result, DosRomWritten);
        // Armed only after the write, which does renames of its own. One more than the count so
        // far means the very next operation of this kind.
        machine().InjectFileFault(c.refused, machine().FileOpCount(c.refused) + 1);
        EXPECT_EQ(PutBackEarlierDosRom(Staged(w)), c.result);
        EXPECT_EQ(HostFiles(), c.files);
        EXPECT_TRUE(ReadHostFile("DOSROM.OLD") == earlier) << "the earlier DOSROM is never lost";
    }
}

TEST_F(DosRomWrite, TemporaryNamesThatAreTakenAreLeftAlone) {
    const Bytes package = staging::Package(staging::FirmwareImage(5000));
    WriteHostFile("SETZRU.EXE", package);
    // Each file holds a different single byte, so the checks below show which file ended up under
    // which name.
    WriteHostFile("DOSROM", Bytes{1});
    WriteHostFile("DOSROM.NEW", Bytes{2});
    WriteHostFile("DOSROM.OLD", Bytes{3});
    WriteHostFile("DOSROM.OL1", Bytes{4});
    Written w = Write("C:\\SETZRU.EXE", false);
    ASSERT_EQ(w.result, DosRomWritten);
    // DOSROM.OLD and DOSROM.OL1 belong to someone else, so the third name is used. Likewise the
    // new copy could not use DOSROM.NEW.
    EXPECT_EQ(w.earlier, "C:\\DOSROM.OL2");
    EXPECT_TRUE(ReadHostFile("DOSROM") == package);
    EXPECT_TRUE(ReadHostFile("DOSROM.OL2") == Bytes{1});
    EXPECT_TRUE(DropEarlierDosRom(Staged(w)));
    // Dropping removes the one file the writer named, not whatever matches DOSROM.OL?.
    EXPECT_TRUE(ReadHostFile("DOSROM.NEW") == Bytes{2});
    EXPECT_TRUE(ReadHostFile("DOSROM.OLD") == Bytes{3});
    EXPECT_TRUE(ReadHostFile("DOSROM.OL1") == Bytes{4});
    EXPECT_EQ(HostFiles(), (std::set<std::string>{"DOSROM", "DOSROM.NEW", "DOSROM.OL1", "DOSROM.OLD", "SETZRU.EXE"}));

    // With every name for the new copy taken, nothing is written at all.
    for (const char* name : {"DOSROM.NE1", "DOSROM.NE2", "DOSROM.NE3", "DOSROM.NE4", "DOSROM.NE5", "DOSROM.NE6",
                             "DOSROM.NE7", "DOSROM.NE8", "DOSROM.NE9"})
        WriteHostFile(name, Bytes{5});
    const std::set<std::string> before = HostFiles();
    // DOSROM.NEW from above and NE1 to NE9 make ten names, and the writer gives up after the last
    // instead of overwriting one.
    EXPECT_EQ(Write("C:\\SETZRU.EXE", false).result, DosRomCannotCreate);
    EXPECT_EQ(HostFiles(), before);
    EXPECT_TRUE(ReadHostFile("DOSROM") == package);
}

TEST_F(DosRomWrite, MegabyteRomFileIsWrappedInHeaderAndTrailer) {
    Bytes rom = staging::FirmwareImage(1048576);
    WriteHostFile("D/IMG/NEW.ROM", rom);
    // The machine's counters run on, so the tests compare differences.
    uint32_t writesBefore = machine().FileOpCount(SimFileOp::Write);
    Written w = Write("D:\\IMG\\NEW.ROM", true);
    ASSERT_EQ(w.result, DosRomWritten);
    EXPECT_EQ(w.dosRomPath, "D:\\IMG\\DOSROM");
    // The header is 24 bytes long and the image follows at once.
    EXPECT_EQ(w.imageOffset, 24u);
    // Header, 16 chunks of 0xFE00 bytes and one of 8 KiB, trailer.
    EXPECT_EQ(machine().FileOpCount(SimFileOp::Write) - writesBefore, 19u);

    Bytes dosRom = ReadHostFile("D/IMG/DOSROM");
    // 1,048,576 bytes of image, 24 of header and 32 of trailer.
    ASSERT_EQ(dosRom.size(), 1048632u);
    EXPECT_TRUE(dosRom == staging::WrappedRom(rom));
    // The offset field holds 24 as a little-endian doubleword right behind the 8 signature
    // characters.
    EXPECT_EQ(std::memcmp(dosRom.data(), "$OFFSET$\x18\0\0\0", 12), 0);
    const Bytes trailer(dosRom.end() - 32, dosRom.end());
    const Bytes expected = {'#', 'O', 'v', 'n', 'Z', 'R', '1', '2', 0x01, 0x20, 0x18, 0, 0, 0, 0, 0,
                            0,   0,   0,   0,   0,   0,   0,   0,   0,    0,    0,    0, 0, 0, 0, 0x9E};
    // Compared as hex text, so that a failure shows the bytes that differ.
    EXPECT_EQ(staging::Hex(trailer), staging::Hex(expected));
}

// The chunk is 0xFE00 bytes of DOS memory, or what DOS or the near heap
// can give; every size stages the same DOSROM.
struct ChunkCase {
    size_t size;
    uint32_t dosParagraphs;  // DOS memory the machine has
    size_t heapLargest;      // the near heap's largest piece; 0: no limit
    uint32_t writes;         // header, chunks, trailer
};
void PrintTo(const ChunkCase& c, std::ostream* os) {
    *os << c.size << " bytes, " << c.dosParagraphs << " paragraphs of DOS memory, heap piece " << c.heapLargest;
}

// Built on DosRomWrite for its Write and its file checks; the parameter is mixed in beside it.
class RomChunks : public DosRomWrite, public testing::WithParamInterface<ChunkCase> {};

TEST_P(RomChunks, SizeAndChunkCount) {
    Bytes rom = staging::FirmwareImage(GetParam().size, std::string::npos);
    WriteHostFile("NEW.ROM", rom);
    machine().SetDosMemory(GetParam().dosParagraphs);
    machine().SetHeapLargest(GetParam().heapLargest);
    // Counted after the input file is in place, so the difference holds the writer's own writes.
    uint32_t writesBefore = machine().FileOpCount(SimFileOp::Write);
    machine().ArmHeap(true);  // the heap limit holds for the core's allocations
    const DosRomResult result = Write("C:\\NEW.ROM", true).result;
    machine().ArmHeap(false);
    ASSERT_EQ(result, DosRomWritten);
    EXPECT_EQ(machine().FileOpCount(SimFileOp::Write) - writesBefore, GetParam().writes);
    EXPECT_TRUE(ReadHostFile("DOSROM") == staging::WrappedRom(rom));
    // Checked on its own as well: the 56 bytes of header and trailer do not depend on the chunk
    // size.
    EXPECT_EQ(ReadHostFile("DOSROM").size(), GetParam().size + 56);
    EXPECT_EQ(machine().DosBlockCount(), 0u) << "the chunk went back to DOS";
    EXPECT_TRUE(machine().Errors().empty());
}

constexpr uint32_t kDos = SimMachine::kDefaultDosMemory;
// The expected count is the chunks, rounded up, plus 2 for header and trailer; an empty image has
// no chunk and gives 2. 0x100 paragraphs are 4096 bytes, so 20000 bytes take 5 chunks and 7
// writes. A heap piece of 0x3FFF is cut to whole sectors, 31 * 512 = 0x3E00, so 100000 bytes take
// 7 chunks and 9 writes. 0x1F paragraphs are 496 bytes, less than a sector, so the heap's 512 are
// used: 5000 bytes take 10 chunks and 12 writes.
INSTANTIATE_TEST_SUITE_P(Sizes, RomChunks,
                         testing::Values(ChunkCase{0, kDos, 0, 2}, ChunkCase{1, kDos, 0, 3},
                                         ChunkCase{0xFDFF, kDos, 0, 3}, ChunkCase{0xFE00, kDos, 0, 3},
                                         ChunkCase{0xFE01, kDos, 0, 4}, ChunkCase{3 * 0xFE00 + 5, kDos, 0, 6},
                                         // A little DOS memory: 4 KiB chunks.
                                         ChunkCase{20000, 0x100, 0, 7},
                                         // None, and a short heap: 0x3E00-byte chunks from the heap.
                                         ChunkCase{100000, 0, 0x3FFF, 9},
                                         // Only the minimum anywhere: one sector at a time.
                                         ChunkCase{5000, 0x1F, 0x200, 12}));

// Both sources fall just short of one sector: DOS has 0x1F * 16 = 496 bytes and the heap 0x1FF =
// 511. The chunk is the smallest the writer accepts, so it must refuse and leave no file behind.
TEST_F(DosRomWrite, NoChunkAnywhereWritesNothing) {
    WriteHostFile("NEW.ROM", staging::FirmwareImage(5000));
    machine().SetDosMemory(0x1F);
    machine().SetHeapLargest(0x1FF);
    machine().ArmHeap(true);
    EXPECT_EQ(Write("C:\\NEW.ROM", true).result, DosRomNoMemory);
    machine().ArmHeap(false);
    EXPECT_EQ(HostFiles(), (std::set<std::string>{"NEW.ROM"}));
}

TEST_F(DosRomWrite, RomHeaderCarriesTheProgramsOwnRomName) {
    // Twelve bytes are the 11 characters and the closing zero, which fill the name field.
    std::memcpy(gPlaceOffsetArea.record.RomName, "OWNNAME.ROM", 12);
    // A value that must not reach the header: the name is taken from this record, the offset is
    // not.
    gPlaceOffsetArea.record.Offset = 777;
    // The ROM file carries a record of its own, which is not looked at.
    Bytes rom = Concat({fixtures::PlaceOffset(5, "FILENAME"), staging::FirmwareImage(100)});
    WriteHostFile("NEW.ROM", rom);
    ASSERT_EQ(Write("C:\\NEW.ROM", true).result, DosRomWritten);
    Bytes dosRom = ReadHostFile("DOSROM");
    // Stops here on a short file, since the next checks read up to byte 23.
    ASSERT_GE(dosRom.size(), 24u);
    EXPECT_EQ(std::memcmp(dosRom.data() + 12, "OWNNAME.ROM", 12), 0);
    // Byte 8 is the low byte of the offset field: 24, neither the 777 of the program's record nor
    // the 5 of the record in the ROM file.
    EXPECT_EQ(dosRom[8], 24);
    // What lies between header and trailer is the whole ROM file, its own record included.
    EXPECT_TRUE(Bytes(dosRom.begin() + 24, dosRom.end() - 32) == rom);
}

TEST_F(DosRomWrite, DriveWithoutBackslashGoesToTheRootOfTheCurrentDrive) {
    WriteHostFile("D/NEW.ROM", staging::FirmwareImage(100));
    // The result has no drive letter, so the current drive decides where DOSROM lands.
    machine().SetCurrentDrive('C');
    Written w = Write("D:NEW.ROM", true);
    ASSERT_EQ(w.result, DosRomWritten);
    EXPECT_EQ(w.dosRomPath, "\\DOSROM");
    EXPECT_TRUE(HostFileExists("DOSROM"));
    EXPECT_FALSE(HostFileExists("D/DOSROM"));
}

TEST_F(DosRomWrite, PackageWithoutPlaceOffsetWritesNothing) {
    Bytes package = Concat({Filler(5000), staging::FirmwareImage(3000)});
    WriteHostFile("SETZRU.EXE", package);
    WriteHostFile("DOSROM", Bytes{1, 2, 3});
    uint32_t createsBefore = machine().FileOpCount(SimFileOp::Create);
    EXPECT_EQ(Write("C:\\SETZRU.EXE", false).result, DosRomNoPlaceOffset);
    // The search for the record comes before anything is created, so a package without one cannot
    // disturb the DOSROM that is there.
    EXPECT_EQ(machine().FileOpCount(SimFileOp::Create), createsBefore);
    EXPECT_TRUE(ReadHostFile("DOSROM") == (Bytes{1, 2, 3}));
}

// ---- refusals before DOSROM is written -------------------------------------------

TEST_F(DosRomWrite, RomFileThatIsDosRomItselfIsRefused) {
    const Bytes original = staging::FirmwareImage(70000);
    // DOS drops a name's trailing dots and blanks when it looks it up, so
    // each of these opens DOSROM itself.
    const char* const sameFile[] = {"C:\\TOOLS\\DOSROM",
                                    "c:\\tools\\dosrom",
                                    "C:\\TOOLS\\.\\DOSROM",
                                    "C:\\TOOLS\\SUB\\..\\DOSROM",
                                    "C:DOSROM",
                                    "C:\\TOOLS\\DOSROM.",
                                    "c:\\tools\\dosrom..",
                                    "C:\\TOOLS\\SUB\\..\\DOSROM.",
                                    "C:\\TOOLS\\SUB\\..\\.\\SUB\\..\\dosrom.",
                                    "C:\\TOOLS\\SUB/../DOSROM.",
                                    "C:\\TOOLS.\\SUB\\..\\DOSROM",
                                    "C:\\TOOLS\\SUB\\..\\..\\TOOLS\\DOSROM.",
                                    "C:DOSROM."};
    machine().SetCurrentDrive('C');
    for (const char* path : sameFile) {
        // Both files are written anew for each path, because C:DOSROM names the one in the root
        // while the other paths lead to TOOLS.
        WriteHostFile("TOOLS/DOSROM", original);
        WriteHostFile("DOSROM", original);
        // SUB has to exist, or the paths that go through SUB and back up would not open.
        fs::create_directories(driveC() / "TOOLS" / "SUB");
        uint32_t createsBefore = machine().FileOpCount(SimFileOp::Create);
        EXPECT_EQ(Write(path, true).result, DosRomSameFile) << path;
        // An unchanged count shows that the refusal came before a temporary copy was made, not
        // that one was cleaned up afterwards.
        EXPECT_EQ(machine().FileOpCount(SimFileOp::Create), createsBefore) << path;
        EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == original) << path;
        EXPECT_TRUE(ReadHostFile("DOSROM") == original) << path;
    }
    // Another file of that directory is fine.
    WriteHostFile("TOOLS/DOSROM.BIN", original);
    // The refusal goes by the file that is opened, not by its directory or the start of its name:
    // DOSROM.BIN beside DOSROM is an ordinary source, and the old DOSROM there is replaced.
    EXPECT_EQ(Write("C:\\TOOLS\\DOSROM.BIN", true).result, DosRomWritten);
    EXPECT_TRUE(ReadHostFile("TOOLS/DOSROM") == staging::WrappedRom(original));
}

TEST_F(DosRomWrite, EarlierDosRomThatIsReadOnlyOrADirectoryIsRefusedBeforeAnythingIsWritten) {
    const Bytes rom = staging::FirmwareImage(1000);
    WriteHostFile("NEW.ROM", rom);
    WriteHostFile("DOSROM", Bytes{9, 9});
    // The archive bit is set too, so the read-only bit has to be tested alone and not by comparing
    // the whole attribute word.
    machine().SetAttributes("C:\\DOSROM", kAttributeReadOnly | kAttributeArchive);
    uint32_t createsBefore = machine().FileOpCount(SimFileOp::Create);
    EXPECT_EQ(Write("C:\\NEW.ROM", true).result, DosRomReadOnly);
    EXPECT_EQ(machine().FileOpCount(SimFileOp::Create), createsBefore);
    EXPECT_TRUE(ReadHostFile("DOSROM") == (Bytes{9, 9}));
    EXPECT_EQ(HostFiles(), (std::set<std::string>{"DOSROM", "NEW.ROM"}));

    // A directory of that name can be neither replaced nor moved aside as a file. It gets the
    // general refusal, not the read-only one.
    fs::create_directories(driveC() / "D" / "DOSROM");
    WriteHostFile("D/NEW.ROM", rom);
    createsBefore = machine().FileOpCount(SimFileOp::Create);
    EXPECT_EQ(Write("D:\\NEW.ROM", true).result, DosRomCannotCreate);
    EXPECT_EQ(machine().FileOpCount(SimFileOp::Create), createsBefore);
    EXPECT_TRUE(fs::is_directory(driveC() / "D" / "DOSROM"));
}

TEST_F(DosRomWrite, RomFileWhoseDosRomWouldPassTheLargestFileIsRefused) {
    // The sizes are handed to the writer; the file itself is small. The
    // drive's 2 GiB cannot hold the largest that fits.
    WriteHostFile("NEW.ROM", Bytes(100, 1));
    // DOSROM is 56 bytes longer than the image. 0xFFFFFFFF - 56 gives exactly 0xFFFFFFFF, which
    // still fits 32 bits and fails on space alone; one byte more passes the limit. A plain 32-bit
    // sum would wrap there: 0xFFFFFFFF + 56 becomes 55, which looks like a tiny file that fits
    // anywhere.
    struct Case {
        uint32_t size;
        DosRomResult result;
    } cases[] = {
        {0xFFFFFFFFu - 56, DosRomNoSpace},
        {0xFFFFFFFFu - 55, DosRomTooLarge},
        {0xFFFFFFFFu - 20, DosRomTooLarge},
        {0xFFFFFFFFu, DosRomTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const uint32_t createsBefore = machine().FileOpCount(SimFileOp::Create);
        // The size travels as a signed 64-bit value, so 0xFFFFFFFF is not taken for the -1 that
        // means the file's own size.
        EXPECT_EQ(Write("C:\\NEW.ROM", true, c.size).result, c.result);
        EXPECT_EQ(machine().FileOpCount(SimFileOp::Create), createsBefore);
        EXPECT_EQ(HostFiles(), (std::set<std::string>{"NEW.ROM"}));
    }
}

// The new copy is written beside the earlier DOSROM, which stays until the
// request is stored: the drive must hold both.
struct SpaceCase {
    int64_t freeMinusNeeded;  // free space relative to DOSROM's size
    int64_t existingDosRom;   // size of the DOSROM already there; -1 none
    bool written;
};
void PrintTo(const SpaceCase& c, std::ostream* os) {
    *os << "free " << c.freeMinusNeeded << " against the need, DOSROM there " << c.existingDosRom;
}

class FreeSpace : public DosRomWrite, public testing::WithParamInterface<SpaceCase> {};

TEST_P(FreeSpace, RefusedWhenTheDriveIsTooSmall) {
    const SpaceCase& c = GetParam();
    const Bytes rom = staging::FirmwareImage(100000);
    const uint64_t needed = rom.size() + 56;
    WriteHostFile("NEW.ROM", rom);
    if (c.existingDosRom >= 0) WriteHostFile("DOSROM", Bytes((size_t)c.existingDosRom, 0x77));
    // Added as signed values, because the difference is negative in the cases that must be
    // refused.
    machine().SetFreeSpace('C', (uint64_t)((int64_t)needed + c.freeMinusNeeded));
    uint32_t createsBefore = machine().FileOpCount(SimFileOp::Create);
    DosRomResult r = Write("C:\\NEW.ROM", true).result;
    if (c.written) {
        EXPECT_EQ(r, DosRomWritten);
        EXPECT_TRUE(ReadHostFile("DOSROM") == staging::WrappedRom(rom));
    } else {
        EXPECT_EQ(r, DosRomNoSpace);
        EXPECT_EQ(machine().FileOpCount(SimFileOp::Create), createsBefore);
        if (c.existingDosRom >= 0) {
            EXPECT_TRUE(ReadHostFile("DOSROM") == Bytes((size_t)c.existingDosRom, 0x77));
        }
        // Only the source and, where there was one, the earlier DOSROM may remain.
        EXPECT_EQ(HostFiles().size(), c.existingDosRom >= 0 ? 2u : 1u);
    }
}

// Free space equal to the need is enough and one byte less is not, with or without an earlier
// DOSROM. In the last case nothing is free and the DOSROM there has exactly the size needed,
// 100000 + 56: overwriting it would fit, but its space must not be counted as free.
INSTANTIATE_TEST_SUITE_P(Space, FreeSpace,
                         testing::Values(SpaceCase{0, -1, true}, SpaceCase{-1, -1, false}, SpaceCase{0, 1000, true},
                                         SpaceCase{-1, 1000, false}, SpaceCase{-(int64_t)100056, 100056, false}));

// A failure while the new copy is written, or while it is put in place,
// removes the new copy and leaves the earlier DOSROM (or its absence) as it
// was.
struct FailureCase {
    const char* name;
    int64_t sizeGiven;  // the size handed to the writer; -1: the file's own
    SimFileOp op;       // the nth operation of this kind from the write's start
    // Counted from 1; 0 injects no fault, for the case that fails by its size alone.
    uint32_t nth;
    SimFaultKind kind;
    DosRomResult result;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class WriteFailures : public DosRomWrite, public testing::WithParamInterface<FailureCase> {};

TEST_P(WriteFailures, LeaveTheEarlierDosRomAndNoTemporaryFile) {
    const FailureCase& c = GetParam();
    const Bytes rom = staging::FirmwareImage(70000);  // three chunks
    WriteHostFile("NEW.ROM", rom);
    for (bool hadEarlier : {true, false}) {
        SCOPED_TRACE(hadEarlier ? "an earlier DOSROM" : "no earlier DOSROM");
        std::error_code ec;
        fs::remove(driveC() / "DOSROM", ec);
        if (hadEarlier) WriteHostFile("DOSROM", Bytes(50000, 0x42));
        // Taken after the earlier DOSROM is set up or removed, so the comparison below covers both
        // situations.
        const std::set<std::string> before = HostFiles();
        // The machine counts operations from its own start, so the case's number is added to the
        // count reached so far.
        if (c.nth) machine().InjectFileFault(c.op, machine().FileOpCount(c.op) + c.nth, c.kind);
        EXPECT_EQ(Write("C:\\NEW.ROM", true, c.sizeGiven).result, c.result);
        EXPECT_EQ(HostFiles(), before);
        if (hadEarlier) {
            EXPECT_TRUE(ReadHostFile("DOSROM") == Bytes(50000, 0x42));
        }
    }
}

// The size 70001 asks for one byte more than the file has. For the full disk, write 1 is the
// header, write 2 the first 0xFE00 bytes and write 3 the remaining 4976, so the fault strikes when
// most of the copy is already on the drive.
INSTANTIATE_TEST_SUITE_P(Cases, WriteFailures,
                         testing::Values(FailureCase{"source shorter than its size is not padded with zeros", 70001,
                                                     SimFileOp::Any, 0, SimFaultKind::Fail, DosRomReadFailed},
                                         // The drive reports room, but a write falls short (what a full disk does).
                                         FailureCase{"full disk during the copy", -1, SimFileOp::Write, 3,
                                                     SimFaultKind::Short, DosRomWriteFailed},
                                         // Three reads copy the file; the next one is the read-back of DOSROM.
                                         FailureCase{"new copy reads back short", -1, SimFileOp::Read, 4,
                                                     SimFaultKind::Short, DosRomVerifyFailed}),
                         [](const testing::TestParamInfo<FailureCase>& i) {
                             // A test name may not hold blanks or punctuation, so these become
                             // underscores: "full disk during the copy" gives
                             // full_disk_during_the_copy. The cast is needed because isalnum is
                             // undefined for a negative char.
                             std::string n;
                             for (const char* p = i.param.name; *p; ++p)
                                 n += std::isalnum((unsigned char)*p) ? *p : '_';
                             return n;
                         });

TEST_F(DosRomWrite, NewCopyThatCannotBePutInPlaceLeavesTheEarlierDosRom) {
    const Bytes rom = staging::FirmwareImage(7000);
    WriteHostFile("NEW.ROM", rom);
    for (bool hadEarlier : {true, false}) {
        SCOPED_TRACE(hadEarlier ? "an earlier DOSROM" : "no earlier DOSROM");
        std::error_code ec;
        fs::remove(driveC() / "DOSROM", ec);
        if (hadEarlier) WriteHostFile("DOSROM", Bytes(500, 0x42));
        const std::set<std::string> before = HostFiles();
        // With an earlier DOSROM, rename 1 moves it aside; the last rename
        // would put the new copy in place.
        machine().InjectFileFault(SimFileOp::Rename, machine().FileOpCount(SimFileOp::Rename) + (hadEarlier ? 2 : 1));
        Written w = Write("C:\\NEW.ROM", true);
        // With an earlier DOSROM three renames matter: the first moves it aside, the second fails,
        // and a third must give it its name back. The fault strikes once, so that third rename
        // goes through.
        EXPECT_EQ(w.result, DosRomCannotReplace);
        EXPECT_EQ(w.earlier, "") << "the earlier DOSROM has its name back";
        EXPECT_EQ(HostFiles(), before);
        if (hadEarlier) {
            EXPECT_TRUE(ReadHostFile("DOSROM") == Bytes(500, 0x42));
        }
    }
}

// Every file operation of a write, and every allocation, failing in turn:
// either DOSROM is complete and right and the earlier one waits under the
// name the writer gives, or the drive holds just what it held before.
struct Sweep {
    const char* name;
    bool useRomFile;
    bool hadEarlier;
};
void PrintTo(const Sweep& c, std::ostream* os) { *os << c.name; }

class FaultSweep : public DosRomWrite, public testing::WithParamInterface<Sweep> {
protected:
    const Bytes kEarlier = Bytes(20000, 0x42);

    // Fresh drives and inputs; returns what DOSROM must hold.
    Bytes Prepare() {
        machine().Reset();
        // The drive is mapped again after the reset, and emptied below, so nothing left by one
        // fault can influence the next round.
        machine().MapDrive('C', driveC());
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(driveC())) fs::remove_all(e.path(), ec);
        if (GetParam().hadEarlier) WriteHostFile("DOSROM", kEarlier);
        if (GetParam().useRomFile) {
            Bytes rom = staging::FirmwareImage(70000);
            WriteHostFile("NEW.ROM", rom);
            return staging::WrappedRom(rom);
        }
        Bytes package = staging::Package(staging::FirmwareImage(70000), 5000, 3000);
        WriteHostFile("NEW.ROM", package);
        return package;
    }
    void Check(const Written& w, const Bytes& expected, const std::string& what, std::set<DosRomResult>* seen) {
        // The results are collected so that the sweep can show at its end which failures it really
        // reached.
        seen->insert(w.result);
        // Builds the exact list of files the drive may hold for this result; anything beyond it is
        // a leftover.
        std::set<std::string> files = {"NEW.ROM"};
        if (w.result == DosRomWritten) {
            EXPECT_TRUE(Host(w.dosRomPath) == expected) << what;
            files.insert("DOSROM");
            if (GetParam().hadEarlier) {
                // rfind with position 0 tests for a prefix. Which of the numbered names was used
                // is left open, since a failed rename makes the writer try another. The ASSERT
                // also keeps the substr below from running on a string that is too short.
                ASSERT_EQ(w.earlier.rfind("C:\\DOSROM.OL", 0), 0u) << what << ": " << w.earlier;
                EXPECT_TRUE(Host(w.earlier) == kEarlier) << what;
                files.insert(w.earlier.substr(3));
            } else {
                EXPECT_EQ(w.earlier, "") << what;
            }
        } else {
            if (GetParam().hadEarlier) {
                files.insert("DOSROM");
                EXPECT_TRUE(ReadHostFile("DOSROM") == kEarlier) << what << ": result " << (int)w.result;
            }
        }
        EXPECT_EQ(HostFiles(), files) << what << ": result " << (int)w.result;
    }
};

TEST_P(FaultSweep, EveryFileOperationFailing) {
    Prepare();
    uint32_t before = machine().FileOpCount();
    ASSERT_EQ(Write("C:\\NEW.ROM", GetParam().useRomFile).result, DosRomWritten);
    // A run without faults measures how many rounds are needed, so the sweep follows the writer
    // when its operations change.
    const uint32_t ops = machine().FileOpCount() - before - 1;  // the test's own close
    std::set<DosRomResult> seen;
    for (uint32_t n = 1; n <= ops; ++n) {
        // A short transfer is a case of its own: the call reports fewer bytes than asked for
        // instead of an error, and the writer has to notice that.
        for (SimFaultKind kind : {SimFaultKind::Fail, SimFaultKind::Short}) {
            Bytes expected = Prepare();
            // The open and the seek in Write belong to the test, so they are skipped: n = 1 hits
            // the third operation, the first that the writer makes.
            machine().InjectFileFault(SimFileOp::Any, machine().FileOpCount() + 2 + n, kind);  // after open, seek
            Check(Write("C:\\NEW.ROM", GetParam().useRomFile), expected,
                  "operation " + std::to_string(n) + (kind == SimFaultKind::Short ? " short" : " failed"), &seen);
        }
    }
    // A create or a rename aside that fails tries the next name: no single
    // fault reaches DosRomCannotCreate.
    for (DosRomResult r : {DosRomReadFailed, DosRomWriteFailed, DosRomVerifyFailed, DosRomCannotReplace})
        EXPECT_TRUE(seen.count(r)) << "no operation led to result " << (int)r;
}

TEST_P(FaultSweep, EveryAllocationFailing) {
    Prepare();
    machine().ArmHeap(true);
    uint32_t before = machine().AllocCount();
    Written clean = Write("C:\\NEW.ROM", GetParam().useRomFile);
    const uint32_t allocations = machine().AllocCount() - before;
    machine().ArmHeap(false);
    ASSERT_EQ(clean.result, DosRomWritten);
    std::set<DosRomResult> seen;
    for (uint32_t n = 1; n <= allocations; ++n) {
        Bytes expected = Prepare();
        // The steps of Write are spelled out here, so that the path and the result object are
        // built before the heap is armed and the fault can only strike inside WriteDosRom.
        DosHandle h = DosOpenRead("C:\\NEW.ROM");
        uint32_t size = DosSeek(h, 0, SeekEnd);
        TextString packFilePath("C:\\NEW.ROM");
        StagedDosRom staged;
        machine().ArmHeap(true);
        // Set after arming and directly before the call, so n = 1 is the writer's first
        // allocation.
        machine().InjectAllocFault(machine().AllocCount() + n);
        DosRomResult r = WriteDosRom(h, size, packFilePath, GetParam().useRomFile, &staged);
        machine().ArmHeap(false);
        // Withdrawn at once, before the results are copied into strings for the check.
        machine().InjectAllocFault(0);
        (void)DosClose(h);
        Check({r, staged.path.Text(), staged.imageOffset, staged.earlier.Text()}, expected,
              "allocation " + std::to_string(n), &seen);
    }
    // At least one failed allocation must come back as a lack of memory; otherwise the sweep could
    // pass without having hit anything.
    EXPECT_TRUE(seen.count(DosRomNoMemory)) << allocations << " allocations";
}

// Both layouts, each with and without an earlier DOSROM. The names become part of the test names,
// so they hold letters only.
INSTANTIATE_TEST_SUITE_P(Kinds, FaultSweep,
                         testing::Values(Sweep{"RomFile", true, false}, Sweep{"Package", false, false},
                                         Sweep{"RomFileOverAnEarlierDosRom", true, true},
                                         Sweep{"PackageOverAnEarlierDosRom", false, true}),
                         [](const testing::TestParamInfo<Sweep>& i) { return std::string(i.param.name); });

}  // namespace

// The package compatibility check: the version rule, the model comparison
// and the scan for "$CN1368$" records, also across the reader's buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/DosRom.h"
#include "app/PackageCheck.h"
#include "app/PackageReader.h"
#include "lib/TextString.h"
#include "seam/DosServices.h"
#include "tests/support/StagingFixture.h"

namespace {

using staging::Bytes;
using staging::ImageRecord;
using staging::RecordBytes;

class PackageCheckTest : public SimFixture {
protected:
    // failAlloc: the nth allocation of the check itself fails (0: none).
    PackageCheckResult Check(const Bytes& file, const std::string& running = "DEMO-BOARD", uint16_t minMajor = 1,
                             uint16_t minMinor = 5, uint32_t failAlloc = 0) {
        WriteHostFile("PKG.BIN", file);
        DosHandle h = DosOpenRead("C:\\PKG.BIN");
        EXPECT_NE(h, kNoHandle);
        // The check seeks to the start itself.
        uint8_t skip[3];
        (void)DosRead(h, skip, sizeof skip);
        TextString model(running.c_str());
        if (failAlloc) {
            machine().ArmHeap(true);
            machine().InjectAllocFault(machine().AllocCount() + failAlloc);
        }
        PackageCheckResult r = CheckPackage(h, minMajor, minMinor, model);
        machine().ArmHeap(false);
        machine().InjectAllocFault(0);
        (void)DosClose(h);
        return r;
    }
};

// filler bytes, then each piece in turn.
Bytes Concat(std::initializer_list<Bytes> pieces) {
    Bytes out;
    for (const Bytes& p : pieces) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Filler(size_t n, uint8_t value = 0x11) { return Bytes(n, value); }
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes FirstBytes(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

struct VersionCase {
    uint8_t major, minor;
    PackageCheckResult expected;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << (int)c.major << "." << (int)c.minor; }

class VersionRule : public PackageCheckTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(VersionRule, AgainstMinimumTwoPointTwenty) {
    const VersionCase& c = GetParam();
    Bytes file = Concat({Filler(100), RecordBytes(ImageRecord("DEMO-BOARD", c.major, c.minor)), Filler(100)});
    EXPECT_EQ(Check(file, "DEMO-BOARD", 2, 20), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionRule,
                         testing::Values(VersionCase{3, 0, PackageOk}, VersionCase{2, 20, PackageOk},
                                         VersionCase{2, 21, PackageOk}, VersionCase{2, 19, PackageTooOld},
                                         VersionCase{1, 99, PackageTooOld}, VersionCase{0xFF, 0, PackageOk},
                                         VersionCase{2, 0xFF, PackageOk}));

BiosIdRecord WithRawModel(const uint8_t* model32) {
    BiosIdRecord r = ImageRecord();
    std::memcpy(r.ModelName, model32, 32);
    return r;
}

BiosIdRecord BadChecksum() {
    BiosIdRecord r = ImageRecord();
    r.CheckSum ^= 0x55;
    return r;
}

const std::string kLetters32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

struct ScanCase {
    const char* name;
    Bytes file;
    std::string running;
    PackageCheckResult expected;
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class Scan : public PackageCheckTest, public testing::WithParamInterface<ScanCase> {};

TEST_P(Scan, FindsTheDecidingRecord) {
    const ScanCase& c = GetParam();
    EXPECT_EQ(Check(c.file, c.running), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Scan,
    testing::Values(
        ScanCase{"empty file", {}, "DEMO-BOARD", PackageWrongModel},
        ScanCase{"record at the very start", Concat({RecordBytes(ImageRecord()), Filler(10)}), "DEMO-BOARD", PackageOk},
        ScanCase{"model in another letter case", Concat({Filler(9), RecordBytes(ImageRecord("demo-Board"))}),
                 "DEMO-BOARD", PackageOk},
        ScanCase{"trailing dots in the field", Concat({Filler(9), RecordBytes(ImageRecord("DEMO-BOARD.."))}),
                 "DEMO-BOARD", PackageWrongModel},
        ScanCase{"trailing blanks in the field", Concat({Filler(9), RecordBytes(ImageRecord("DEMO-BOARD  "))}),
                 "DEMO-BOARD", PackageWrongModel},
        ScanCase{"accepted, then too old",
                 Concat({RecordBytes(ImageRecord("DEMO-BOARD", 1, 7)), Filler(50),
                         RecordBytes(ImageRecord("DEMO-BOARD", 1, 4))}),
                 "DEMO-BOARD", PackageTooOld},
        ScanCase{"too old, then accepted",
                 Concat({RecordBytes(ImageRecord("DEMO-BOARD", 1, 4)), Filler(50),
                         RecordBytes(ImageRecord("DEMO-BOARD", 1, 7))}),
                 "DEMO-BOARD", PackageOk},
        ScanCase{"matching, then another model",
                 Concat({RecordBytes(ImageRecord()), RecordBytes(ImageRecord("X", 0, 0))}), "DEMO-BOARD", PackageOk},
        ScanCase{"another model only", Concat({Filler(5), RecordBytes(ImageRecord("OTHER-BOARD", 9, 99))}),
                 "DEMO-BOARD", PackageWrongModel},
        ScanCase{"checksum not examined", Concat({Filler(5), RecordBytes(BadChecksum())}), "DEMO-BOARD", PackageOk},
        ScanCase{"two dollars, the second starting the record",
                 Concat({Filler(5), Text("$"), RecordBytes(ImageRecord())}), "DEMO-BOARD", PackageOk},
        ScanCase{"dollar C dollar C", Concat({Filler(5), Text("$C$"), RecordBytes(ImageRecord())}), "DEMO-BOARD",
                 PackageOk},
        ScanCase{"signature without its whole record at the end",
                 Concat({Filler(5), FirstBytes(RecordBytes(ImageRecord()), 63)}), "DEMO-BOARD", PackageWrongModel},
        ScanCase{"$C in the last bytes", Concat({RecordBytes(ImageRecord()), Text("$C"), Filler(20)}), "DEMO-BOARD",
                 PackageOk},
        ScanCase{"a lone $ as the last byte", Concat({Filler(70), Text("$")}), "DEMO-BOARD", PackageWrongModel},
        ScanCase{"32-letter model without a NUL",
                 Concat({Filler(3), RecordBytes(WithRawModel(reinterpret_cast<const uint8_t*>(kLetters32.data())))}),
                 kLetters32, PackageOk},
        ScanCase{"running name longer than the field counts for its first 32",
                 Concat({Filler(3), RecordBytes(WithRawModel(reinterpret_cast<const uint8_t*>(kLetters32.data())))}),
                 kLetters32 + "XYZ", PackageOk},
        ScanCase{"empty running name against a named record", Concat({RecordBytes(ImageRecord())}), "",
                 PackageWrongModel},
        ScanCase{"empty running name against an empty ModelName", Concat({RecordBytes(ImageRecord(""))}), "",
                 PackageOk},
        // The program's own texts: "$CN1368$" followed by other text names no
        // board; the image's record later decides.
        ScanCase{"program texts ahead of the image",
                 Concat({Filler(40), Text("$CN1368$This utility is not for this platform!"), Filler(80),
                         RecordBytes(ImageRecord())}),
                 "DEMO-BOARD", PackageOk}));

// Records and "$C" pairs that straddle the reader's buffer: the candidate
// must be read whole and the scan resume right after its "$".
class BufferEdges : public PackageCheckTest, public testing::WithParamInterface<size_t> {};

TEST_P(BufferEdges, RecordAcrossTheBufferEdge) {
    const size_t at = GetParam();
    Bytes file = Concat({Filler(at), RecordBytes(ImageRecord()), Filler(3 * PackageReader::kBufferSize)});
    EXPECT_EQ(Check(file), PackageOk) << "record at " << at;

    // Too old, followed just past the edge by an accepted one that must not be
    // skipped.
    Bytes two = Concat(
        {Filler(at), RecordBytes(ImageRecord("DEMO-BOARD", 1, 0)), Text("$"), RecordBytes(ImageRecord()), Filler(100)});
    EXPECT_EQ(Check(two), PackageOk) << "records at " << at;
}

INSTANTIATE_TEST_SUITE_P(Offsets, BufferEdges,
                         testing::Values(PackageReader::kBufferSize - 1, PackageReader::kBufferSize - 2,
                                         PackageReader::kBufferSize - 63, PackageReader::kBufferSize - 64,
                                         PackageReader::kBufferSize, 2 * PackageReader::kBufferSize - 30));

TEST_F(PackageCheckTest, LargePackageWithTheRecordNearTheEnd) {
    Bytes image = staging::FirmwareImage(3 * 1024 * 1024 + 17, 3 * 1024 * 1024 - 5);
    EXPECT_EQ(Check(staging::Package(image)), PackageOk);
    EXPECT_EQ(Check(staging::Package(image), "OTHER"), PackageWrongModel);
}

TEST_F(PackageCheckTest, ScanWorksWithTheSmallerBufferWhenTheHeapIsShort) {
    // The reader's first buffer cannot be had: it goes on with a smaller one.
    Bytes file = Concat({Filler(PackageReader::kBufferSize / 2 - 10), RecordBytes(ImageRecord("DEMO-BOARD", 1, 0)),
                         Filler(PackageReader::kBufferSize), RecordBytes(ImageRecord())});
    EXPECT_EQ(Check(file, "DEMO-BOARD", 1, 5, 1), PackageOk);
}

TEST_F(PackageCheckTest, ReadErrorEndsTheScanLikeTheEnd) {
    Bytes file = Concat({RecordBytes(ImageRecord("DEMO-BOARD", 1, 0)), Filler(2 * PackageReader::kBufferSize),
                         RecordBytes(ImageRecord())});
    // The first read is the test's own; the second is the reader's first
    // buffer; the third fails.
    machine().InjectFileFault(SimFileOp::Read, 3);
    EXPECT_EQ(Check(file), PackageTooOld);
}

// The check can ride along with a copy that hands it the package in
// chunks: a record that starts in one piece and ends in a later one is
// found, none is seen twice, and a "$CN1368$" cut short by the end of the
// bytes is no record, whatever the sizes of the pieces.
TEST_F(PackageCheckTest, ScanFindsTheSameRecordsInPiecesOfAnySize) {
    const Bytes tooOld = RecordBytes(ImageRecord("DEMO-BOARD", 1, 0)), ok = RecordBytes(ImageRecord());
    struct Case {
        const char* name;
        Bytes file;
        PackageCheckResult expected;
    } cases[] = {
        {"the last whole record is too old",
         Concat({Filler(50), tooOld, Filler(3), Text("$"), ok, Filler(1), tooOld, Filler(2), FirstBytes(ok, 63)}),
         PackageTooOld},
        {"the last whole record is accepted",
         Concat({Filler(50), tooOld, Text("$$"), ok, Filler(10), FirstBytes(tooOld, 63)}), PackageOk},
        {"records back to back", Concat({ok, tooOld, ok}), PackageOk},
        {"a record only, cut by one byte", FirstBytes(ok, 63), PackageWrongModel},
    };
    for (const Case& c : cases) {
        for (size_t piece : {(size_t)1, (size_t)2, (size_t)8, (size_t)62, (size_t)63, (size_t)64, (size_t)65,
                             (size_t)127, (size_t)200, c.file.size()}) {
            PackageScan scan(1, 5, TextString("DEMO-BOARD"));
            for (size_t at = 0; at < c.file.size(); at += piece) {
                const size_t n = std::min(piece, c.file.size() - at);
                scan.Scan(FarAddressOf(c.file.data() + at), (uint16_t)n);
            }
            EXPECT_EQ(scan.Result(), c.expected) << c.name << ", pieces of " << piece;
        }
        EXPECT_EQ(Check(c.file), c.expected) << c.name << ", read from the file";
    }
}

// The scans read up to the file's size and never ask DOS for more: a
// device (its size reads as 0; a read of CON waits for a key) is not read at
// all, and a file that fills the buffer exactly takes one read, none past
// its end.
TEST_F(PackageCheckTest, ScansReadNoFurtherThanTheFileSize) {
    DosHandle con = DosOpenRead("CON");
    ASSERT_NE(con, kNoHandle);
    const uint32_t before = machine().FileOpCount(SimFileOp::Read);
    EXPECT_EQ(CheckPackage(con, 1, 5, TextString("DEMO-BOARD")), PackageWrongModel);
    Place_Offset record;
    EXPECT_FALSE(FindPlaceOffset(con, &record));
    EXPECT_EQ(machine().FileOpCount(SimFileOp::Read), before);
    EXPECT_FALSE(machine().HasError(SimErrorKind::DeviceRead));
    EXPECT_TRUE(DosClose(con));

    const Bytes file = Concat({Filler(PackageReader::kBufferSize - 64), RecordBytes(ImageRecord())});
    const uint32_t reads = machine().FileOpCount(SimFileOp::Read);
    EXPECT_EQ(Check(file), PackageOk);
    EXPECT_EQ(machine().FileOpCount(SimFileOp::Read) - reads, 2u);  // the test's own and one buffer
}

}  // namespace

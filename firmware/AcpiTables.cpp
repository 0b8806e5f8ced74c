#include "firmware/AcpiTables.h"

#include "firmware/BiosIdRecord.h"
#include "firmware/TableList.h"
#include "seam/Bytes.h"
#include "platform/PlatformIo.h"

namespace {

// The RSDP lies on a 16-byte boundary in 0xE0000-0xFFFFF.
constexpr uint32_t kRsdpAreaStart = 0xE0000;
constexpr int16_t kRsdpAreaBlocks = 512;  // of 256 bytes
constexpr int16_t kRsdpSlotsPerBlock = 16;
constexpr uint8_t kRsdpSlotSize = 16;
constexpr char kRsdpSignature[] = "RSD PTR ";
constexpr uint8_t kRsdpSignatureLength = 8;
constexpr uint8_t kRsdpReadLength = 36;
constexpr uint8_t kRsdpChecksumLength = 20;
constexpr uint32_t kRsdpRevision0Length = 20;
constexpr uint8_t kRsdpRevision = 15;
constexpr uint8_t kRsdpRsdtAddress = 16;
constexpr uint8_t kRsdpLength = 20;

constexpr uint8_t kSignatureLength = 4;
constexpr uint8_t kHeaderLengthField = 4;
constexpr char kRsdtSignature[] = "RSDT";
constexpr char kFacpSignature[] = "FACP";
constexpr uint8_t kFacpFirmwareCtrl = 36;
constexpr uint8_t kFacpDsdt = 40;

bool SignatureIs(const uint8_t* header, const char* signature) {
    return CompareBytes(header, signature, kSignatureLength) == 0;
}

}  // namespace

AcpiTables::AcpiTables(const PlatformIo& platform) : found(false), io(platform), tables(new TableList) {
    if (!tables) return;
    found = SearchRsdp();
    if (found) WalkTables();
}

AcpiTables::~AcpiTables() {
    if (tables) {
        for (int16_t i = 0; i < tables->Count(); ++i) delete static_cast<TableRecord*>(tables->ItemAt(i));
        delete tables;
    }
}

bool AcpiTables::SearchRsdp() {
    uint8_t block[PlatformIo::kPhysBlockSize];
    uint8_t rsdp[kRsdpReadLength];
    for (int16_t b = 0; b < kRsdpAreaBlocks; ++b) {
        const uint32_t blockAddress = kRsdpAreaStart + (uint32_t)b * PlatformIo::kPhysBlockSize;
        io.ReadPhysBlock(blockAddress, block);
        for (int16_t slot = 0; slot < kRsdpSlotsPerBlock; ++slot) {
            // The whole signature is compared only where its first byte is.
            const uint8_t* at = block + slot * kRsdpSlotSize;
            if (at[0] != (uint8_t)kRsdpSignature[0] || CompareBytes(at, kRsdpSignature, kRsdpSignatureLength) != 0)
                continue;
            const uint32_t candidate = blockAddress + (uint32_t)slot * kRsdpSlotSize;
            io.CopyPhys(candidate, rsdp, sizeof rsdp);
            if (!RecordChecksumOk(rsdp, kRsdpChecksumLength)) continue;
            // The 32-bit RSDT is walked whatever the revision.
            AppendRecord(candidate, rsdp[kRsdpRevision] == 0 ? kRsdpRevision0Length : LoadLe32(rsdp + kRsdpLength));
            if (tables->Count() == 0) return false;  // no record: as if there were no RSDP
            AppendRecord(LoadLe32(rsdp + kRsdpRsdtAddress), 0);
            return true;
        }
    }
    return false;
}

void AcpiTables::WalkTables() {
    // The count is read afresh each time: records appended here are visited
    // by the same walk. Index 0, the RSDP, has no table header.
    for (int16_t index = 1; index < tables->Count(); ++index) {
        TableRecord* record = static_cast<TableRecord*>(tables->ItemAt(index));
        uint8_t header[kHeaderLength];
        io.CopyPhys(record->address, header, sizeof header);
        record->length = LoadLe32(header + kHeaderLengthField);

        const bool isRsdt = SignatureIs(header, kRsdtSignature);
        const bool isFacp = !isRsdt && SignatureIs(header, kFacpSignature);
        if (!isRsdt && !isFacp) continue;
        // A table that cannot be whole, or one met before (tables that list
        // each other), is not parsed.
        if (!LengthUsable(index, record->length) || SeenBefore(index, record->address)) continue;

        const uint32_t length = record->length;
        const HeapBuffer copy(length);
        const uint8_t* table = copy.Bytes();
        if (!table) continue;
        io.CopyPhys(record->address, copy.Bytes(), length);
        if (isRsdt) {
            const uint32_t entries = (length - kHeaderLength) / 4;
            for (uint32_t e = 0; e < entries; ++e) {
                const uint32_t address = LoadLe32(table + kHeaderLength + 4 * e);
                if (address != 0) AppendRecord(address, 0);
            }
        } else {
            // Both are taken even when 0; a short FACP gives only what it holds.
            if (length >= kFacpFirmwareCtrl + 4u) AppendRecord(LoadLe32(table + kFacpFirmwareCtrl), 0);
            if (length >= kFacpDsdt + 4u) AppendRecord(LoadLe32(table + kFacpDsdt), 0);
        }
    }
}

void AcpiTables::AppendRecord(uint32_t address, uint32_t length) {
    if (tables->Count() >= kMaxRecords) return;
    TableRecord* record = new TableRecord;
    if (!record) return;
    record->address = address;
    record->length = length;
    if (!tables->Append(record)) delete record;
}

bool AcpiTables::SeenBefore(int16_t index, uint32_t address) const {
    for (int16_t i = 1; i < index; ++i)
        if (static_cast<const TableRecord*>(tables->ItemAt(i))->address == address) return true;
    return false;
}

bool AcpiTables::LengthUsable(int16_t index, uint32_t length) {
    const uint32_t least = index == 0 ? kRsdpRevision0Length : kMinTableLength;
    return length >= least && length <= kMaxTableLength;
}

bool AcpiTables::FindTable(const char* signature, uint32_t* address, uint32_t* length) const {
    if (!tables || !signature || TextLength(signature) != kSignatureLength) return false;
    for (int16_t index = 0; index < tables->Count(); ++index) {
        const TableRecord* record = static_cast<const TableRecord*>(tables->ItemAt(index));
        // Headers are read again, not cached.
        uint8_t header[kHeaderLength];
        io.CopyPhys(record->address, header, sizeof header);
        if (!SignatureIs(header, signature)) continue;
        if (!LengthUsable(index, record->length)) continue;
        *address = record->address;
        *length = record->length;
        return true;
    }
    return false;
}

const uint8_t* AcpiTables::GetTable(const char* signature, uint32_t* length) {
    uint32_t address = 0;
    uint32_t size = 0;
    if (!FindTable(signature, &address, &size)) return nullptr;
    HeapBuffer copy(size);
    if (copy.IsEmpty()) return nullptr;
    io.CopyPhys(address, copy.Bytes(), size);
    tableCopy = static_cast<HeapBuffer&&>(copy);
    if (length) *length = size;
    return tableCopy.Bytes();
}

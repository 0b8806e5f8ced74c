#include "firmware/FirmwareInfo.h"

#include "platform/PlatformIo.h"

FirmwareInfo::FirmwareInfo(const PlatformIo& io) : supported(false), CurBIOSMinMajor(0), CurBIOSMinMinor(0), record() {
    supported = LocateRecord(io);
    if (!supported) return;
    modelName = TextString(record.ModelName, kBiosIdModelNameSize).Trim();
    modelNameNoDots = StripTrailingDots(modelName);
    if (record.Revison != '0' && record.Revison != '\0')
        versionText = TextString::Format("%c%d.%02d%c", record.PhaseCode, record.MajorVersion, record.MinorVersion,
                                         record.Revison);
    else
        versionText = TextString::Format("%c%d.%02d", record.PhaseCode, record.MajorVersion, record.MinorVersion);
    dateText = TextString::Format("%d/%02d/%02d", record.Year, record.Month, record.Day);
    CurBIOSMinMajor = record.CurBIOSMinMajor;
    CurBIOSMinMinor = record.CurBIOSMinMinor;
}

bool FirmwareInfo::LocateRecord(const PlatformIo& io) {
    // The n-th occurrence from the start of the range is the first one after
    // the (n-1)-th, so each search goes on right after the copy it rejected:
    // one pass over the BIOS area however many bad copies it holds.
    const BiosIdSignatureBytes signature = BiosIdSignature();
    uint32_t from = kSearchStart;
    const uint32_t end = kSearchStart + kSearchLength;
    for (;;) {
        const uint32_t address =
            io.FindSignature(from, end - from, 0, signature.bytes, kBiosIdSignatureLength);
        if (address == kNoPhysAddress) return false;
        io.CopyPhys(address, &record, kBiosIdRecordSize);
        if (RecordChecksumOk(reinterpret_cast<const uint8_t*>(&record), kBiosIdRecordSize)) return true;
        from = address + 1;
    }
}

TextString FirmwareInfo::StripTrailingDots(const TextString& text) {
    TextString result = text;
    while (!result.IsEmpty() && result.At(result.Length()) == '.') result.Erase(result.Length(), 1);
    return result;
}

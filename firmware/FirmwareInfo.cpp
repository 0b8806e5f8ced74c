#include "firmware/FirmwareInfo.h"

#include "platform/PlatformIo.h"

FirmwareInfo::FirmwareInfo() : supported(false), CurBIOSMinMajor(0), CurBIOSMinMinor(0), record() {
    supported = LocateRecord();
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

bool FirmwareInfo::LocateRecord() {
    for (uint16_t n = 0;; ++n) {
        const uint32_t address =
            gPlatformIo->FindSignature(kSearchStart, kSearchLength, n, reinterpret_cast<const uint8_t*>(kBiosIdSignature),
                                       kBiosIdSignatureLength);
        if (address == kNoPhysAddress) return false;
        gPlatformIo->CopyPhys(address, &record, kBiosIdRecordSize);
        if (RecordChecksumOk(reinterpret_cast<const uint8_t*>(&record), kBiosIdRecordSize)) return true;
    }
}

TextString FirmwareInfo::StripTrailingDots(const TextString& text) {
    TextString result = text;
    while (!result.IsEmpty() && result.At(result.Length()) == '.') result.Erase(result.Length(), 1);
    return result;
}

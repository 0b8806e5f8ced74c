// Identification of the running firmware from its BiosIdRecord in the BIOS
// area (0xE0000-0xFFFFF), read through the PlatformIo it is given.
// All the work is done by the constructor; afterwards the fields are only
// read.
#pragma once
#include <stdint.h>

#include "firmware/BiosIdRecord.h"
#include "lib/TextString.h"

class PlatformIo;

class FirmwareInfo {
public:
    explicit FirmwareInfo(const PlatformIo& io);

    // The text without its trailing dots; anything else before a dot stops
    // the stripping.
    [[nodiscard]] static TextString StripTrailingDots(const TextString& text);

    bool supported;              // a record with signature and valid checksum was found
    TextString modelName;        // ModelName, blanks and tabs trimmed at both ends
    TextString modelNameNoDots;  // modelName without its trailing dots
    TextString versionText;      // e.g. T1.07B
    TextString dateText;         // e.g. 2021/06/09
    uint16_t CurBIOSMinMajor;
    uint16_t CurBIOSMinMinor;
    BiosIdRecord record;  // the 64 bytes found

    static constexpr uint32_t kSearchStart = 0xE0000;
    static constexpr uint32_t kSearchLength = 0x20000;

private:
    // The first signature occurrence whose 64 bytes sum to zero, into record.
    [[nodiscard]] bool LocateRecord(const PlatformIo& io);
};

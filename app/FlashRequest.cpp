/*
 * Packs the path of a staged DOSROM, the image's offset in it and the option flags into the bytes
 * of a flash request. The path goes in without its drive, and RequestPathLength counts the same
 * characters that BuildFlashRequest stores.
 */
#include "app/FlashRequest.h"

#include "app/StagingOptions.h"
#include "seam/Bytes.h"
#include "lib/TextString.h"

uint16_t RequestFlags(const StagingOptions& options) {
    uint16_t flags = 0;
    if (options.qtAging) flags |= kFlagQtAging;
    if (options.noCheck) flags |= kFlagNoCheck;
    if (options.updateMe) flags |= kFlagUpdateMe;
    if (options.allFlags) flags |= kFlagAll;
    if (options.updateGbe) flags |= kFlagUpdateGbe;
    if (options.specialData) flags |= kFlagSpecialData;
    if (options.ovnFlag) flags |= kFlagOvn;
    return flags;
}

namespace {

// Index of the first character after the drive: after the first ':', or 0.
int16_t PathStart(const TextString& path) {
    // For "C:\DOSROM" the colon is at index 1, so the result is 2, the backslash.
    const char* text = path.Text();
    for (int16_t i = 0; i < path.Length(); ++i)
        if (text[i] == ':') return (int16_t)(i + 1);
    return 0;
}

}  // namespace

int16_t RequestPathLength(const TextString& dosRomPath) {
    return (int16_t)(dosRomPath.Length() - PathStart(dosRomPath));
}

bool BuildFlashRequest(const TextString& dosRomPath, const StagingOptions& options, uint32_t imageOffset,
                       FlashRequest* out) {
    // Stays 0 when the path is refused below, and the bytes are then untouched.
    out->size = 0;
    const int16_t start = PathStart(dosRomPath);
    const int16_t length = (int16_t)(dosRomPath.Length() - start);
    if (length > kRequestMaxPath) return false;

    uint8_t* b = out->bytes;
    const int16_t size = (int16_t)(kRequestHeaderSize + 2 * length);
    b[kRequestTypeAt] = kRequestType;
    StoreLe16(b + kRequestFlagsAt, RequestFlags(options));
    // One byte holds the size, so the header plus twice kRequestMaxPath must not pass 255.
    b[kRequestSizeAt] = (uint8_t)size;
    StoreLe32(b + kRequestImageOffsetAt, imageOffset);
    b[kRequestReservedAt] = 0;
    const char* text = dosRomPath.Text() + start;
    // No terminator is written: the size alone marks the path's end, 14 bytes past the header for
    // "\DOSROM".
    for (int16_t i = 0; i < length; ++i) {
        b[kRequestHeaderSize + 2 * i] = (uint8_t)UpperAscii(text[i]);
        b[kRequestHeaderSize + 2 * i + 1] = 0;
    }
    out->size = size;
    return true;
}

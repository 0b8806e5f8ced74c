#include "app/FlashRequest.h"

#include "app/StagingOptions.h"
#include "lib/Bytes.h"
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

TextString RequestPath(const TextString& dosRomPath) {
    TextString path = dosRomPath;
    if (path.Find(":") != 0) (void)path.AfterFirst(":");
    return path.Upper();
}

bool BuildFlashRequest(const TextString& dosRomPath, const StagingOptions& options, uint32_t imageOffset,
                       FlashRequest* out) {
    out->size = 0;
    TextString path = RequestPath(dosRomPath);
    int16_t length = path.Length();
    if (length > kRequestMaxPath) return false;

    uint8_t* b = out->bytes;
    int16_t size = (int16_t)(kRequestHeaderSize + 2 * length);
    b[kRequestTypeAt] = kRequestType;
    StoreLe16(b + kRequestFlagsAt, RequestFlags(options));
    b[kRequestSizeAt] = (uint8_t)size;
    StoreLe32(b + kRequestImageOffsetAt, imageOffset);
    b[kRequestReservedAt] = 0;
    const char* text = path.Text();
    for (int16_t i = 0; i < length; ++i) {
        b[kRequestHeaderSize + 2 * i] = (uint8_t)text[i];
        b[kRequestHeaderSize + 2 * i + 1] = 0;
    }
    out->size = size;
    return true;
}

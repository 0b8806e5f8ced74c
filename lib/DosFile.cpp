/*
 * Gives the handle up before DosClose, so no handle is closed twice.
 */
#include "lib/DosFile.h"

bool DosFile::Close() {
    if (handle == kNoHandle) return false;
    const DosHandle closing = handle;
    handle = kNoHandle;
    return DosClose(closing);
}

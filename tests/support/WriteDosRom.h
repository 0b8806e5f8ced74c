// The DOSROM writer's steps in a row, for the programs that write DOSROM
// and nothing else: WRITEROM.EXE (tests/dos/writerom/) and the writer's
// host tests. Header only, so that the DOS program and the host tests
// compile the same code.
#pragma once
#include <stdint.h>

#include "app/DosRom.h"
#include "lib/TextString.h"
#include "seam/DosServices.h"

// Writes DOSROM for the open package (or "/ROM:" file) of packageSize bytes
// whose path is packFilePath: DosRomWriter's three steps in a row, at
// DosRomPathFor(packFilePath), with the package's Place_Offset record
// searched for. Whether the flash request can describe that path is the
// caller's question. On DosRomWritten, staged describes it; on
// DosRomCannotReplace, staged.earlier names the earlier DOSROM when DOS
// would not give it its name back (empty otherwise). The package stays
// open; its file position is left anywhere.
[[nodiscard]] inline DosRomResult WriteDosRom(DosHandle package, uint32_t packageSize, const TextString& packFilePath,
                                              bool useRomFile, StagedDosRom* staged) {
    const TextString dosRomPath = DosRomPathFor(packFilePath);
    DosRomWriter writer(package, packageSize, packFilePath, dosRomPath, useRomFile);
    DosRomResult result = writer.Prepare(nullptr);
    if (result == DosRomStepOk) result = writer.Copy(nullptr);
    if (result == DosRomStepOk) result = writer.Finish(staged);
    return result;
}

// The colour text screen on DOS: cells through the screen memory of page 0
// at B800:0000, cursor and cursor shape through the BIOS video services
// (int 10h) on page 0.
#include "seam/Screen.h"

#include "seam/FarMemory.h"

namespace {

constexpr uint16_t kScreenSegment = 0xB800;

inline uint16_t CellOffset(uint8_t row, uint8_t column) { return (uint16_t)((row * kScreenColumns + column) * 2); }

struct VideoRegs {
    uint32_t eax, ebx, ecx, edx;
};

// int 10h with the given registers. Some BIOSes do not keep BP, SI or DI
// across video calls, so all three are saved here; after the call DF is
// cleared and ESP's high half zeroed again, as after int 21h
// (platform/dos/DosRuntime.h). Operands are registers only, since the
// pushes move ESP. Clobbers: EAX, EBX, ECX, EDX (written back into r),
// flags.
void Int10(VideoRegs& r) {
    asm volatile(
        "pushl %%ebp\n\t"
        "pushl %%esi\n\t"
        "pushl %%edi\n\t"
        "int $0x10\n\t"
        "cld\n\t"
        "movzwl %%sp, %%esp\n\t"
        "popl %%edi\n\t"
        "popl %%esi\n\t"
        "popl %%ebp"
        : "+a"(r.eax), "+b"(r.ebx), "+c"(r.ecx), "+d"(r.edx)
        :
        : "memory", "cc");
}

}  // namespace

uint16_t ScreenReadCell(uint8_t row, uint8_t column) { return FarPeekWord(kScreenSegment, CellOffset(row, column)); }

void ScreenWriteCell(uint8_t row, uint8_t column, uint16_t cell) {
    FarPokeWord(kScreenSegment, CellOffset(row, column), cell);
}

// AH=03h, BH=page: DH row, DL column, CX shape.
void ScreenGetCursor(uint8_t* row, uint8_t* column) {
    VideoRegs r = {0x0300, 0, 0, 0};
    Int10(r);
    *row = (uint8_t)(r.edx >> 8);
    *column = (uint8_t)r.edx;
}

// AH=02h, BH=page, DH row, DL column.
void ScreenSetCursor(uint8_t row, uint8_t column) {
    VideoRegs r = {0x0200, 0, 0, (uint32_t)((row << 8) | column)};
    Int10(r);
}

uint16_t ScreenGetCursorShape() {
    VideoRegs r = {0x0300, 0, 0, 0};
    Int10(r);
    return (uint16_t)r.ecx;
}

// AH=01h, CH start line, CL end line.
void ScreenSetCursorShape(uint16_t shape) {
    VideoRegs r = {0x0100, 0, shape, 0};
    Int10(r);
}

/*
 * Draws a character stream into the cells of the text screen, working on its own copy of the
 * cursor in row and column. Overflow is the way in: it takes up the BIOS cursor, lets Draw change
 * cells and that copy, and only then moves the BIOS cursor to match. Draw passes line ends to
 * LineFeed, which scrolls the window once the bottom row is reached.
 */
#include "lib/ConsoleBuf.h"

#include "seam/Screen.h"

namespace {

constexpr uint8_t kTabStop = 8;
constexpr uint8_t kBlank = ' ';

inline uint16_t Cell(uint8_t ch, uint8_t attribute) { return (uint16_t)(ch | (attribute << 8)); }

}  // namespace

ConsoleBuf::ConsoleBuf()
    : window{0, 0, kScreenColumns - 1, kScreenRows - 1}, attribute(0), row(0), column(0),
      cursorShape(ScreenGetCursorShape()), flushPrinted(StandardOutputIsDevice()) {
    Activate();
    // Has to follow Activate: until then row and column are 0, not the cursor's place. A cell's
    // high byte is its attribute.
    attribute = (uint8_t)(ScreenReadCell(row, column) >> 8);
}

void ConsoleBuf::Activate() {
    ScreenGetCursor(&row, &column);
    if (row < window.top) row = window.top;
    if (row > window.bottom) row = window.bottom;
    if (column < window.left) column = window.left;
    if (column > window.right) column = window.right;
}

void ConsoleBuf::SetForeground(int16_t colour) {
    Activate();
    // Attribute 0x1F with colour 14 gives 0x10 | 0x0E = 0x1E: the background stays, while the old
    // blink bit gives way to colour's.
    attribute = (uint8_t)((attribute & 0x70) | (colour & 0x8F));
}

int16_t ConsoleBuf::Overflow(int16_t ch) {
    if (ch == kEof) return 0;
    // Printed text moves the BIOS cursor, so it goes out before Activate reads that cursor.
    if (flushPrinted) StandardOutputBuf().Sync();
    Activate();
    Draw((uint8_t)ch);
    ScreenSetCursor(row, column);
    return ch;
}

// Everything is on the screen already.
int16_t ConsoleBuf::Sync() { return 0; }

void ConsoleBuf::Draw(uint8_t ch) {
    switch (ch) {
        case '\n':
            column = window.left;
            LineFeed();
            return;
        case '\r':
            column = window.left;
            return;
        case '\b':
            if (column > window.left) --column;
            return;
        case '\t':
            // From column 3 of a full-width window this writes five blanks and stops at 8. In the
            // last column Draw wraps to offset 0, which ends the loop too.
            do Draw(kBlank);
            while ((column - window.left) % kTabStop != 0);
            return;
        default:
            ScreenWriteCell(row, column, Cell(ch, attribute));
            if (column < window.right) {
                ++column;
            } else {
                column = window.left;
                LineFeed();
            }
            return;
    }
}

void ConsoleBuf::LineFeed() {
    if (row < window.bottom)
        ++row;
    else
        ScrollUp();
}

void ConsoleBuf::ScrollUp() {
    // Top row first, so each row is read before it is overwritten.
    for (uint8_t r = window.top; r < window.bottom; ++r)
        for (uint8_t c = window.left; c <= window.right; ++c)
            ScreenWriteCell(r, c, ScreenReadCell((uint8_t)(r + 1), c));
    for (uint8_t c = window.left; c <= window.right; ++c) ScreenWriteCell(window.bottom, c, Cell(kBlank, attribute));
}

/*
 * Turns output bytes into changes of a grid of cells, attribute in the high byte and character in
 * the low one. StdoutWrite captures the bytes, draws them or does both, and passes what it draws
 * to Teletype, which moves the same cursor that SetCursor places. SetCursor refuses positions
 * outside the grid and Teletype wraps and scrolls, so the cursor can index screen_ unchecked.
 */
#include "platform/sim/SimConsole.h"

void SimConsole::FillScreen(uint8_t attribute, char ch) {
    // The cast to uint8_t keeps a character from 0x80 up from being sign-extended into the
    // attribute byte.
    for (auto& row : screen_) row.fill((uint16_t)((attribute << 8) | (uint8_t)ch));
    cursorRow_ = 0;
    cursorColumn_ = 0;
}

std::string SimConsole::ScreenRowText(uint8_t row) const {
    std::string text;
    // The row wraps: 25 reads row 0.
    for (uint16_t cell : screen_[row % kScreenRows]) text.push_back((char)(cell & 0xFF));
    return text;
}

uint16_t SimConsole::ReadCell(uint8_t row, uint8_t column, SimErrorLog& errors) const {
    if (row >= kScreenRows || column >= kScreenColumns) {
        errors.Record(SimErrorKind::ScreenOutOfRange, "ScreenReadCell outside 80x25");
        return 0;
    }
    return screen_[row][column];
}

void SimConsole::WriteCell(uint8_t row, uint8_t column, uint16_t cell, SimErrorLog& errors) {
    if (row >= kScreenRows || column >= kScreenColumns) {
        errors.Record(SimErrorKind::ScreenOutOfRange, "ScreenWriteCell outside 80x25");
        return;
    }
    screen_[row][column] = cell;
}

void SimConsole::SetCursor(uint8_t row, uint8_t column, SimErrorLog& errors) {
    if (row >= kScreenRows || column >= kScreenColumns) {
        errors.Record(SimErrorKind::ScreenOutOfRange, "ScreenSetCursor outside 80x25");
        return;
    }
    cursorRow_ = row;
    cursorColumn_ = column;
}

void SimConsole::Teletype(uint8_t ch) {
    switch (ch) {
        case '\r':
            cursorColumn_ = 0;
            return;
        case '\n':
            break;
        case '\b':
            if (cursorColumn_ > 0) --cursorColumn_;
            return;
        case '\a':
            return;
        default:
            // Only the low byte changes: 'A' written over 0x1F20 gives 0x1F41.
            screen_[cursorRow_][cursorColumn_] = (uint16_t)((screen_[cursorRow_][cursorColumn_] & 0xFF00) | ch);
            // A character in column 79 wraps at once and goes on into the line feed below, so the
            // column never rests at 80.
            if (++cursorColumn_ < kScreenColumns) return;
            cursorColumn_ = 0;
            break;
    }
    if (++cursorRow_ < kScreenRows) return;
    // Past the last row the cursor stays there and the rows move up by one, the top one being
    // lost.
    cursorRow_ = kScreenRows - 1;
    for (size_t r = 1; r < kScreenRows; ++r) screen_[r - 1] = screen_[r];
    screen_[kScreenRows - 1].fill(0x0720);
}

void SimConsole::StdoutWrite(const uint8_t* bytes, size_t count) {
    if (!onConsole_) stdout_.append(reinterpret_cast<const char*>(bytes), count);
    if (!redirected_ || onConsole_)
        for (size_t i = 0; i < count; ++i) Teletype(bytes[i]);
}

bool SimConsole::TakeKey() {
    if (keys_.empty()) return false;
    keys_.erase(0, 1);
    return true;
}

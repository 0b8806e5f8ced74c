// The console of the simulated PC: the 80x25 text screen with its cursor,
// standard output and the keyboard.
//
// Standard output: bytes written to handle 1 are captured (StdoutText()).
// Unless redirected, they are also drawn on the screen as the BIOS teletype
// does (CR, LF, BS, BEL; the attribute of a cell is kept; the screen
// scrolls with attribute 0x07); handle 2 is drawn and not captured. The
// screen starts blank in attribute 0x07 with the cursor home. Keys wait in
// a queue (PushKeys) for "pause" to take one.
#pragma once

#include <stdint.h>

#include <array>
#include <string>

#include "seam/Screen.h"
#include "platform/sim/SimErrors.h"

class SimConsole {
public:
    void Reset() { *this = {}; }

    // Fills every cell with ch in attribute and homes the cursor.
    void FillScreen(uint8_t attribute, char ch = ' ');
    uint16_t Cell(uint8_t row, uint8_t column) const { return screen_[row % kScreenRows][column % kScreenColumns]; }
    std::string ScreenRowText(uint8_t row) const;  // the 80 characters of a row
    uint8_t CursorRow() const { return cursorRow_; }
    uint8_t CursorColumn() const { return cursorColumn_; }
    uint16_t CursorShape() const { return cursorShape_; }

    // The BIOS services behind seam/Screen.h: a position outside 80x25
    // records ScreenOutOfRange and does nothing (a read gives 0).
    uint16_t ReadCell(uint8_t row, uint8_t column, SimErrorLog& errors) const;
    void WriteCell(uint8_t row, uint8_t column, uint16_t cell, SimErrorLog& errors);
    void SetCursor(uint8_t row, uint8_t column, SimErrorLog& errors);
    void SetCursorShape(uint16_t shape) { cursorShape_ = shape; }
    void Teletype(uint8_t ch);

    void SetStdoutRedirected(bool redirected) { redirected_ = redirected; }
    bool StdoutRedirected() const { return redirected_; }
    // Handle 1 on CON for a while (DosStdoutToConsole): its bytes are drawn
    // on the screen and not captured.
    void SetStdoutOnConsole(bool onConsole) { onConsole_ = onConsole; }
    bool StdoutOnConsole() const { return onConsole_; }
    void StdoutWrite(const uint8_t* bytes, size_t count);
    void StdoutWrite(const std::string& text) {
        StdoutWrite(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    const std::string& StdoutText() const { return stdout_; }
    void ClearStdout() { stdout_.clear(); }
    // Drops what was captured after the first size bytes.
    void TruncateStdout(size_t size) { stdout_.resize(size); }

    void PushKeys(const std::string& keys) { keys_ += keys; }
    size_t KeysLeft() const { return keys_.size(); }
    // Takes the next key; false when none is left.
    bool TakeKey();

private:
    using Screen = std::array<std::array<uint16_t, kScreenColumns>, kScreenRows>;
    static constexpr Screen Blank() {
        Screen screen{};
        for (auto& row : screen)
            for (uint16_t& cell : row) cell = 0x0720;
        return screen;
    }

    Screen screen_ = Blank();
    uint8_t cursorRow_ = 0, cursorColumn_ = 0;
    uint16_t cursorShape_ = 0x0607;
    bool redirected_ = false;
    bool onConsole_ = false;
    std::string stdout_;
    std::string keys_;
};

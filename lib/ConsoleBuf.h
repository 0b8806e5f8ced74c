// The text console: a stream buffer that draws on the 80x25 colour text
// screen (seam/Screen.h), and the console output stream around it.
//
// Each character is drawn at once, with the current attribute, at the
// cursor; a line feed is drawn as carriage return and line feed, a carriage
// return goes to the window's first column, a backspace one column back
// (never past the first), a tab writes blanks to the next multiple of eight.
// Past the last column the cursor goes to the next line; past the bottom row
// the window scrolls up by one line and the new line is blank in the current
// attribute. The BIOS cursor follows every character.
//
// When the buffer is made it records the window (the whole screen), the
// attribute of the cell under the cursor (so the background that was there
// is kept), the cursor position and the cursor shape. DOS writes printed
// text at the BIOS cursor too, so the buffer takes the cursor up again each
// time it becomes active, and before every character it writes out the
// printed text that is still pending while handle 1 is the screen: both
// output paths then appear in the order the program wrote them.
#pragma once
#include <stdint.h>

#include "lib/Stream.h"

struct ConsoleWindow {
    uint8_t left, top, right, bottom;  // 0-based, inclusive
};

class ConsoleBuf : public StreamBuf {
public:
    ConsoleBuf();

    int16_t Overflow(int16_t ch) override;
    int16_t Sync() override;

    // Makes this console the active one: takes up the BIOS cursor, which
    // other writers may have moved, kept inside the window.
    void Activate();
    // Activates and sets the foreground colour and blink bit: attribute =
    // (attribute AND 0x70) OR (colour AND 0x8F).
    void SetForeground(int16_t colour);

    [[nodiscard]] uint8_t Attribute() const { return attribute; }
    [[nodiscard]] ConsoleWindow Window() const { return window; }
    [[nodiscard]] uint8_t CursorRow() const { return row; }
    [[nodiscard]] uint8_t CursorColumn() const { return column; }
    [[nodiscard]] uint16_t CursorShape() const { return cursorShape; }

private:
    void Draw(uint8_t ch);
    void LineFeed();
    void ScrollUp();

    ConsoleWindow window;
    uint8_t attribute;
    uint8_t row;
    uint8_t column;
    uint16_t cursorShape;
    // Handle 1 is the screen: pending printed text goes out before drawing.
    bool flushPrinted;
};

// The output stream to the text console, with its own console buffer.
class ConsoleOStream : public OStream {
public:
    ConsoleOStream() : OStream(&console) {}

    [[nodiscard]] ConsoleBuf& Console() { return console; }
    // The console's foreground-colour operation (see ConsoleBuf).
    void SetForeground(int16_t colour) { console.SetForeground(colour); }

private:
    ConsoleBuf console;
};

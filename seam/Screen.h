// The 80x25 colour text screen: cells (character and attribute) and the BIOS
// cursor. On DOS the screen memory at B800:0000 and int 10h; in the simulated
// PC its screen.
#pragma once
#include <stdint.h>

constexpr uint8_t kScreenColumns = 80;
constexpr uint8_t kScreenRows = 25;

// A cell: character in the low byte, attribute in the high byte.
uint16_t ScreenReadCell(uint8_t row, uint8_t column);
void ScreenWriteCell(uint8_t row, uint8_t column, uint16_t cell);
void ScreenGetCursor(uint8_t* row, uint8_t* column);
void ScreenSetCursor(uint8_t row, uint8_t column);
// Cursor shape as the BIOS keeps it (start line in the high byte).
uint16_t ScreenGetCursorShape();
void ScreenSetCursorShape(uint16_t shape);

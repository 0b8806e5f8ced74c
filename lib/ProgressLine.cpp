/*
 * Draws a labelled bar and percentage straight into the screen cells of one row. Start, Update and
 * Verified all go through Draw, which saves the row's cells before its first drawing so that Clear
 * can write them back. Draw does nothing unless the line is shown and a stage is started.
 */
#include "lib/ProgressLine.h"

#include "seam/DosServices.h"

namespace {

constexpr uint8_t kAttribute = 0x07;  // light grey on black
constexpr uint8_t kLabelCells = 11;
constexpr uint8_t kFull = 0xDB;   // the full block of the PC character set
constexpr uint8_t kEmpty = 0xB0;  // the light shade

uint8_t Percent(uint32_t done, uint32_t total) {
    // Capping at 100 keeps the bar within its cells; a total of 0 must not reach the division.
    if (total == 0 || done >= total) return 100;
    // done * 100 / total without overflow for totals up to 4 GB.
    return (uint8_t)(total >= 0x1000000 ? done / (total / 100) : done * 100 / total);
}

}  // namespace

ProgressLine::ProgressLine(bool shown)
    : shown(shown), started(false), drawn(false), row(0), lastTicks(0), total(0), label("") {}

void ProgressLine::Start(const char* stageLabel, uint32_t stageTotal) {
    // Only the pointer is kept, so the label must outlive the stage.
    label = stageLabel;
    total = stageTotal;
    started = true;
    Draw(0, false);
}

void ProgressLine::Update(uint32_t done) {
    if (!shown || !started) return;
    const uint32_t now = BiosTickCount();
    // The count starts again at midnight: a smaller value is time too.
    if (now - lastTicks < kRedrawTicks && now >= lastTicks) return;
    Draw(done, false);
}

void ProgressLine::Verified() { Draw(total, true); }

void ProgressLine::Draw(uint32_t done, bool verified) {
    if (!shown || !started) return;
    if (!drawn) {
        uint8_t column;
        // Read on the first drawing only: later ones stay on this row even if the cursor moves.
        ScreenGetCursor(&row, &column);
        for (uint8_t c = 0; c < kScreenColumns; ++c) saved[c] = ScreenReadCell(row, c);
        drawn = true;
    }
    lastTicks = BiosTickCount();
    const uint8_t percent = Percent(done, total);
    char text[kScreenColumns];
    uint8_t n = 0;
    for (const char* p = label; *p && n < kLabelCells - 1; ++p) text[n++] = *p;
    while (n < kLabelCells) text[n++] = ' ';
    // One cell per 2 percent, rounded down: 33 gives 16 full cells.
    const uint8_t full = (uint8_t)(percent * kBarCells / 100);
    for (uint8_t i = 0; i < kBarCells; ++i) text[n++] = (char)(i < full ? kFull : kEmpty);
    text[n++] = ' ';
    text[n++] = percent == 100 ? '1' : ' ';
    text[n++] = percent >= 10 ? (char)('0' + percent / 10 % 10) : ' ';
    text[n++] = (char)('0' + percent % 10);
    text[n++] = '%';
    // 66 cells are used so far and the word adds 9, so kScreenColumns must be at least 75.
    if (verified)
        for (const char* p = " verified"; *p; ++p) text[n++] = *p;
    while (n < kScreenColumns) text[n++] = ' ';
    for (uint8_t c = 0; c < kScreenColumns; ++c)
        ScreenWriteCell(row, c, (uint16_t)((kAttribute << 8) | (uint8_t)text[c]));
}

void ProgressLine::Clear() {
    if (drawn)
        for (uint8_t c = 0; c < kScreenColumns; ++c) ScreenWriteCell(row, c, saved[c]);
    drawn = false;
    started = false;
}

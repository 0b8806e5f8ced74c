// A progress line on the text screen while a long piece of work runs: a
// label, a bar and a percentage, drawn in the cells of the cursor's row
// (seam/Screen.h) and never through standard output, so a redirected
// transcript has no trace of it. It is redrawn in place only when the BIOS
// tick count has moved on by kRedrawTicks since the last drawing (a few
// times a second), the cursor is not moved, and Clear (or the end of the
// object) gives the row back the cells it had before, so the next message
// lands where it would have without the line. A Start after Clear draws the
// line again, on the cursor's row of then.
#pragma once
#include <stdint.h>

#include "seam/Screen.h"

class ProgressLine {
public:
    // shown false: nothing is ever drawn (no console, or "/S").
    explicit ProgressLine(bool shown);
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // About 18.2 ticks a second: at most about five drawings a second.
    static constexpr uint8_t kRedrawTicks = 4;
    static constexpr uint8_t kBarCells = 50;

    // A new stage of total bytes under label (at most 10 characters), drawn
    // at once at 0%, after a Clear too.
    void Start(const char* label, uint32_t total);
    // done of the stage's bytes are through; drawn when it is time.
    void Update(uint32_t done);
    // The stage is through and passed its check: 100% and "verified", drawn
    // at once.
    void Verified();
    // The row as it was before the first drawing; nothing more is drawn
    // until the next Start.
    void Clear();

private:
    void Draw(uint32_t done, bool verified);

    bool shown;
    bool started;  // a stage is on: Start was called, Clear not since
    bool drawn;    // the row holds the line; saved holds what it had
    uint8_t row;
    uint32_t lastTicks;
    uint32_t total;
    const char* label;
    uint16_t saved[kScreenColumns];
};

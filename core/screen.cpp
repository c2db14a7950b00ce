// The screen model: 25 rows of 80 cells, the cursor and the colour pair.
#include "core/cells.h"
#include "core/history.h"
#include "morvex.h"

// Each cell is a relaxed atomic byte; a scroll moves the grid a word at a
// time instead, so the grid is aligned for that.
alignas(CELLWORD) CELL achScreen[SCREEN_ROWS][SCREEN_COLS];
SHARED<LONG> xCursor;
SHARED<LONG> yCursor;
SHARED<ULONG> cScreenScrolls;
LONG clrForeground = CLR_WHITE;
LONG clrBackground = CLR_BLACK;

// Fills every cell with a blank and homes the cursor; the caller announces it.
void ClearScreen(void) {
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c) achScreen[r][c] = ' ';
    xCursor = 0;
    yCursor = 0;
}

// Moves rows 1 to SCREEN_ROWS - 1 up one row and blanks the bottom row; the cursor stays.
void ScrollScreenUp(void) {
    KeepHistoryRow(&achScreen[0][0]);
    for (int r = 0; r < SCREEN_ROWS - 1; ++r) CopyCellRow(achScreen[r], achScreen[r + 1]);
    CELLWORD *pwBottom = reinterpret_cast<CELLWORD *>(achScreen[SCREEN_ROWS - 1]);
    const CELLWORD blanks = 0x2020202020202020ull;
    for (int w = 0; w < WORDS_PER_ROW; ++w)
        __atomic_store_n(&pwBottom[w], blanks, __ATOMIC_RELAXED);
    // This thread alone counts them: a load and a store, not one atomic step.
    cScreenScrolls = cScreenScrolls + 1;
}

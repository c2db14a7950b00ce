// The screen model: 25 rows of 80 cells, the cursor and the colour pair.
#include <cstdint>

#include "core/history.h"
#include "morvex.h"

// Each cell is a relaxed atomic byte; a scroll moves the grid a word at a
// time instead (8 cells per access, still relaxed atomics, so each access
// stays whole between the threads). The grid is aligned for that, and the
// word type may alias the cells.
static_assert(sizeof(CELL) == 1, "a cell is one byte");
static_assert((SCREEN_ROWS * SCREEN_COLS) % 8 == 0 && SCREEN_COLS % 8 == 0, "rows are whole words");
typedef uint64_t __attribute__((may_alias)) CELLWORD;
#define CELLS_PER_WORD 8

alignas(8) CELL achScreen[SCREEN_ROWS][SCREEN_COLS];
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

// Moves rows 1 to 24 up one row and blanks the bottom row; the cursor stays.
void ScrollScreenUp(void) {
    KeepHistoryRow(&achScreen[0][0]);
    CELLWORD *grid = reinterpret_cast<CELLWORD *>(&achScreen[0][0]);
    const int cWordsPerRow = SCREEN_COLS / CELLS_PER_WORD;
    const int cWordsMoved = (SCREEN_ROWS - 1) * cWordsPerRow;
    // A row at a time, unrolled: the loop's own counting would otherwise
    // cost as much as the moves.
    for (int i = 0; i < cWordsMoved; i += cWordsPerRow) {
#pragma GCC unroll 10
        for (int w = 0; w < cWordsPerRow; ++w)
            __atomic_store_n(&grid[i + w],
                             __atomic_load_n(&grid[i + w + cWordsPerRow], __ATOMIC_RELAXED),
                             __ATOMIC_RELAXED);
    }
    const CELLWORD blanks = 0x2020202020202020ull;
    for (int i = cWordsMoved; i < cWordsMoved + cWordsPerRow; ++i)
        __atomic_store_n(&grid[i], blanks, __ATOMIC_RELAXED);
    ++cScreenScrolls;
}

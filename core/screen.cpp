// The screen model: 25 rows of 80 cells, the cursor and the colour pair.
#include "morvex.h"

CELL achScreen[SCREEN_ROWS][SCREEN_COLS];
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
    for (int r = 0; r < SCREEN_ROWS - 1; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c) achScreen[r][c] = (char)achScreen[r + 1][c];
    for (int c = 0; c < SCREEN_COLS; ++c) achScreen[SCREEN_ROWS - 1][c] = ' ';
    ++cScreenScrolls;
}

// The window's side of the receive thread's notifications, and the one hook
// through which window features follow what the grid does.
#pragma once

#include "morvex.h"

MRESULT ClientUpdateRun(HWND hwnd, MPARAM mp1, MPARAM mp2);  // UM_UPDATERUN
MRESULT ClientScrollUp(HWND hwnd);                           // UM_SCROLLUP
MRESULT ClientSetCursor(HWND hwnd);                          // UM_SETCURSOR

// What a feature of the window is told:
#define GRID_CELLS 1     // cells colFirst..colLast of grid rows rowTop..rowBottom changed
#define GRID_SCROLLED 2  // every grid row moved up one (the cell range is the whole grid)
#define SHOWN_ALL 3      // every cell the window shows changed (the range is the whole window)
// A window feature that follows the grid registers one of these, once. The
// core names no feature; it announces each change to all of them.
typedef struct _GRIDHOOK {
    // Told of each change before the window draws it. TRUE: the feature
    // draws this change its own way (it shows other rows than the grid's),
    // and the grid's own drawing of it is left out.
    BOOL (*pfnChanged)(ULONG ulChange, LONG colFirst, LONG colLast, LONG rowTop, LONG rowBottom);
    // The window's row that shows grid row rowGrid now (outside
    // 0..SCREEN_ROWS - 1 when none does); NULL for a feature that moves no row.
    LONG (*pfnShownRow)(LONG rowGrid);
} GRIDHOOK;
// Registers a feature; TRUE, so that a file can do it as it is loaded.
BOOL HookGrid(const GRIDHOOK *pgh);
// Tells every feature; TRUE when one of them draws the change itself.
BOOL AnnounceGridChange(ULONG ulChange, LONG colFirst, LONG colLast, LONG rowTop, LONG rowBottom);
// A feature that may want no caret shown (a program on the line hid its
// cursor) registers its question, once; TRUE as HookGrid.
BOOL HookCaretHidden(BOOL (*pfnCaretHidden)(void));
// Where the window shows grid row rowGrid now, as the features say.
LONG ShownRowOfGridRow(LONG rowGrid);

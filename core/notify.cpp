// The window's side of the receive thread's notifications: repaint a block
// of cells now, move the picture up one row, move the caret.
#include "morvex.h"
#include "core/notify.h"

// Room for every feature the window has, with some to spare.
#define GRID_HOOKS_MAX 8
static const GRIDHOOK *apghHooks[GRID_HOOKS_MAX];
static int cHooks;

BOOL HookGrid(const GRIDHOOK *pgh) {
    if (cHooks == GRID_HOOKS_MAX) return FALSE;
    apghHooks[cHooks++] = pgh;
    return TRUE;
}

BOOL AnnounceGridChange(ULONG ulChange, LONG colFirst, LONG colLast, LONG rowTop, LONG rowBottom) {
    BOOL fDrawn = FALSE;
    for (int i = 0; i < cHooks; i++)
        if (apghHooks[i]->pfnChanged(ulChange, colFirst, colLast, rowTop, rowBottom)) fDrawn = TRUE;
    return fDrawn;
}

static BOOL (*pfnHidesCaret)(void);

BOOL HookCaretHidden(BOOL (*pfnCaretHidden)(void)) {
    if (pfnHidesCaret != NULL) return FALSE;
    pfnHidesCaret = pfnCaretHidden;
    return TRUE;
}

LONG ShownRowOfGridRow(LONG rowGrid) {
    for (int i = 0; i < cHooks; i++)
        if (apghHooks[i]->pfnShownRow != NULL) rowGrid = apghHooks[i]->pfnShownRow(rowGrid);
    return rowGrid;
}

// The receive thread scrolls the grid before it posts UM_SCROLLUP and goes
// on at once. A row painted while the grid is ahead of the picture shows
// contents that belong further up, and once the pending scrolls have moved
// those pixels up they no longer match the grid. The window counts the
// scrolls it has shown, notes the rows painted while behind (moving the
// marks up with every scroll it shows), and repaints just those rows once
// it has caught up.
static ULONG cScrollsShown;
static ULONG flStaleRows;  // bit r: pixel row r will not match the grid

void NotePaintedRows(LONG rowFirst, LONG rowLast) {
    for (LONG row = rowFirst < 0 ? 0 : rowFirst; row <= rowLast && row < SCREEN_ROWS; row++) {
        if (cScrollsShown != cScreenScrolls)
            flStaleRows |= 1UL << row;
        else
            flStaleRows &= ~(1UL << row);
    }
}

static void RepaintStaleRows(HWND hwnd) {
    LONG row = 0;
    while (flStaleRows != 0 && row < SCREEN_ROWS) {
        if (!(flStaleRows & (1UL << row))) {
            row++;
            continue;
        }
        LONG rowLast = row;
        while (rowLast + 1 < SCREEN_ROWS && (flStaleRows & (1UL << (rowLast + 1)))) rowLast++;
        RECTL rcl;
        rcl.xLeft = 0;
        rcl.xRight = cxClient;
        // The same band as the notifications' own rectangles: one pixel
        // higher would clear the row above's lowest line without redrawing
        // that row.
        rcl.yTop = cyClient - row * cyChar - 1;
        rcl.yBottom = cyClient - (rowLast + 1) * cyChar - 1;
        WinInvalidateRect(hwnd, &rcl, FALSE);
        row = rowLast + 1;
    }
    flStaleRows = 0;
}

MRESULT ClientUpdateRun(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    RECTL rcl;
    LONG colFirst = SHORT1FROMMP(mp1);
    LONG colLast = SHORT2FROMMP(mp1);
    LONG rowTop = SHORT1FROMMP(mp2);
    LONG rowBottom = SHORT2FROMMP(mp2);

    (void)hwnd;
    if (AnnounceGridChange(GRID_CELLS, colFirst, colLast, rowTop, rowBottom)) {
        TellLogFailure();
        return 0;
    }
    rcl.xLeft = colFirst * cxChar;
    rcl.xRight = (colLast + 1) * cxChar;
    rcl.yTop = cyClient - rowTop * cyChar - 1;
    rcl.yBottom = cyClient - (rowBottom + 1) * cyChar - 1;

    if (!WinInvalidateRect(hwndClient, &rcl, TRUE)) FatalMessage("error invalidating rect");
    // The block is on the screen before the next notification is taken.
    if (!WinUpdateWindow(hwndClient)) FatalMessage("error updating window");
    TellLogFailure();
    return 0;
}

MRESULT ClientScrollUp(HWND hwnd) {
    RECTL rcl;

    if (AnnounceGridChange(GRID_SCROLLED, 0, SCREEN_COLS - 1, 0, SCREEN_ROWS - 1)) {
        // The picture is not the grid's, so nothing of it is stale.
        ++cScrollsShown;
        flStaleRows = 0;
        return 0;
    }
    WinBeginPaint(hwnd, hps, NULL);
    WinScrollWindow(hwnd, 0, cyChar, NULL, NULL, NULLHANDLE, NULL, 0);
    rcl.xLeft = 0;
    rcl.xRight = cxClient;
    rcl.yTop = cyClient - (SCREEN_ROWS - 1) * cyChar - 1;
    rcl.yBottom = cyClient - SCREEN_ROWS * cyChar - 1;
    // The new bottom row is painted with the next paint message.
    WinInvalidateRect(hwndClient, &rcl, TRUE);
    // The band above row 0 belongs to no row, so no repaint reaches it: the
    // scroll has just moved the last pixel line of the old row 0 into it.
    rcl.yTop = cyClient;
    rcl.yBottom = cyClient - 1;
    WinFillRect(hps, &rcl, clrBackground);
    WinEndPaint(hps);
    ++cScrollsShown;
    flStaleRows >>= 1;  // the marked pixels moved up with the picture
    if (cScrollsShown == cScreenScrolls) RepaintStaleRows(hwndClient);
    return 0;
}

MRESULT ClientSetCursor(HWND hwnd) {
    PlaceCursor(hwnd);
    // Also how a quiet line's receive thread has a failed log write told.
    TellLogFailure();
    return 0;
}

void PlaceCursor(HWND hwnd) {
    // The caret is where the window shows the grid's cursor, which is
    // elsewhere (or nowhere) while a feature shows other rows.
    LONG yRow = ShownRowOfGridRow(yCursor);
    if (yRow < 0 || yRow >= SCREEN_ROWS || (pfnHidesCaret != NULL && pfnHidesCaret())) {
        WinShowCursor(hwnd, FALSE);
        return;
    }
    WinCreateCursor(hwnd, xCursor * cxChar, cyClient - yRow * cyChar - cyChar, 0, 0, CURSOR_SETPOS,
                    NULL);
    WinShowCursor(hwnd, TRUE);
}

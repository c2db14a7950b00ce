// The window's side of the receive thread's notifications: repaint a block
// of cells now, move the picture up one row, move the caret.
#include "morvex.h"
#include "core/notify.h"
#include "window/scrollback.h"
#include "window/selection.h"
#include "window/text.h"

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
    if (ViewScrolledBack()) {
        // The view is drawn from what it shows, whole.
        SelectionCellsChanged(colFirst, colLast, ViewRowOfGridRow(rowTop),
                              ViewRowOfGridRow(rowBottom));
        WinInvalidateRect(hwndClient, NULL, FALSE);
        TellLogFailure();
        return 0;
    }
    SelectionCellsChanged(colFirst, colLast, rowTop, rowBottom);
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

    if (ViewScrolledBack()) {
        // The view stays on the rows it shows; only the grid's part of it
        // moved. The picture is not the grid's, so nothing of it is stale.
        SelectionCellsChanged(0, SCREEN_COLS - 1, ViewRowOfGridRow(0),
                              ViewRowOfGridRow(SCREEN_ROWS - 1));
        ++cScrollsShown;
        flStaleRows = 0;
        WinInvalidateRect(hwndClient, NULL, FALSE);
        return 0;
    }
    // Every row moved: the cells under a selection hold other text now.
    SelectionCellsChanged(0, SCREEN_COLS - 1, 0, SCREEN_ROWS - 1);
    WinBeginPaint(hwnd, hps, NULL);
    WinScrollWindow(hwnd, 0, cyChar, NULL, NULL, NULLHANDLE, NULL, 0);
    rcl.xLeft = 0;
    rcl.xRight = cxClient;
    rcl.yTop = cyClient - 24 * cyChar - 1;
    rcl.yBottom = cyClient - 25 * cyChar - 1;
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
    // Looking back, the caret is where the view shows the grid's cursor.
    LONG yRow = ViewRowOfGridRow(yCursor);
    if (yRow < 0 || yRow >= SCREEN_ROWS) {
        WinShowCursor(hwnd, FALSE);
        return;
    }
    WinCreateCursor(hwnd, xCursor * cxChar, cyClient - yRow * cyChar - cyChar, 0, 0, CURSOR_SETPOS,
                    NULL);
    WinShowCursor(hwnd, TRUE);
}

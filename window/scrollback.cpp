// The view over history and grid. Rows are numbered from the start of the
// session: history row n is the n-th that scrolled off, and grid row g is
// row cHistoryRows + g. Looking back, the view holds on to the number of
// its top row, so text that arrives meanwhile does not move it.
#include <cstdint>

#include "core/history.h"
#include "core/notify.h"
#include "window/scrollback.h"

static ULONG fBack;  // the view shows ulViewTop.. instead of the grid
static uint64_t ulViewTop;

static void ShowView(void) {
    WinInvalidateRect(hwndClient, NULL, FALSE);
    PlaceCursor(hwndClient);
}

// Brings the view's top row back inside what there is to see and returns
// it: the ring may have let go of rows it started at, and the grid's own
// rows are never above it.
static uint64_t ClampViewTop(uint64_t cRows) {
    uint64_t ulOldest = cRows > HISTORY_ROWS ? cRows - HISTORY_ROWS : 0;
    if (ulViewTop < ulOldest) ulViewTop = ulOldest;
    if (ulViewTop > cRows) ulViewTop = cRows;
    return ulViewTop;
}

BOOL ViewScrolledBack(void) { return fBack != 0; }

const CELL *ViewRow(LONG row) {
    if (!fBack) return achScreen[row];
    uint64_t cRows = cHistoryRows.load(std::memory_order_acquire);
    uint64_t ulRow = ClampViewTop(cRows) + (uint64_t)row;
    if (ulRow >= cRows)
        return achScreen[ulRow - cRows < SCREEN_ROWS ? ulRow - cRows : SCREEN_ROWS - 1];
    const CELL *pcRow = HistoryRow(ulRow);
    return pcRow != NULL ? pcRow : achScreen[0];
}

LONG ViewRowOfGridRow(LONG rowGrid) {
    if (!fBack) return rowGrid;
    uint64_t cRows = cHistoryRows.load(std::memory_order_acquire);
    return (LONG)(cRows - ClampViewTop(cRows)) + rowGrid;
}

void ScrollView(LONG drow) {
    uint64_t cRows = cHistoryRows.load(std::memory_order_acquire);
    uint64_t ulTop = fBack ? ClampViewTop(cRows) : cRows;
    uint64_t ulOldest = cRows > HISTORY_ROWS ? cRows - HISTORY_ROWS : 0;
    // Row numbers are unsigned; a move up stops at the oldest row held.
    if (drow < 0) {
        uint64_t cUp = (uint64_t)(-(int64_t)drow);
        ulTop = ulTop - ulOldest > cUp ? ulTop - cUp : ulOldest;
    } else {
        ulTop += (uint64_t)drow;
    }
    if (ulTop >= cRows) {
        ViewLive();
        return;
    }
    if (fBack && ulViewTop == ulTop) return;
    // What was shown (and any selection over it) belongs to the rows it was
    // made over.
    AnnounceGridChange(SHOWN_ALL, 0, SCREEN_COLS - 1, 0, SCREEN_ROWS - 1);
    fBack = 1;
    ulViewTop = ulTop;
    ShowView();
}

void ViewLive(void) {
    if (!fBack) return;
    AnnounceGridChange(SHOWN_ALL, 0, SCREEN_COLS - 1, 0, SCREEN_ROWS - 1);
    fBack = 0;
    ShowView();
}

// Looking back, the view is drawn whole from what it shows, whatever the
// grid did: the grid's rows are further down in it, if in it at all.
static BOOL ViewGridChanged(ULONG ulChange, LONG colFirst, LONG colLast, LONG rowTop,
                            LONG rowBottom) {
    (void)colFirst;
    (void)colLast;
    (void)rowTop;
    (void)rowBottom;
    if (!fBack || ulChange == SHOWN_ALL) return FALSE;
    WinInvalidateRect(hwndClient, NULL, FALSE);
    return TRUE;
}

static const GRIDHOOK ghView = {ViewGridChanged, ViewRowOfGridRow};
[[maybe_unused]] static const BOOL fViewHooked = HookGrid(&ghView);

MRESULT ClientVScroll(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    (void)hwnd;
    (void)mp1;
    switch (SHORT2FROMMP(mp2)) {
    case SB_LINEUP: ScrollView(-WHEEL_ROWS); break;
    case SB_LINEDOWN: ScrollView(WHEEL_ROWS); break;
    }
    return 0;
}

void PaintViewBar(HPS hpsPaint) {
    if (!fBack) return;
    uint64_t cRows = cHistoryRows.load(std::memory_order_acquire);
    uint64_t ulOldest = cRows > HISTORY_ROWS ? cRows - HISTORY_ROWS : 0;
    // All rows there are to see, history and grid, stand for the grid's
    // height; the bar marks the part the view shows.
    double dTotal = (double)(cRows - ulOldest + SCREEN_ROWS);
    LONG cyGrid = SCREEN_ROWS * cyChar;
    LONG yFrom = (LONG)((double)(ClampViewTop(cRows) - ulOldest) / dTotal * cyGrid);
    LONG cyBar = (LONG)((double)SCREEN_ROWS / dTotal * cyGrid);
    if (cyBar < 4) cyBar = 4;
    if (yFrom + cyBar > cyGrid) yFrom = cyGrid - cyBar;
    RECTL rcl;
    rcl.xLeft = SCREEN_COLS * cxChar;
    rcl.xRight = cxClient;
    rcl.yTop = cyClient - 1 - yFrom;
    rcl.yBottom = rcl.yTop - cyBar;
    WinFillRect(hpsPaint, &rcl, clrForeground);
}

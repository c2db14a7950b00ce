// Mouse selection over the grid and its copy to the clipboard: the selection
// runs in reading order from where the button went down to where it is now,
// and is drawn inverted over the cells.
#include <cstring>

#include "window/selection.h"
#include "ansi/ansi.h"
#include "core/notify.h"
#include "window/scrollback.h"
#include "window/text.h"

// Where a second click turns into a triple click (after a double click at
// the same cell).
#define MS_TRIPLECLICK 500

static ULONG fSelection;                     // a selection is shown
static ULONG fDragging;                      // button 1 is down and moves extend the selection
static LONG rowAnchor, colAnchor;            // where the drag started
static LONG rowFrom, colFrom, rowTo, colTo;  // the selection, in reading order
static ULONG msLastDblClk;
static LONG rowDblClk = -1, colDblClk = -1;

static void CellFromPoint(MPARAM mp1, LONG *prow, LONG *pcol) {
    LONG x = (SHORT)SHORT1FROMMP(mp1);
    LONG y = (SHORT)SHORT2FROMMP(mp1);
    LONG col = cxChar > 0 ? x / cxChar : 0;
    // Rows lie one pixel below the top edge: row r spans the pixels from
    // cyClient - (r + 1) * cyChar - 1 up to, not including, cyClient - r * cyChar - 1.
    LONG yDown = cyClient - 2 - y;
    LONG row = (cyChar > 0 && yDown >= 0) ? yDown / cyChar : 0;
    if (col < 0) col = 0;
    if (col > SCREEN_COLS - 1) col = SCREEN_COLS - 1;
    if (row < 0) row = 0;
    if (row > SCREEN_ROWS - 1) row = SCREEN_ROWS - 1;
    *prow = row;
    *pcol = col;
}

static BOOL Before(LONG rowA, LONG colA, LONG rowB, LONG colB) {
    return rowA < rowB || (rowA == rowB && colA < colB);
}

static void ShowSelection(void) {
    // The whole grid: a selection change is rare next to the text's own.
    WinInvalidateRect(hwndClient, NULL, FALSE);
}

static void SetSelection(LONG rowA, LONG colA, LONG rowB, LONG colB) {
    if (Before(rowB, colB, rowA, colA)) {
        LONG r = rowA, c = colA;
        rowA = rowB;
        colA = colB;
        rowB = r;
        colB = c;
    }
    if (fSelection && rowFrom == rowA && colFrom == colA && rowTo == rowB && colTo == colB) return;
    rowFrom = rowA;
    colFrom = colA;
    rowTo = rowB;
    colTo = colB;
    fSelection = 1;
    ShowSelection();
}

static void ClearSelection(void) {
    fDragging = 0;
    if (!fSelection) return;
    fSelection = 0;
    ShowSelection();
}

// Cells shown blank: a space, NUL and 0xFF.
static BOOL IsBlankCell(char ch) { return ch == ' ' || ch == '\0' || (BYTE)ch == 0xFF; }

// Cells that end a word: blanks and the brackets and quotes around words.
static BOOL IsWordCell(char ch) {
    return !IsBlankCell(ch) && ch != '\t' && strchr("\"'`()[]{}<>,;|", ch) == NULL;
}

static void SelectWord(LONG row, LONG col) {
    LONG colA = col, colB = col;
    const CELL *pcRow = ViewRow(row);
    if (IsWordCell(pcRow[col])) {
        while (colA > 0 && IsWordCell(pcRow[colA - 1])) colA--;
        while (colB < SCREEN_COLS - 1 && IsWordCell(pcRow[colB + 1])) colB++;
    }
    SetSelection(row, colA, row, colB);
}

ULONG SelectionText(LONG rowStart, LONG colStart, LONG rowEnd, LONG colEnd, char *pchText,
                    ULONG cchMax) {
    ULONG cch = 0;
    for (LONG row = rowStart; row <= rowEnd; row++) {
        LONG colA = row == rowStart ? colStart : 0;
        LONG colB = row == rowEnd ? colEnd : SCREEN_COLS - 1;
        char achRow[SCREEN_COLS];
        LONG cchRow = 0;
        const CELL *pcRow = ViewRow(row);
        for (LONG col = colA; col <= colB; col++) achRow[cchRow++] = pcRow[col];
        while (cchRow > 0 && IsBlankCell(achRow[cchRow - 1])) cchRow--;
        if (row > rowStart) {
            if (cch < cchMax) pchText[cch] = '\n';
            cch++;
        }
        for (LONG i = 0; i < cchRow; i++, cch++)
            if (cch < cchMax) pchText[cch] = achRow[i];
    }
    return cch;
}

void CopySelectionToClipboard(void) {
    // Room for the ANSI screen's text: up to 4 UTF-8 bytes a cell.
    char achText[SCREEN_ROWS * (SCREEN_COLS * 4 + 1)];
    ULONG cch;
    ULONG flText = CLIP_CELLS;

    if (!fSelection) return;
    if (QueryAnsiText(rowFrom, colFrom, rowTo, colTo, achText, sizeof achText, &cch))
        flText = CLIP_UTF8;
    else
        cch = SelectionText(rowFrom, colFrom, rowTo, colTo, achText, sizeof achText);
    // A selection of nothing but blanks (and the line ends between them)
    // leaves what was copied before.
    ULONG i = 0;
    while (i < cch && achText[i] == '\n') i++;
    if (i == cch) return;
    // The glyphs shown, not the bytes behind them: a control byte a device
    // hid among them must not go on to wherever the text is pasted.
    WinSetClipbrdText(hab, CLIP_CLIPBOARD | CLIP_SELECTION | flText, achText, cch);
}

BOOL HaveSelection(void) { return fSelection ? TRUE : FALSE; }

MRESULT ClientMouse(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    LONG row, col;

    (void)hwnd;
    (void)mp2;
    CellFromPoint(mp1, &row, &col);
    switch (msg) {
    case WM_BUTTON1DOWN:
        if (row == rowDblClk && col == colDblClk &&
            WinGetCurrentTime(hab) - msLastDblClk < MS_TRIPLECLICK) {
            rowDblClk = colDblClk = -1;
            SetSelection(row, 0, row, SCREEN_COLS - 1);
            CopySelectionToClipboard();
            fDragging = 0;
            return MRFROMLONG(TRUE);
        }
        ClearSelection();
        fDragging = 1;
        rowAnchor = row;
        colAnchor = col;
        return MRFROMLONG(TRUE);

    case WM_MOUSEMOVE:
        if (fDragging && (fSelection || row != rowAnchor || col != colAnchor))
            SetSelection(rowAnchor, colAnchor, row, col);
        return MRFROMLONG(TRUE);

    case WM_BUTTON1UP:
        if (fDragging) {
            fDragging = 0;
            CopySelectionToClipboard();
        }
        return MRFROMLONG(TRUE);

    case WM_BUTTON1DBLCLK:
        fDragging = 0;
        SelectWord(row, col);
        CopySelectionToClipboard();
        rowDblClk = row;
        colDblClk = col;
        msLastDblClk = WinGetCurrentTime(hab);
        return MRFROMLONG(TRUE);
    }
    return MRFROMLONG(FALSE);
}

void SelectionCellsChanged(LONG colFirst, LONG colLast, LONG rowTop, LONG rowBottom) {
    if (!fSelection) return;
    for (LONG row = rowTop; row <= rowBottom; row++) {
        if (row < rowFrom || row > rowTo) continue;
        LONG colA = row == rowFrom ? colFrom : 0;
        LONG colB = row == rowTo ? colTo : SCREEN_COLS - 1;
        if (colFirst <= colB && colLast >= colA) {
            ClearSelection();
            return;
        }
    }
}

// The grid's rows are where the view shows them; what the window shows
// changed wholly, when it did, row for row.
static BOOL SelectionGridChanged(ULONG ulChange, LONG colFirst, LONG colLast, LONG rowTop,
                                 LONG rowBottom) {
    if (ulChange != SHOWN_ALL) {
        rowTop = ShownRowOfGridRow(rowTop);
        rowBottom = ShownRowOfGridRow(rowBottom);
    }
    SelectionCellsChanged(colFirst, colLast, rowTop, rowBottom);
    return FALSE;
}

static const GRIDHOOK ghSelection = {SelectionGridChanged, NULL};
[[maybe_unused]] static const BOOL fSelectionHooked = HookGrid(&ghSelection);

void PaintSelection(HPS hpsPaint, LONG colFirst, LONG colEnd, LONG rowFirst, LONG rowEnd,
                    LONG lDescender) {
    char achRow[SCREEN_COLS];

    if (!fSelection) return;
    GpiSetColor(hpsPaint, clrBackground);
    GpiSetBackColor(hpsPaint, clrForeground);
    for (LONG row = rowFirst < rowFrom ? rowFrom : rowFirst; row < rowEnd && row <= rowTo; row++) {
        LONG colA = row == rowFrom ? colFrom : 0;
        LONG colB = (row == rowTo ? colTo : SCREEN_COLS - 1) + 1;
        if (colA < colFirst) colA = colFirst;
        if (colB > colEnd) colB = colEnd;
        if (colA >= colB) continue;
        RECTL rcl;
        rcl.xLeft = colA * cxChar;
        rcl.xRight = colB * cxChar;
        rcl.yTop = cyClient - row * cyChar - 1;
        rcl.yBottom = rcl.yTop - cyChar;
        WinFillRect(hpsPaint, &rcl, clrForeground);
        const CELL *pcRow = ViewRow(row);
        for (LONG col = colA; col < colB; col++) achRow[col - colA] = pcRow[col];
        POINTL ptl;
        ptl.x = colA * cxChar;
        ptl.y = cyClient - (row + 1) * cyChar + lDescender - 1;
        GpiCharStringPosAt(hpsPaint, &ptl, NULL, CHS_VECTOR, colB - colA, achRow, alCharInc);
    }
    GpiSetColor(hpsPaint, clrForeground);
    GpiSetBackColor(hpsPaint, clrBackground);
}

// Drawing the character grid in the chosen face at the cell size, the
// window's creation (its presentation space and the font list), and the
// caret on focus changes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ansi/ansi.h"
#include "core/cells.h"
#include "morvex.h"
#include "window/fonts.h"
#include "window/scrollback.h"
#include "window/selection.h"
#include "window/text.h"

HDC hdc = 0;
HPS hps = 0;

MRESULT ClientCreate(HWND hwnd) {
    HAB habWindow;
    SIZEL sizl = {0, 0};
    LONG cRequested;
    ULONG cb;
    PVOID pv = NULL;

    habWindow = WinQueryAnchorBlock(hwnd);
    hdc = WinOpenWindowDC(hwnd);
    hps = GpiCreatePS(habWindow, hdc, &sizl, PU_PELS | GPIF_LONG | GPIT_NORMAL | GPIA_ASSOC);

    cFonts = 0;
    cFonts = GpiQueryFonts(hps, QF_PUBLIC, NULL, &cFonts, sizeof(FONTMETRICS), NULL);
    if (cFonts < 0) cFonts = 0;

    // At least one record, so that an empty font list is not taken for a
    // lack of memory.
    cRequested = cFonts;
    cb = (ULONG)(cRequested > 0 ? cRequested : 1) * sizeof(FONTMETRICS);
    if (DosAllocMem(&pv, cb, PAG_COMMIT | PAG_WRITE) != NO_ERROR || pv == NULL) {
        pfm = NULL;
        cFonts = 0;
        WinMessageBox(HWND_DESKTOP, hwnd, "Not enough memory", "DosAllocMem for pfm", 0, 0);
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return 0;
    }
    pfm = (PFONTMETRICS)pv;
    memset(pfm, 0, cb);

    GpiQueryFonts(hps, QF_PUBLIC, NULL, &cFonts, sizeof(FONTMETRICS), pfm);
    // Never more records than there is room for.
    if (cFonts < 0 || cFonts > cRequested) cFonts = cFonts < 0 ? 0 : cRequested;
    SortFontMetrics();
    // The grid is not cleared here: the receive thread cleared it when it
    // started and may already have put bytes in it (and moved the cursor)
    // that arrived before the window existed.
    WinInvalidateRect(hwnd, NULL, FALSE);
    return 0;
}

BOOL PaintRange(const RECTL *prcl, LONG *pcolFirst, LONG *pcolEnd, LONG *prowFirst, LONG *prowEnd) {
    LONG xEnd, yLow;
    LONG colFirst, colEnd, rowFirst, rowEnd;

    if (cxChar <= 0 || cyChar <= 0) return FALSE;

    colFirst = prcl->xLeft / cxChar;
    xEnd = prcl->xRight + cxChar - 1;
    if (cxClient <= xEnd) xEnd = cxClient;
    colEnd = xEnd / cxChar;

    rowFirst = (cyClient - prcl->yTop) / cyChar;
    yLow = prcl->yBottom - cyChar + 1;
    if (yLow <= 0) yLow = 0;
    rowEnd = (cyClient - yLow) / cyChar;

    // Cells of 1 or 2 pixels leave room in the strips for columns and rows
    // that the grid does not have.
    if (colFirst < 0) colFirst = 0;
    if (colEnd > SCREEN_COLS) colEnd = SCREEN_COLS;
    if (colEnd < colFirst) colEnd = colFirst;
    if (rowFirst < 0) rowFirst = 0;
    if (rowEnd > SCREEN_ROWS) rowEnd = SCREEN_ROWS;

    *pcolFirst = colFirst;
    *pcolEnd = colEnd;
    *prowFirst = rowFirst;
    *prowEnd = rowEnd;
    return TRUE;
}

// The receive thread may change a row while it is drawn: each cell is
// taken once, eight at a time where the row allows (rows are whole words,
// so no word reaches past the row). Returns the cells colFirst..colEnd - 1.
static const char *TakeCells(const CELL *pcRow, LONG colFirst, LONG colEnd,
                             CELLWORD awCells[WORDS_PER_ROW]) {
    char *pch = reinterpret_cast<char *>(awCells);
    if (reinterpret_cast<uintptr_t>(pcRow) % alignof(CELLWORD) != 0) {
        for (LONG col = colFirst; col < colEnd; col++) pch[col - colFirst] = pcRow[col];
        return pch;
    }
    const CELLWORD *pwRow = reinterpret_cast<const CELLWORD *>(pcRow);
    const LONG wFirst = colFirst / CELLS_PER_WORD;
    const LONG wEnd = (colEnd + CELLS_PER_WORD - 1) / CELLS_PER_WORD;
    for (LONG w = wFirst; w < wEnd; w++)
        awCells[w - wFirst] = __atomic_load_n(&pwRow[w], __ATOMIC_RELAXED);
    return pch + colFirst % CELLS_PER_WORD;
}

MRESULT ClientPaint(HWND hwnd) {
    RECTL rcl;
    SIZEF sizfx;
    POINTL ptl;
    FONTMETRICS fm;
    LONG colFirst, colEnd, rowFirst, rowEnd, row;
    CELLWORD awRow[WORDS_PER_ROW];

    memset(&rcl, 0, sizeof rcl);
    WinBeginPaint(hwnd, hps, &rcl);

    if (!((rcl.xLeft == 0 && rcl.xRight == 0) || (rcl.yBottom == 0 && rcl.yTop == 0)) &&
        PaintRange(&rcl, &colFirst, &colEnd, &rowFirst, &rowEnd)) {
        if (strcmp(fatFont.szFacename, szFontFace) != 0 || fatFont.lMaxBaselineExt != cyChar ||
            fatFont.lAveCharWidth != cxChar) {
            memset(fatFont.szFacename, 0, sizeof fatFont.szFacename);
            snprintf(fatFont.szFacename, sizeof fatFont.szFacename, "%s", szFontFace);
            fatFont.usRecordLength = sizeof(FATTRS);
            fatFont.fsSelection = 0;
            fatFont.lMatch = 0;
            fatFont.idRegistry = 0;
            fatFont.usCodePage = 0;
            fatFont.lMaxBaselineExt = cyChar;
            fatFont.lAveCharWidth = cxChar;
            fatFont.fsType = 0;
            fatFont.fsFontUse = 0;
            MatchFont(&fatFont);
            if (GpiCreateLogFont(hps, NULL, LCID_SCREENFONT, &fatFont) != GPI_ERROR)
                lcidFont = LCID_SCREENFONT;
        }
        GpiSetCharSet(hps, lcidFont);
        sizfx.cx = MAKEFIXED(cxChar, 0);
        sizfx.cy = MAKEFIXED(cyChar, 0);
        GpiSetCharBox(hps, &sizfx);
        GpiSetBackColor(hps, clrBackground);
        GpiSetColor(hps, clrForeground);
        WinFillRect(hps, &rcl, clrBackground);

        ptl.x = colFirst * cxChar;
        memset(&fm, 0, sizeof fm);
        GpiQueryFontMetrics(hps, sizeof fm, &fm);
        for (row = rowFirst; row < rowEnd; row++) {
            ptl.y = cyClient - (row + 1) * cyChar + fm.lMaxDescender - 1;
            if (PaintAnsiRow(hps, row, colFirst, colEnd, ptl.y)) continue;
            const char *pchRow = TakeCells(ViewRow(row), colFirst, colEnd, awRow);
            GpiCharStringPosAt(hps, &ptl, NULL, CHS_VECTOR, colEnd - colFirst, pchRow, alCharInc);
        }
        PaintSelection(hps, colFirst, colEnd, rowFirst, rowEnd, fm.lMaxDescender);
        PaintViewBar(hps);
        NotePaintedRows(rowFirst, rowEnd - 1);
    }

    PlaceCursor(hwnd);
    WinEndPaint(hps);
    return 0;
}

MRESULT ClientSetFocus(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    (void)mp1;
    if (SHORT1FROMMP(mp2)) {
        WinCreateCursor(hwnd, xCursor * cxChar, cyClient - yCursor * cyChar - cyChar, cxChar, 2,
                        CURSOR_FLASH, NULL);
        WinShowCursor(hwnd, TRUE);
    } else {
        WinDestroyCursor(hwnd);
    }
    return 0;
}

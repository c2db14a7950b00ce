// Drawing the character grid in the chosen face at the cell size, the font
// list and its matching, the font dialog, and the caret on focus changes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "morvex.h"
#include "window/selection.h"
#include "window/text.h"

HDC hdc = 0;
HPS hps = 0;
PFONTMETRICS pfm = NULL;
LONG cFonts = 0;
char szFontFace[32] = "System VIO";
USHORT usPointSize = 10;
FATTRS fatFont;
LONG lcidFont = 0;
FONTDLG fntdlg;

MRESULT ClientCreate(HWND hwnd)
{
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
    if (cFonts < 0)
        cFonts = 0;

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
    if (cFonts < 0 || cFonts > cRequested)
        cFonts = cFonts < 0 ? 0 : cRequested;
    SortFontMetrics();
    // The grid is not cleared here: the receive thread cleared it when it
    // started and may already have put bytes in it (and moved the cursor)
    // that arrived before the window existed.
    WinInvalidateRect(hwnd, NULL, FALSE);
    return 0;
}

int CompareFontMetrics(const void *pvA, const void *pvB)
{
    const FONTMETRICS *pfmA = (const FONTMETRICS *)pvA;
    const FONTMETRICS *pfmB = (const FONTMETRICS *)pvB;
    int iCompare;

    iCompare = strcmp(pfmA->szFacename, pfmB->szFacename);
    if (iCompare != 0)
        return iCompare;
    if (pfmA->sNominalPointSize != pfmB->sNominalPointSize)
        return pfmB->sNominalPointSize - pfmA->sNominalPointSize;
    // Compared rather than subtracted: em heights are 32-bit.
    if (pfmA->lEmHeight != pfmB->lEmHeight)
        return pfmB->lEmHeight > pfmA->lEmHeight ? 1 : -1;
    return 0;
}

void SortFontMetrics(void)
{
    if (pfm != NULL && cFonts > 1)
        qsort(pfm, (size_t)cFonts, sizeof(FONTMETRICS), CompareFontMetrics);
}

ULONG MatchFont(PFATTRS pfat)
{
    LONG i;
    PFONTMETRICS pfmFound = NULL;

    if (pfm == NULL)
        return 0;

    for (i = 0; i < cFonts && pfmFound == NULL; i++) {
        if (strcmp(pfm[i].szFacename, pfat->szFacename) == 0 &&
            pfm[i].lAveCharWidth <= pfat->lAveCharWidth &&
            pfm[i].lEmHeight <= pfat->lMaxBaselineExt)
            pfmFound = &pfm[i];
    }
    for (i = 0; i < cFonts && pfmFound == NULL; i++) {
        if (strcmp(pfm[i].szFacename, pfat->szFacename) == 0 &&
            pfm[i].lAveCharWidth <= pfat->lAveCharWidth)
            pfmFound = &pfm[i];
    }
    if (pfmFound == NULL)
        return 0;

    pfat->fsSelection = 0;
    pfat->lMatch = pfmFound->lMatch;
    pfat->idRegistry = 0;
    pfat->usCodePage = 0;
    pfat->fsType = 0;
    pfat->fsFontUse = 0;
    return 1;
}

BOOL PaintRange(const RECTL *prcl, LONG *pcolFirst, LONG *pcolEnd, LONG *prowFirst,
                LONG *prowEnd)
{
    LONG xEnd, yLow;
    LONG colFirst, colEnd, rowFirst, rowEnd;

    if (cxChar <= 0 || cyChar <= 0)
        return FALSE;

    colFirst = prcl->xLeft / cxChar;
    xEnd = prcl->xRight + cxChar - 1;
    if (cxClient <= xEnd)
        xEnd = cxClient;
    colEnd = xEnd / cxChar;

    rowFirst = (cyClient - prcl->yTop) / cyChar;
    yLow = prcl->yBottom - cyChar + 1;
    if (yLow <= 0)
        yLow = 0;
    rowEnd = (cyClient - yLow) / cyChar;

    // Cells of 1 or 2 pixels leave room in the strips for columns and rows
    // that the grid does not have.
    if (colFirst < 0)
        colFirst = 0;
    if (colEnd > SCREEN_COLS)
        colEnd = SCREEN_COLS;
    if (colEnd < colFirst)
        colEnd = colFirst;
    if (rowFirst < 0)
        rowFirst = 0;
    if (rowEnd > SCREEN_ROWS)
        rowEnd = SCREEN_ROWS;

    *pcolFirst = colFirst;
    *pcolEnd = colEnd;
    *prowFirst = rowFirst;
    *prowEnd = rowEnd;
    return TRUE;
}

MRESULT ClientPaint(HWND hwnd)
{
    RECTL rcl;
    SIZEF sizfx;
    POINTL ptl;
    FONTMETRICS fm;
    LONG colFirst, colEnd, rowFirst, rowEnd, row, col;
    char achRow[SCREEN_COLS];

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
            // The receive thread may change the row meanwhile: take each
            // cell once.
            for (col = colFirst; col < colEnd; col++)
                achRow[col - colFirst] = achScreen[row][col];
            GpiCharStringPosAt(hps, &ptl, NULL, CHS_VECTOR, colEnd - colFirst, achRow,
                               alCharInc);
        }
        PaintSelection(hps, colFirst, colEnd, rowFirst, rowEnd, fm.lMaxDescender);
        NotePaintedRows(rowFirst, rowEnd - 1);
    }

    PlaceCursor(hwnd);
    WinEndPaint(hps);
    return 0;
}

MRESULT ClientSetFocus(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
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

PFATTRS FontDialog(HWND hwndOwner, PCSZ pszFace, USHORT usSize)
{
    char szPtSize[16];
    char szFamily[32];
    HWND hwndDlg;

    memset(&fntdlg, 0, sizeof fntdlg);
    snprintf(szPtSize, sizeof szPtSize, "%hu", usSize);
    memset(szFamily, 0, sizeof szFamily);
    snprintf(szFamily, sizeof szFamily, "%s", pszFace ? pszFace : "");

    fntdlg.cbSize = sizeof(FONTDLG);
    fntdlg.hpsScreen = hps;
    fntdlg.pszTitle = (PSZ) "Select Font for Morvex";
    fntdlg.pszPreview = (PSZ) "ABCXYZabcxyz";
    fntdlg.pszPtSizeList = szPtSize;
    fntdlg.pszFamilyname = szFamily;
    fntdlg.usFamilyBufLen = sizeof szFamily;
    fntdlg.fxPointSize = MAKEFIXED(usSize, 0);
    fntdlg.fl = FNTS_CENTER;
    fntdlg.clrFore = CLR_WHITE;
    fntdlg.clrBack = CLR_BLACK;
    fntdlg.fAttrs.usCodePage = 437;

    hwndDlg = WinFontDlg(HWND_DESKTOP, hwndOwner, &fntdlg);
    // The buffers were the call's own.
    fntdlg.pszPtSizeList = NULL;
    fntdlg.pszFamilyname = NULL;
    if (hwndDlg != 0 && fntdlg.lReturn == DID_OK)
        return &fntdlg.fAttrs;
    return NULL;
}

void FontCommand(HWND hwnd)
{
    PFATTRS pfat;

    pfat = FontDialog(hwnd, szFontFace, usPointSize);
    if (pfat == NULL)
        return;
    memcpy(&fatFont, pfat, sizeof(FATTRS));
    fatFont.szFacename[sizeof fatFont.szFacename - 1] = '\0';
    strcpy(szFontFace, fatFont.szFacename);
    WinInvalidateRect(hwnd, NULL, FALSE);
}

// The fonts of the client window: the sorted list of public fonts, the
// matching of a chosen face and size against it, and the font dialog.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "morvex.h"
#include "window/fonts.h"
#include "window/text.h"

// Keeps the public fonts in pfm, cFonts of them, in an order where the first fit is also the
// largest, and runs the font dialog. SortFontMetrics has to run on a filled list before MatchFont
// searches it front to back. FontCommand stores the dialog's choice in fatFont and szFontFace and
// has the window repainted.
PFONTMETRICS pfm = NULL;
LONG cFonts = 0;
char szFontFace[32] = "System VIO";
USHORT usPointSize = 10;
FATTRS fatFont;
LONG lcidFont = 0;
FONTDLG fntdlg;

int CompareFontMetrics(const void *pvA, const void *pvB) {
    const FONTMETRICS *pfmA = (const FONTMETRICS *)pvA;
    const FONTMETRICS *pfmB = (const FONTMETRICS *)pvB;
    int iCompare;

    iCompare = strcmp(pfmA->szFacename, pfmB->szFacename);
    if (iCompare != 0) return iCompare;
    // Reversed for larger sizes first: 12 against 10 gives -2. The 16-bit sizes are subtracted as
    // int, so this cannot overflow.
    if (pfmA->sNominalPointSize != pfmB->sNominalPointSize)
        return pfmB->sNominalPointSize - pfmA->sNominalPointSize;
    // Compared rather than subtracted: em heights are 32-bit.
    if (pfmA->lEmHeight != pfmB->lEmHeight) return pfmB->lEmHeight > pfmA->lEmHeight ? 1 : -1;
    return 0;
}

void SortFontMetrics(void) {
    if (pfm != NULL && cFonts > 1)
        qsort(pfm, (size_t)cFonts, sizeof(FONTMETRICS), CompareFontMetrics);
}

ULONG MatchFont(PFATTRS pfat) {
    LONG i;
    PFONTMETRICS pfmFound = NULL;

    if (pfm == NULL) return 0;

    // With fonts 24, 16 and 12 high and 12, 8 and 6 wide, limits of width 8 and height 14 give the
    // 12. A height limit of 10 fits none, and the second loop gives the 16. Without any fit *pfat
    // stays untouched.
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
    if (pfmFound == NULL) return 0;

    pfat->fsSelection = 0;
    pfat->lMatch = pfmFound->lMatch;
    pfat->idRegistry = 0;
    pfat->usCodePage = 0;
    pfat->fsType = 0;
    pfat->fsFontUse = 0;
    return 1;
}

PFATTRS FontDialog(HWND hwndOwner, PCSZ pszFace, USHORT usSize) {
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
    // The result points into the global fntdlg, which the next call clears; a caller that keeps it
    // must copy it, as FontCommand does.
    if (hwndDlg != 0 && fntdlg.lReturn == DID_OK) return &fntdlg.fAttrs;
    return NULL;
}

void FontCommand(HWND hwnd) {
    PFATTRS pfat;

    pfat = FontDialog(hwnd, szFontFace, usPointSize);
    if (pfat == NULL) return;
    memcpy(&fatFont, pfat, sizeof(FATTRS));
    // Ends the name by force, so that the strcpy below stays within its buffer.
    fatFont.szFacename[sizeof fatFont.szFacename - 1] = '\0';
    strcpy(szFontFace, fatFont.szFacename);
    WinInvalidateRect(hwnd, NULL, FALSE);
}

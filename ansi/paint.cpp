// Drawing the ANSI terminal's cells: runs of one pen (colours and
// attributes) filled with their background, then their text; bold is its
// brighter colour (no second stroke: one a pixel to the right would reach
// into the next cell, which a repaint of that cell alone takes away again),
// underline a line under the baseline.
#include "ansi/ansi.h"
#include "window/scrollback.h"

// What a run shares: the colours as shown (reverse already applied) and
// the attributes that change the drawing.
static BOOL SamePen(const ANSICELL &a, const ANSICELL &b) {
    const USHORT fl = VTA_UNDERLINE | VTA_REVERSE;
    return a.rgbFore == b.rgbFore && a.rgbBack == b.rgbBack && (a.flAttrs & fl) == (b.flAttrs & fl);
}

BOOL PaintAnsiRow(HPS hpsPaint, LONG row, LONG colFirst, LONG colEnd, LONG yBaseline) {
    if (!AnsiModeOn() || ViewScrolledBack() || row < 0 || row >= SCREEN_ROWS) return FALSE;
    ANSICELL ac[SCREEN_COLS];
    QueryAnsiRow(row, ac);
    // A wide character starts left of the range when its right half is in it.
    if (colFirst > 0 && colFirst < SCREEN_COLS && ac[colFirst].cxWidth == 0) colFirst--;
    ULONG aulChars[SCREEN_COLS];
    LONG alInc[SCREEN_COLS];
    LONG yTop = cyClient - row * cyChar - 1;
    LONG yBottom = cyClient - (row + 1) * cyChar - 1;
    for (LONG col = colFirst; col < colEnd;) {
        LONG colRunEnd = col + 1;
        while (colRunEnd < colEnd && SamePen(ac[colRunEnd], ac[col])) colRunEnd++;
        const ANSICELL &pen = ac[col];
        BOOL fReverse = (pen.flAttrs & VTA_REVERSE) != 0;
        LONG clrFore = CLR_RGB(fReverse ? pen.rgbBack : pen.rgbFore);
        LONG clrBack = CLR_RGB(fReverse ? pen.rgbFore : pen.rgbBack);
        RECTL rcl = {col * cxChar, yBottom, colRunEnd * cxChar, yTop};
        WinFillRect(hpsPaint, &rcl, clrBack);
        // The cells that start a character: a wide one takes two increments.
        LONG cChars = 0;
        for (LONG c = col; c < colRunEnd; c++) {
            if (ac[c].cxWidth == 0 && cChars > 0) {
                alInc[cChars - 1] += cxChar;
                continue;
            }
            aulChars[cChars] = ac[c].cxWidth == 0 ? 0 : ac[c].ulChar;
            alInc[cChars] = cxChar;
            cChars++;
        }
        GpiSetColor(hpsPaint, clrFore);
        GpiSetBackColor(hpsPaint, clrBack);
        POINTL ptl = {col * cxChar, yBaseline};
        GpiCharStringPosAtU(hpsPaint, &ptl, CHS_VECTOR, cChars, aulChars, alInc);
        if (pen.flAttrs & VTA_UNDERLINE) {
            RECTL rclLine = {col * cxChar, yBaseline - 2, colRunEnd * cxChar, yBaseline - 1};
            if (rclLine.yBottom < yBottom) rclLine.yBottom = yBottom, rclLine.yTop = yBottom + 1;
            WinFillRect(hpsPaint, &rclLine, clrFore);
        }
        col = colRunEnd;
    }
    GpiSetColor(hpsPaint, clrForeground);
    GpiSetBackColor(hpsPaint, clrBackground);
    return TRUE;
}

// The ANSI screen's text for a copy: its own characters as UTF-8, where the
// grid's cells hold only their code page 437 bytes ('?' for the rest).
#include "ansi/ansi.h"
#include "window/scrollback.h"

// A code point as UTF-8 into pch (room for 4); what a cell cannot show as
// text (controls, surrogates, beyond Unicode) goes as '?'.
static ULONG PutUtf8(ULONG ch, char *pch) {
    if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0) || (ch >= 0xD800 && ch < 0xE000) ||
        ch > 0x10FFFF) {
        pch[0] = '?';
        return 1;
    }
    if (ch < 0x80) {
        pch[0] = (char)ch;
        return 1;
    }
    if (ch < 0x800) {
        pch[0] = (char)(0xC0 | (ch >> 6));
        pch[1] = (char)(0x80 | (ch & 0x3F));
        return 2;
    }
    if (ch < 0x10000) {
        pch[0] = (char)(0xE0 | (ch >> 12));
        pch[1] = (char)(0x80 | ((ch >> 6) & 0x3F));
        pch[2] = (char)(0x80 | (ch & 0x3F));
        return 3;
    }
    pch[0] = (char)(0xF0 | (ch >> 18));
    pch[1] = (char)(0x80 | ((ch >> 12) & 0x3F));
    pch[2] = (char)(0x80 | ((ch >> 6) & 0x3F));
    pch[3] = (char)(0x80 | (ch & 0x3F));
    return 4;
}

BOOL QueryAnsiText(LONG rowStart, LONG colStart, LONG rowEnd, LONG colEnd, char *pchText,
                   ULONG cchMax, PULONG pcch) {
    *pcch = 0;
    if (!AnsiModeOn() || ViewScrolledBack()) return FALSE;
    ULONG cch = 0;
    for (LONG row = rowStart; row <= rowEnd && row < SCREEN_ROWS; row++) {
        if (row < 0) continue;
        LONG colA = row == rowStart ? colStart : 0;
        LONG colB = row == rowEnd ? colEnd : SCREEN_COLS - 1;
        if (colA < 0) colA = 0;
        if (colB > SCREEN_COLS - 1) colB = SCREEN_COLS - 1;
        ANSICELL ac[SCREEN_COLS];
        QueryAnsiRow(row, ac);
        // Blanks at the row's end are no text (as on the grid).
        while (colB >= colA && (ac[colB].ulChar == 0 || ac[colB].ulChar == ' ')) colB--;
        if (row > rowStart) {
            if (cch < cchMax) pchText[cch] = '\n';
            cch++;
        }
        for (LONG col = colA; col <= colB; col++) {
            if (ac[col].cxWidth == 0) continue;  // the right half of a wide character
            char ach[4];
            ULONG n = PutUtf8(ac[col].ulChar == 0 ? ' ' : ac[col].ulChar, ach);
            if (cch + n > cchMax) {
                *pcch = cch;
                return TRUE;  // cut at a whole character
            }
            for (ULONG i = 0; i < n; i++) pchText[cch++] = ach[i];
        }
    }
    *pcch = cch < cchMax ? cch : cchMax;
    return TRUE;
}

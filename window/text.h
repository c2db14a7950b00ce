// Text rendering and fonts of the client window: the globals and helpers
// that tests drive directly.
#pragma once

#include "morvex.h"

extern HDC hdc;
extern HPS hps;
extern PFONTMETRICS pfm;
extern LONG cFonts;
extern FATTRS fatFont;
extern LONG lcidFont;
extern FONTDLG fntdlg;

void SortFontMetrics(void);
int CompareFontMetrics(const void *pvA, const void *pvB);
ULONG MatchFont(PFATTRS pfat);
PFATTRS FontDialog(HWND hwndOwner, PCSZ pszFace, USHORT usSize);

// The columns [colFirst, colEnd) and rows [rowFirst, rowEnd) of the grid
// that an update rectangle meets, kept inside the 80 x 25 grid. FALSE when
// there is nothing to compute with (a cell size of 0).
BOOL PaintRange(const RECTL *prcl, LONG *pcolFirst, LONG *pcolEnd, LONG *prowFirst,
                LONG *prowEnd);

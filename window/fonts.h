// The fonts of the client window: the public font list, matching, and the
// font dialog.
#pragma once

#include "morvex.h"

extern PFONTMETRICS pfm;  // the public fonts, sorted
extern LONG cFonts;
extern FATTRS fatFont;  // the face chosen last
extern LONG lcidFont;
extern FONTDLG fntdlg;

// Face by name, then larger nominal sizes first, then larger em heights.
void SortFontMetrics(void);
int CompareFontMetrics(const void *pvA, const void *pvB);
// Completes *pfat from the first listed font of its face no wider than its
// lAveCharWidth and no taller than its lMaxBaselineExt, else the first no
// wider; 0 when there is none.
ULONG MatchFont(PFATTRS pfat);
// The font dialog; the chosen attributes, or NULL when cancelled.
PFATTRS FontDialog(HWND hwndOwner, PCSZ pszFace, USHORT usSize);
// IDM_FONT: the dialog, then the chosen face for the window.
void FontCommand(HWND hwnd);

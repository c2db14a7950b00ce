// Selecting cells with the mouse and copying them as text.
#pragma once

#include "morvex.h"

// The client window's mouse messages: left button selects (drag, double
// click a word, triple click a row) and copies on release.
MRESULT ClientMouse(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Cells of columns colFirst..colLast in rows rowTop..rowBottom changed: a
// selection over any of them goes away.
void SelectionCellsChanged(LONG colFirst, LONG colLast, LONG rowTop, LONG rowBottom);
// Draws the selected cells among those just painted, inverted.
void PaintSelection(HPS hps, LONG colFirst, LONG colEnd, LONG rowFirst, LONG rowEnd,
                    LONG lDescender);
// The text of the cells from (rowStart, colStart) to (rowEnd, colEnd) in
// reading order, both ends included: trailing blanks of each row dropped,
// rows joined with 0x0A. Returns its length; at most cchMax bytes are stored.
ULONG SelectionText(LONG rowStart, LONG colStart, LONG rowEnd, LONG colEnd, char *pchText,
                    ULONG cchMax);
// Whether cells are selected now.
BOOL HaveSelection(void);
// Copies the selected cells as text to the clipboard and the selection;
// nothing when no cell or only blanks are selected.
void CopySelectionToClipboard(void);

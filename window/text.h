// Text rendering of the client window: its presentation space and the
// paint arithmetic that tests drive directly.
#pragma once

#include "morvex.h"

MRESULT ClientCreate(HWND hwnd);                            // WM_CREATE
MRESULT ClientPaint(HWND hwnd);                             // WM_PAINT
MRESULT ClientSetFocus(HWND hwnd, MPARAM mp1, MPARAM mp2);  // WM_SETFOCUS

// The columns [colFirst, colEnd) and rows [rowFirst, rowEnd) of the grid
// that an update rectangle meets, kept inside the 80 x 25 grid. FALSE when
// there is nothing to compute with (a cell size of 0).
BOOL PaintRange(const RECTL *prcl, LONG *pcolFirst, LONG *pcolEnd, LONG *prowFirst, LONG *prowEnd);

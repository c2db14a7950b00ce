// Looking back through the history: the view shows 25 rows that start some
// rows above the live grid, while the grid keeps receiving underneath.
#pragma once

#include "morvex.h"

// The cells the view shows in its row (0..24): a history row while looking
// back, else the grid's row.
const CELL *ViewRow(LONG row);
BOOL ViewScrolledBack(void);
// The view row that shows grid row rowGrid now (outside 0..24 when it is
// not shown).
LONG ViewRowOfGridRow(LONG rowGrid);
// Moves the view up (drow < 0) or down by rows; down to the grid at most.
void ScrollView(LONG drow);
// Back to the live grid, as a typed key that sends bytes does.
void ViewLive(void);
// WM_VSCROLL from the wheel.
MRESULT ClientVScroll(HWND hwnd, MPARAM mp1, MPARAM mp2);
// Shows how far back the view is: a thin bar in the margin at the right.
void PaintViewBar(HPS hps);
#define WHEEL_ROWS 3

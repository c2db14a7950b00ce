// The window's side of the receive thread's notifications: repaint a block
// of cells now, move the picture up one row, move the caret.
#include "morvex.h"
#include "window/text.h"

MRESULT ClientUpdateRun(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    RECTL rcl;
    LONG colFirst = SHORT1FROMMP(mp1);
    LONG colLast = SHORT2FROMMP(mp1);
    LONG rowTop = SHORT1FROMMP(mp2);
    LONG rowBottom = SHORT2FROMMP(mp2);

    (void)hwnd;
    rcl.xLeft = colFirst * cxChar;
    rcl.xRight = (colLast + 1) * cxChar;
    rcl.yTop = cyClient - rowTop * cyChar - 1;
    rcl.yBottom = cyClient - (rowBottom + 1) * cyChar - 1;

    if (!WinInvalidateRect(hwndClient, &rcl, TRUE))
        FatalMessage("error invalidating rect");
    // The block is on the screen before the next notification is taken.
    if (!WinUpdateWindow(hwndClient))
        FatalMessage("error updating window");
    return 0;
}

MRESULT ClientScrollUp(HWND hwnd)
{
    RECTL rcl;

    WinBeginPaint(hwnd, hps, NULL);
    WinScrollWindow(hwnd, 0, cyChar, NULL, NULL, NULLHANDLE, NULL, 0);
    rcl.xLeft = 0;
    rcl.xRight = cxClient;
    rcl.yTop = cyClient - 24 * cyChar - 1;
    rcl.yBottom = cyClient - 25 * cyChar - 1;
    // The new bottom row is painted with the next paint message.
    WinInvalidateRect(hwndClient, &rcl, TRUE);
    WinEndPaint(hps);
    return 0;
}

MRESULT ClientSetCursor(HWND hwnd)
{
    PlaceCursor(hwnd);
    return 0;
}

void PlaceCursor(HWND hwnd)
{
    WinCreateCursor(hwnd, xCursor * cxChar, cyClient - yCursor * cyChar - cyChar, 0, 0,
                    CURSOR_SETPOS, NULL);
    WinShowCursor(hwnd, TRUE);
}

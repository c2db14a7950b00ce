// The window's side of the receive thread's notifications: repaint a block
// of cells now, move the picture up one row, move the caret.
#include "morvex.h"
#include "window/text.h"

// A log write that failed on the receive thread (a full disk) must not pass
// silently: the window thread tells it once, in the title and in a box.
static ULONG fLogFailureTold;

void TellLogFailure(void)
{
    if (!fLogWriteFailed) {
        fLogFailureTold = 0;  // a new log starts with a clean slate
        return;
    }
    if (fLogFailureTold)
        return;
    fLogFailureTold = 1;
    UpdateTitleText();
    WinMessageBox(HWND_DESKTOP, hwndFrame ? hwndFrame : HWND_DESKTOP,
                  "Writing the session log failed (is the disk full?). "
                  "Received data is missing from the log file.",
                  "Session log", 0, MB_OK | MB_WARNING | MB_MOVEABLE);
}

// The receive thread scrolls the grid before it posts UM_SCROLLUP and goes
// on at once. A repaint made while it is ahead draws rows that have since
// moved up, and moving those pixels up once more leaves a picture that the
// grid no longer matches. The window counts the scrolls it has shown; while
// it is behind, what it draws may be stale, and once it has caught up it
// repaints the whole client once.
static ULONG cScrollsShown;
static ULONG fPictureStale;

static void CheckPictureStale(HWND hwnd)
{
    if (cScrollsShown != cScreenScrolls) {
        fPictureStale = TRUE;
    } else if (fPictureStale) {
        fPictureStale = FALSE;
        WinInvalidateRect(hwnd, NULL, FALSE);
    }
}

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
    CheckPictureStale(hwndClient);
    // The block is on the screen before the next notification is taken.
    if (!WinUpdateWindow(hwndClient))
        FatalMessage("error updating window");
    TellLogFailure();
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
    ++cScrollsShown;
    CheckPictureStale(hwndClient);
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

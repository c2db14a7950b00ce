// The frame and client windows: creation, placement, sizing in whole cells,
// the recorded placement, and the client window procedure's dispatch.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "morvex.h"
#include "ansi/ansi.h"
#include "core/notify.h"
#include "input/commands.h"
#include "input/keyboard.h"
#include "lineends/lineends.h"
#include "window/fonts.h"
#include "window/mainwin.h"
#include "serial/reconnect.h"
#include "transfer/transfer.h"
#include "window/context.h"
#include "window/scrollback.h"
#include "window/selection.h"
#include "window/text.h"
#include "input/paste.h"

HWND hwndFrame = 0;
SHARED<HWND> hwndClient;
HWND hwndMenu = 0;
HWND hwndTitleBar = 0;
SHORT cxClient = 0, cyClient = 0;
LONG cxChar = 10, cyChar = 10;
LONG alCharInc[SCREEN_COLS];
LONG xOrigin = 0, yOrigin = 0, cxWindow = 0, cyWindow = 0;
ULONG fMaximized = 0;

static const char szClientClass[] = "MorvexClass";

#define SWP_PLACE (SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE)

ULONG CreateMainWindow(void) {
    SWP swpTask;
    ULONG flFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON |
                         FCF_MAXBUTTON | FCF_TASKLIST | FCF_ICON;
    HWND hwndNewClient = 0;
    ULONG rc;

    memset(&swpTask, 0, sizeof swpTask);
    rc = WinQueryTaskSizePos(hab, 0, &swpTask);
    if (rc != 0) return rc;

    MakeProfileName();
    LoadProfile();
    SyncLineEnds();

    if (cxWindow == 0 || cyWindow == 0) {
        cxWindow = POS_UNSET;
        cyWindow = POS_UNSET;
    }

    if (!WinRegisterClass(hab, szClientClass, ClientWndProc, CS_MOVENOTIFY, 0)) exit(1);

    hwndFrame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flFrameFlags, szClientClass,
                                   pszAppName, WS_VISIBLE, 0, ID_RESOURCE, &hwndNewClient);
    hwndClient = hwndNewClient;

    hwndMenu = WinWindowFromID(hwndFrame, FID_MENU);
    hwndTitleBar = WinWindowFromID(hwndFrame, FID_TITLEBAR);
    LoadAnsiChoices();

    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(IDM_TEST, TRUE),
               MPFROM2SHORT(MIA_CHECKED, fLoopback ? MIA_CHECKED : 0));
    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(IDM_F1, TRUE),
               MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(IDM_F10, TRUE),
               MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));

    InitTransfers();
    return PlaceMainWindow(&swpTask);
}

// The smallest cells a saved size is raised to: a profile's size may be
// anything, and the window must open with a client that shows its text.
#define CX_CELL_MIN 4
#define CY_CELL_MIN 8

static void RecordFrame(HWND hwnd, BOOL fSize, BOOL fPosition);

ULONG PlaceMainWindow(PSWP pswpTask) {
    SWP swp;

    memset(&swp, 0, sizeof swp);
    swp.fl = SWP_PLACE;

    if (cxWindow == POS_UNSET || cyWindow == POS_UNSET || xOrigin == POS_UNSET ||
        yOrigin == POS_UNSET) {
        memcpy(&swp, pswpTask, sizeof(SWP));
        xOrigin = swp.x;
        yOrigin = swp.y;
        cxWindow = swp.cx;
        cyWindow = swp.cy;
        swp.fl = SWP_PLACE;
    } else {
        LONG cxFull = WinQuerySysValue(HWND_DESKTOP, SV_CXFULLSCREEN);
        LONG cyFull = WinQuerySysValue(HWND_DESKTOP, SV_CYFULLSCREEN);
        LONG cyTitle = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
        LONG cxBorder = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
        LONG cyBorder = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
        LONG cyMax = cyFull + cyTitle;
        // What the frame puts around the client: borders, title and menu.
        SWP swpFrame, swpClient;
        memset(&swpFrame, 0, sizeof swpFrame);
        memset(&swpClient, 0, sizeof swpClient);
        WinQueryWindowPos(hwndFrame, &swpFrame);
        WinQueryWindowPos(hwndClient, &swpClient);
        LONG cxMin = SCREEN_COLS * CX_CELL_MIN + 2 + swpFrame.cx - swpClient.cx;
        LONG cyMin = SCREEN_ROWS * CY_CELL_MIN + 2 + swpFrame.cy - swpClient.cy;

        // The edges are compared as x > limit - cx: a saved x near the
        // largest integer must not overflow the sum.
        swp.x = xOrigin;
        if (swp.x < -cxBorder) swp.x = 0;
        swp.cx = cxWindow;
        if (swp.cx >= 0 && swp.cx < cxMin) swp.cx = cxMin;
        if (swp.cx >= cxFull || swp.cx < 0) {
            swp.cx = cxFull;
            swp.x = 0;
        }
        if (swp.x > cxFull + cxBorder - swp.cx) swp.x = cxFull + cxBorder - swp.cx;

        swp.y = yOrigin;
        if (swp.y < -cyBorder) swp.y = 0;
        swp.cy = cyWindow;
        if (swp.cy >= 0 && swp.cy < cyMin) swp.cy = cyMin;
        if (swp.cy > cyMax || swp.cy < 0) {
            swp.cy = cyMax;
            swp.y = 0;
        }
        if (swp.y > cyMax + cyBorder - swp.cy) swp.y = cyMax + cyBorder - swp.cy;
    }

    if (fMaximized) {
        // The normal placement first: it is where the window comes back to
        // when it is restored, and, snapped to whole cells by now, what is
        // saved while the window stays maximized.
        if (!WinSetWindowPos(hwndFrame, HWND_TOP, swp.x, swp.y, swp.cx, swp.cy,
                             SWP_SIZE | SWP_MOVE))
            return 1;
        RecordFrame(hwndClient, TRUE, TRUE);
        fMaximized = 1;
        memset(&swp, 0, sizeof swp);
        swp.fl = SWP_PLACE;
        if (!WinGetMaxPosition(hwndFrame, &swp)) return 1;
        swp.fl |= SWP_MAXIMIZE;
    }

    if (!WinSetWindowPos(hwndFrame, HWND_TOP, swp.x, swp.y, swp.cx, swp.cy, swp.fl)) return 1;
    return 0;
}

// Records the frame's size and place, and whether it is maximized. A
// minimized or maximized window is saved with its last normal placement,
// which a maximized one comes back to when restored.
static void RecordFrame(HWND hwnd, BOOL fSize, BOOL fPosition) {
    SWP swp;

    memset(&swp, 0, sizeof swp);
    if (!WinQueryWindowPos(WinQueryWindow(hwnd, QW_PARENT), &swp)) return;
    if (swp.fl & SWP_MINIMIZE) return;
    if (swp.fl & SWP_MAXIMIZE) {
        fMaximized = 1;
        return;
    }
    if (fSize) {
        cxWindow = swp.cx;
        cyWindow = swp.cy;
    }
    if (fPosition) {
        xOrigin = swp.x;
        yOrigin = swp.y;
    }
    fMaximized = 0;
}

static MRESULT ClientSize(HWND hwnd, MPARAM mp2) {
    // A frame that does not take the size it is given would otherwise make
    // every WM_SIZE ask again from inside the last one.
    static int cNested = 0;
    LONG dx, dy;
    int i;

    WinDestroyCursor(hwnd);
    cxClient = (SHORT)SHORT1FROMMP(mp2);
    cyClient = (SHORT)SHORT2FROMMP(mp2);

    // Cells are never smaller than 1 x 1 pixels: a smaller client is grown
    // to 82 x 27 by the resize below, and nothing divides by 0 meanwhile.
    cxChar = cxClient / SCREEN_COLS;
    cyChar = cyClient / SCREEN_ROWS;
    if (cxChar < 1) cxChar = 1;
    if (cyChar < 1) cyChar = 1;

    dx = cxClient - SCREEN_COLS * cxChar - 2;
    dy = cyClient - SCREEN_ROWS * cyChar - 2;

    if (dx == 0 && dy == 0) {
        WinCreateCursor(hwnd, xCursor * cxChar, cyClient - yCursor * cyChar - cyChar, cxChar, 2,
                        CURSOR_FLASH, NULL);
        for (i = 0; i < SCREEN_COLS; i++) alCharInc[i] = cxChar;
        if (hwndFrame != 0) RecordFrame(hwnd, TRUE, FALSE);
        WinInvalidateRect(hwnd, NULL, FALSE);
    } else if (hwndFrame != 0 && cNested < 4) {
        SWP swp;

        memset(&swp, 0, sizeof swp);
        if (WinQueryWindowPos(WinQueryWindow(hwnd, QW_PARENT), &swp) && !(swp.fl & SWP_MINIMIZE)) {
            cNested++;
            WinSetWindowPos(hwndFrame, HWND_TOP, swp.x, swp.y + dy, swp.cx - dx, swp.cy - dy,
                            swp.fl);
            cNested--;
        }
    }
    return 0;
}

MRESULT ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CREATE: return ClientCreate(hwnd);

    case WM_MOVE:
        DosSleep(50);
        if (hwndFrame != 0) RecordFrame(hwnd, FALSE, TRUE);
        return 0;

    case WM_SIZE: return ClientSize(hwnd, mp2);

    case WM_SETFOCUS: return ClientSetFocus(hwnd, mp1, mp2);

    case WM_COMMAND: ClientCommand(hwnd, mp1, mp2); return 0;

    case WM_PAINT: return ClientPaint(hwnd);

    case WM_CLOSE:
        if (!TransferMayClose(hwnd, LONGFROMMP(mp1) != CLOSE_SIGNAL)) return 0;
        // The line is read no more, and what was read is in the log, before
        // the log closes: nothing taken from the line is lost, and what was
        // not taken stays there (an adopted line's next reader has it).
        StopReceiveThread();
        CloseLogFile();
        TellLogFailure();  // the closing flush may be what failed
        if (pfm != NULL) {
            DosFreeMem(pfm);
            pfm = NULL;
            cFonts = 0;
        }
        WinDestroyCursor(hwnd);
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return 0;

    case WM_ERASEBACKGROUND: return MRFROMLONG(TRUE);

    case WM_CHAR: ClientChar(hwnd, mp1, mp2); return 0;

    case UM_UPDATERUN: return ClientUpdateRun(hwnd, mp1, mp2);

    case UM_SCROLLUP: return ClientScrollUp(hwnd);

    case UM_SETCURSOR: return ClientSetCursor(hwnd);

    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_BUTTON1DBLCLK:
    case WM_MOUSEMOVE: return ClientMouse(hwnd, msg, mp1, mp2);

    // The middle button pastes the selection.
    case WM_BUTTON3DOWN: PasteText(CLIP_SELECTION); return MRFROMLONG(TRUE);

    case WM_CONTEXTMENU: return ClientContextMenu(hwnd, mp1, mp2);

    case WM_VSCROLL: return ClientVScroll(hwnd, mp1, mp2);

    case UM_LINELOST: return ClientLineLost(hwnd);

    case UM_LINEBACK: return ClientLineBack(hwnd, mp1);

    case UM_PASTEMORE: return ClientPasteMore(hwnd);

    case UM_ANSINOTE: return ClientAnsiNote(hwnd, mp1, mp2);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

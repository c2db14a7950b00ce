// The line panel and the context menu's line items. The panel is a frame
// of its own, so the terminal's grid and its frame's placement stay as
// they are; it is made the first time it is shown and then only hidden.
#include "window/linepanel.h"

#include <cstdio>
#include <cstring>

#include "serial/lastline.h"
#include "serial/linedlg.h"
#include "serial/line.h"
#include "serial/reconnect.h"
#include "serial/signals.h"
#include "session/settings.h"
#include "window/ratefield.h"

// Draws a small window with the line's signals, byte counts and rate field, and carries out the
// line items that the panel shares with the context menu. Keys and clicks in the panel call the
// same Chosen functions as the menu, while the State functions give the menu its marks.
// ClientLineSignals repaints the panel and keeps the title in step with a wait for CTS.
// StartLineAdditions needs the client window to exist, as it hands it to the line watcher.
static void FlowChosen(ULONG ulFlow);
static void ShowPanel(BOOL fShow);

static const char szPanelClass[] = "MorvexLinePanel";
static HWND hwndPanelFrame = 0;
static HWND hwndPanel = 0;
static HPS hpsPanel = 0;
static BOOL fPanelShown = FALSE;
// The wait for CTS as the title last showed it; ClientLineSignals compares against it.
static BOOL fWaitingToldLast = FALSE;
static RATEFIELD rfRate;

// Heights count from the bottom, as Presentation Manager does. The four text lines start at 96,
// 74, 52 and 30, which leaves the space below 30 to the rate line at 4 to 26; a fifth text line
// would run into it.
#define CX_PANEL 380
#define CY_PANEL 118
#define CY_PANEL_LINE 22
// The bottom line: "Rate", the field, the "Set" button.
#define Y_RATE 4
#define X_RATE_FIELD 50
#define X_RATE_SET 160
#define CX_RATE_SET 44

// "on " is padded to the length of "off", so what follows keeps its character position.
static PCSZ OnOff(BOOL f) { return f ? "on " : "off"; }

// Indexed by QueryFlow(), so the order must follow the FLOW_ values.
static PCSZ const apszFlowNames[] = {"None", "RTS/CTS", "XON/XOFF"};

ULONG LinePanelText(char *pszText, ULONG cbText) {
    LINESIGNALS ls;
    QueryLineSignals(&ls);
    char szInputs[64];
    if (ls.fModemLines)
        snprintf(szInputs, sizeof szInputs, "CTS %s  DSR %s  DCD %s  RI %s",
                 OnOff(ls.bInput & CTS_ON), OnOff(ls.bInput & DSR_ON), OnOff(ls.bInput & DCD_ON),
                 OnOff(ls.bInput & RI_ON));
    else
        snprintf(szInputs, sizeof szInputs, "no modem lines");
    int cch = snprintf(pszText, cbText, "%s\nDTR %s  RTS %s  Flow %s\nRX %llu  TX %llu\n%s",
                       szInputs, OnOff(ls.fDtr), OnOff(ls.fRts), apszFlowNames[QueryFlow()],
                       ls.cbReceived, ls.cbSent, ls.fWaitingCts ? "waiting for CTS" : "");
    // snprintf gives the length the whole text needs, so the result can exceed cbText when the
    // text was cut.
    return cch < 0 ? 0 : (ULONG)cch;
}

BOOL LinePanelShown(void) { return fPanelShown; }

static void PaintRate(HPS hps) {
    POINTL ptl = {6, Y_RATE + 6};
    GpiCharStringPosAt(hps, &ptl, NULL, 0, 4, "Rate", NULL);
    // The field sunk in grey, lighter while a rate is being typed.
    RECTL rclField = {X_RATE_FIELD, Y_RATE, X_RATE_SET - 10, Y_RATE + CY_PANEL_LINE - 2};
    WinFillRect(hps, &rclField, rfRate.fEditing ? CLR_RGB(0x505050) : CLR_RGB(0x303030));
    char szText[CCH_RATE_FIELD + 8];
    RateFieldText(&rfRate, briCurrent.ulCurrentRate, szText, sizeof szText);
    ptl.x = X_RATE_FIELD + 4;
    GpiSetBackColor(hps, rfRate.fEditing ? CLR_RGB(0x505050) : CLR_RGB(0x303030));
    GpiCharStringPosAt(hps, &ptl, NULL, 0, (LONG)strlen(szText), szText, NULL);
    RECTL rclSet = {X_RATE_SET, Y_RATE, X_RATE_SET + CX_RATE_SET, Y_RATE + CY_PANEL_LINE - 2};
    WinFillRect(hps, &rclSet, CLR_RGB(0x606060));
    GpiSetBackColor(hps, CLR_RGB(0x606060));
    ptl.x = X_RATE_SET + 10;
    GpiCharStringPosAt(hps, &ptl, NULL, 0, 3, "Set", NULL);
    GpiSetBackColor(hps, CLR_BLACK);
}

// The rate typed goes to the line as a dialog's choice does; taken or
// refused, the field shows the rate the line holds after.
static void SetTypedRate(void) {
    ULONG ulRate;
    if (RateFieldValue(&rfRate, &ulRate)) ChooseBitRate(hwndPanelFrame, ulRate);
    RateFieldEnd(&rfRate);
    if (hwndPanel != 0) WinInvalidateRect(hwndPanel, NULL, FALSE);
}

static void PaintPanel(HWND hwnd) {
    RECTL rcl;
    HPS hpsPaint = WinBeginPaint(hwnd, hpsPanel, &rcl);
    RECTL rclAll = {0, 0, CX_PANEL, CY_PANEL};
    WinFillRect(hpsPaint, &rclAll, CLR_BLACK);
    GpiSetColor(hpsPaint, CLR_WHITE);
    GpiSetBackColor(hpsPaint, CLR_BLACK);
    char szText[256];
    LinePanelText(szText, sizeof szText);
    LONG y = CY_PANEL - CY_PANEL_LINE;
    // An empty line draws nothing but still takes up its row. The last line has no newline, which
    // sets psz to NULL and ends the loop.
    for (char *psz = szText; psz != NULL && y >= 0; y -= CY_PANEL_LINE) {
        char *pszEnd = strchr(psz, '\n');
        LONG cch = pszEnd ? (LONG)(pszEnd - psz) : (LONG)strlen(psz);
        POINTL ptl = {6, y + 6};
        if (cch > 0) GpiCharStringPosAt(hpsPaint, &ptl, NULL, 0, cch, psz, NULL);
        psz = pszEnd ? pszEnd + 1 : NULL;
    }
    PaintRate(hpsPaint);
    WinEndPaint(hpsPaint);
}

static MRESULT PanelWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CREATE: {
        SIZEL sizl = {0, 0};
        // One presentation space in pels, tied to the window for its whole life; PaintPanel passes
        // it to WinBeginPaint each time.
        hpsPanel = GpiCreatePS(hab, WinOpenWindowDC(hwnd), &sizl,
                               PU_PELS | GPIF_LONG | GPIT_NORMAL | GPIA_ASSOC);
        return 0;
    }
    case WM_PAINT: PaintPanel(hwnd); return 0;
    case WM_ERASEBACKGROUND: return MRFROMLONG(TRUE);
    case WM_CHAR: {
        // The panel's own switches: D for DTR, R for RTS, B for Break; and
        // the rate field's digits, Backspace, Enter and Escape.
        USHORT fs = SHORT1FROMMP(mp1);
        // Releases are dropped, or each press would switch a signal twice and leave it as it was.
        if (fs & KC_KEYUP) return 0;
        char ch = (char)CHAR1FROMMP(mp2);
        // Escape is recognised by its virtual key and turned into the character that RateFieldKey
        // is given.
        if ((fs & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_ESC)
            ch = 0x1B;
        else if (!(fs & KC_CHAR))
            return 0;
        // The rate field sees each key first; the letters switch signals only when it ignores
        // them.
        ULONG ulField = RateFieldKey(&rfRate, ch);
        if (ulField == RATEFIELD_SET) SetTypedRate();
        if (ulField == RATEFIELD_CHANGED) WinInvalidateRect(hwnd, NULL, FALSE);
        if (ulField != RATEFIELD_IGNORED) return 0;
        if (ch == 'd' || ch == 'D') DtrChosen(hwnd);
        if (ch == 'r' || ch == 'R') RtsChosen(hwnd);
        if (ch == 'b' || ch == 'B') BreakChosen(hwnd);
        return 0;
    }
    case WM_BUTTON1DOWN: {
        // A click on the second line switches DTR (its left half) or RTS.
        LONG x = SHORT1FROMMP(mp1), y = SHORT2FROMMP(mp1);
        // The second text row covers 74 to 95. There x below 70 is DTR, 70 to 139 is RTS, and a
        // click further right does nothing.
        if (y >= CY_PANEL - 2 * CY_PANEL_LINE && y < CY_PANEL - CY_PANEL_LINE) {
            if (x < 70)
                DtrChosen(hwnd);
            else if (x < 140)
                RtsChosen(hwnd);
        }
        // On the bottom line: the field starts a new rate, "Set" sets it.
        if (y >= Y_RATE && y < Y_RATE + CY_PANEL_LINE) {
            if (x >= X_RATE_FIELD && x < X_RATE_SET - 10) {
                RateFieldStart(&rfRate);
                WinInvalidateRect(hwnd, NULL, FALSE);
            } else if (x >= X_RATE_SET && x < X_RATE_SET + CX_RATE_SET) {
                SetTypedRate();
            }
        }
        return MRFROMLONG(TRUE);
    }
    case WM_CLOSE:
        // Closed is hidden: the menu's check and the next start follow it.
        ShowPanel(FALSE);
        // Returns without WinDefWindowProc, whose answer to WM_CLOSE is to post WM_QUIT, which
        // would end the whole program.
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Makes the window once and leaves it unseen until ShowPanel has placed it. After a failure
// hwndPanelFrame is still 0, so the next request tries again.
static BOOL MakePanel(void) {
    if (hwndPanelFrame != 0) return TRUE;
    if (!WinRegisterClass(hab, szPanelClass, PanelWndProc, 0, 0)) return FALSE;
    ULONG fl = FCF_TITLEBAR | FCF_SYSMENU;
    hwndPanelFrame =
        WinCreateStdWindow(HWND_DESKTOP, 0, &fl, szPanelClass, "Line panel", 0, 0, 0, &hwndPanel);
    return hwndPanelFrame != 0;
}

// When the panel cannot be made, this returns early and neither fPanelShown nor the saved setting
// changes, so the menu's check stays true to the screen.
static void ShowPanel(BOOL fShow) {
    if (fShow && !MakePanel()) return;
    if (hwndPanelFrame == 0) return;
    if (fShow) {
        // Beside the frame, to its right, level with its top.
        SWP swp;
        memset(&swp, 0, sizeof swp);
        WinQueryWindowPos(hwndFrame, &swp);
        LONG cyFrame = CY_PANEL + WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) +
                       2 * WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
        LONG cxFrame = CX_PANEL + 2 * WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
        // A window's position is its lower left corner, so level tops need the panel's height
        // taken off. With the frame at y 100 and 400 high, a panel 146 high goes to 354, and both
        // tops are at 500.
        WinSetWindowPos(hwndPanelFrame, HWND_TOP, swp.x + swp.cx + 8, swp.y + swp.cy - cyFrame,
                        cxFrame, cyFrame, SWP_SIZE | SWP_MOVE | SWP_SHOW);
        WinInvalidateRect(hwndPanel, NULL, FALSE);
    } else {
        WinShowWindow(hwndPanelFrame, FALSE);
    }
    fPanelShown = fShow;
    WriteSettingInt("LinePanel", fShow ? 1 : 0);
}

MRESULT ClientLineSignals(HWND hwnd) {
    (void)hwnd;
    LineSignalsSeen();
    if (fPanelShown && hwndPanel != 0) WinInvalidateRect(hwndPanel, NULL, FALSE);
    // The panel is repainted on every call while shown, but the title is rebuilt only when the
    // wait for CTS begins or ends.
    if (WaitingForCts() != fWaitingToldLast) {
        fWaitingToldLast = WaitingForCts();
        UpdateTitleText();
    }
    return 0;
}

void StartLineAdditions(void) {
    NameLine();
    // Kept settings go to the line before the watcher starts and the panel opens, so both begin
    // with the line as it will be used.
    if (LineSettingsKept()) {
        ApplyLastLineSettings();
        ApplyRememberedFlow();
    }
    LoadTitleChoice();
    StartLineWatcher(hwndClient);
    if (QuerySettingInt("LinePanel", 0)) ShowPanel(TRUE);
    UpdateTitleText();
}

// TRUE means the question was asked, whatever the answer; ClientContextMenu then opens no menu for
// that click. It is asked only under RTS/CTS, the one mode that turning the handshake off would
// change.
BOOL OfferHandshakeOff(void) {
    if (!WaitingForCts() || QueryFlow() != FLOW_RTSCTS) return FALSE;
    ULONG ulAnswer = WinMessageBox(HWND_DESKTOP, hwndFrame,
                                   "Writes are waiting for CTS, which the line does not give "
                                   "(a three-wire cable?). Turn the RTS/CTS handshake off?",
                                   "waiting for CTS", 0, MB_YESNO | MB_QUERY | MB_MOVEABLE);
    if (ulAnswer == MBID_YES) FlowChosen(FLOW_NONE);
    return TRUE;
}

void LinePanelChosen(HWND hwnd) {
    (void)hwnd;
    ShowPanel(!fPanelShown);
}
USHORT LinePanelState(void) { return fPanelShown ? MIA_CHECKED : 0; }

// False in loopback and while the line is lost; the State functions then disable their items.
static BOOL LineThere(void) { return !fLoopback && !LineLostNow(); }

void BreakChosen(HWND hwnd) {
    (void)hwnd;
    SendBreak();
}
USHORT BreakState(void) { return LineThere() ? 0 : MIA_DISABLED; }

void DtrChosen(HWND hwnd) {
    (void)hwnd;
    if (!LineThere()) return;
    LINESIGNALS ls;
    QueryLineSignals(&ls);
    // Flips the state read just now rather than the menu's mark, which may be out of date.
    SetDtr(!ls.fDtr);
}
USHORT DtrState(void) {
    if (!LineThere()) return MIA_DISABLED;
    LINESIGNALS ls;
    QueryLineSignals(&ls);
    return ls.fDtr ? MIA_CHECKED : 0;
}

// Under RTS/CTS the driver drives RTS: it is switched by hand only without.
void RtsChosen(HWND hwnd) {
    (void)hwnd;
    // Tested here as well as in RtsState, because the panel's key and click come without passing
    // through the menu.
    if (!LineThere() || QueryFlow() == FLOW_RTSCTS) return;
    LINESIGNALS ls;
    QueryLineSignals(&ls);
    SetRts(!ls.fRts);
}
USHORT RtsState(void) {
    LINESIGNALS ls;
    QueryLineSignals(&ls);
    // The check is kept even when the item is disabled, so the menu still shows RTS while the
    // driver controls it.
    USHORT us = ls.fRts ? MIA_CHECKED : 0;
    if (!LineThere() || QueryFlow() == FLOW_RTSCTS) us |= MIA_DISABLED;
    return us;
}

static void FlowChosen(ULONG ulFlow) {
    if (!LineThere()) return;
    ChooseFlow(ulFlow);
    UpdateTitleText();
}
// Compared with the one current mode, so at most one of the three items is checked: under
// FLOW_RTSCTS that item gets MIA_CHECKED and the other two get 0.
static USHORT FlowState(ULONG ulFlow) {
    if (!LineThere()) return MIA_DISABLED;
    return QueryFlow() == ulFlow ? MIA_CHECKED : 0;
}
// The menu's table calls each action with a window and nothing else, so every flow mode needs its
// own pair of functions to carry its value.
void FlowNoneChosen(HWND hwnd) {
    (void)hwnd;
    FlowChosen(FLOW_NONE);
}
USHORT FlowNoneState(void) { return FlowState(FLOW_NONE); }
void FlowRtsCtsChosen(HWND hwnd) {
    (void)hwnd;
    FlowChosen(FLOW_RTSCTS);
}
USHORT FlowRtsCtsState(void) { return FlowState(FLOW_RTSCTS); }
void FlowXonXoffChosen(HWND hwnd) {
    (void)hwnd;
    FlowChosen(FLOW_XONXOFF);
}
USHORT FlowXonXoffState(void) { return FlowState(FLOW_XONXOFF); }

// The monitor window: the ring's rows as text (time, gap, direction, hex,
// characters), painted by its own client in the terminal's face. It
// follows the end unless scrolled up, pauses (the ring keeps filling),
// clears, finds a byte sequence and copies the rows chosen. It repaints on
// the clock thread's tick, at most 20 times a second, whatever the line
// does. Keys: P pause, C clear, / find, N find next, K control names,
// Page Up / Page Down and the wheel scroll, Ctrl+A choose all, Ctrl+C copy,
// Escape.
#include <cstdio>
#include <cstring>

#include "monitor/monitor.h"
#include "monitor/ring.h"
#include "session/settings.h"
#include "window/fonts.h"

// Shows the ring's rows as text in a window of its own, with scrolling, pause, search and copying.
// The view, the choice and the match are kept as row numbers, not screen lines, so they stay on
// their rows while new ones arrive. The clock thread's tick, keys and the mouse change this state
// and invalidate the window; MonitorPaint then settles the top row with PlaceView and has RowsText
// copy and format what fits. MonitorClient makes the frame once, and showing or hiding it raises
// or lowers the ring's reader count.
#define CCH_ROW CCH_MONITOR_ROW
#define C_VIEW_MAX 256  // rows a window shows at most
#define CCH_FIND 64

static const char szMonitorClass[] = "MorvexMonitor";
static HWND hwndMonFrame;
static HPS hpsMon;
static BOOL fShown;
static LONG cxMon, cyMon;

static uint64_t iViewBase;  // rows before it were cleared away
static uint64_t iTop;       // the first row shown
static BOOL fFollow = TRUE;
static BOOL fPaused;
static uint64_t iPauseEnd;
static BOOL fSelection, fSelecting;
static uint64_t iSelAnchor, iSelEnd;
static BOOL fTyping;
static char szFind[CCH_FIND];
static BOOL fMatch;
static MONPOS posMatch;
static char szStatus[96];
static BOOL fFailureTold;
static ULONG ulFormat = MONFMT_GAP;  // with MONFMT_NAMES while K has them shown

// The floor of 1 serves a window with no height yet. At 400 pixels and a cell of 16 there are 25
// lines, 24 of them for rows.
static LONG RowsShown(void) {
    LONG c = cyChar > 0 ? cyMon / cyChar - 1 : 0;  // the last line is the status
    if (c < 1) c = 1;
    return c > C_VIEW_MAX ? C_VIEW_MAX : c;
}

// The rows there are to show: [*piLow, *piHigh).
static void ViewRows(uint64_t *piLow, uint64_t *piHigh) {
    uint64_t iFirst, iEnd;
    QueryMonitorRows(&iFirst, &iEnd);
    // TogglePause noted iPauseEnd; rows still drop off the front meanwhile. The start can even
    // pass it, so *piHigh is held at *piLow or above, which the unsigned differences of the
    // callers rely on.
    if (fPaused && iPauseEnd < iEnd) iEnd = iPauseEnd;
    *piLow = iFirst > iViewBase ? iFirst : iViewBase;
    *piHigh = iEnd > *piLow ? iEnd : *piLow;
}

// Settles iTop before use. iLast is the top row that puts the newest row on the last line: with
// rows 100 to 149 and 24 lines it is 126. Following, or standing past it, goes there; a top row
// that has dropped out moves to the oldest.
static void PlaceView(void) {
    uint64_t iLow, iHigh;
    ViewRows(&iLow, &iHigh);
    uint64_t cShown = (uint64_t)RowsShown();
    uint64_t iLast = iHigh - iLow > cShown ? iHigh - cShown : iLow;
    if (fFollow || iTop > iLast) iTop = iLast;
    if (iTop < iLow) iTop = iLow;
    fFollow = iTop == iLast && !fPaused ? TRUE : fFollow;
}

static void ScrollRows(int64_t dRows) {
    uint64_t iLow, iHigh;
    ViewRows(&iLow, &iHigh);
    // Signed, so that three rows up from row 2 gives -1 and is caught below instead of wrapping to
    // a huge number.
    int64_t iNew = (int64_t)iTop + dRows;
    if (iNew < (int64_t)iLow) iNew = (int64_t)iLow;
    iTop = (uint64_t)iNew;
    uint64_t cShown = (uint64_t)RowsShown();
    uint64_t iLast = iHigh - iLow > cShown ? iHigh - cShown : iLow;
    // Set before PlaceView, which would otherwise take a view scrolled up straight back to the
    // end.
    fFollow = iTop >= iLast;
    PlaceView();
}

// Rows as text, one a line; the gap of the first is to the row before it.
static ULONG RowsText(uint64_t iFirst, uint64_t iEnd, char *pch, ULONG cch) {
    MONROW arow[C_VIEW_MAX];
    ULONG cchOut = 0;
    int64_t llPrevious = -1;
    uint64_t iCopied = 0;
    // If the row before has left the ring, the copy returns a later one; the test on iCopied keeps
    // its time from being used, and the first gap stays blank.
    if (iFirst > 0 && CopyMonitorRows(iFirst - 1, 1, arow, &iCopied) == 1 && iCopied == iFirst - 1)
        llPrevious = arow[0].llTime;
    while (iFirst < iEnd) {
        ULONG cWant = iEnd - iFirst > C_VIEW_MAX ? C_VIEW_MAX : (ULONG)(iEnd - iFirst);
        ULONG c = CopyMonitorRows(iFirst, cWant, arow, &iCopied);
        if (c == 0) break;
        for (ULONG i = 0; i < c; i++) {
            char szRow[CCH_ROW];
            ULONG cchRow = FormatMonitorRow(&arow[i], llPrevious, ulFormat, szRow, sizeof szRow);
            llPrevious = arow[i].llTime;
            if (cchOut + cchRow + 1 > cch) return cchOut;
            memcpy(pch + cchOut, szRow, cchRow);
            cchOut += cchRow;
            pch[cchOut++] = '\n';
        }
        iFirst = iCopied + c;
    }
    return cchOut;
}

static void CopyChosenRows(ULONG flTarget) {
    if (!fSelection) return;
    uint64_t iA = iSelAnchor < iSelEnd ? iSelAnchor : iSelEnd;
    // Both ends of the choice are included and may be in either order: anchor 10 and end 7 become
    // [7, 11).
    uint64_t iB = (iSelAnchor < iSelEnd ? iSelEnd : iSelAnchor) + 1;
    uint64_t iLow, iHigh;
    ViewRows(&iLow, &iHigh);
    if (iA < iLow) iA = iLow;
    if (iB > iHigh) iB = iHigh;
    if (iA >= iB) return;
    ULONG cch = (ULONG)(iB - iA) * CCH_ROW;
    PVOID pv = NULL;
    if (DosAllocMem(&pv, cch, PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR || pv == NULL) return;
    ULONG cchText = RowsText(iA, iB, (char *)pv, cch);
    WinSetClipbrdText(hab, flTarget, (PCSZ)pv, cchText);
    DosFreeMem(pv);
}

static void Find(void) {
    BYTE ab[CCH_FIND];
    ULONG cb = ParseMonitorPattern(szFind, ab, sizeof ab);
    if (cb == 0) return;
    uint64_t iLow, iHigh;
    ViewRows(&iLow, &iHigh);
    MONPOS posFrom = {iLow, 0};
    // Goes on one byte after the last match, so overlapping ones are found too: AA AA in AA AA AA
    // matches at byte 0, then at byte 1. A match that was cleared or dropped is not used.
    if (fMatch && posMatch.iRow >= iLow) {
        posFrom = posMatch;
        posFrom.iByte++;
    }
    MONPOS pos;
    BOOL fFound = FindMonitorBytes(ab, cb, &posFrom, iHigh, &pos);
    if (!fFound && posFrom.iRow > iLow) {
        MONPOS posStart = {iLow, 0};
        fFound = FindMonitorBytes(ab, cb, &posStart, iHigh, &pos);
    }
    if (!fFound) {
        fMatch = FALSE;
        snprintf(szStatus, sizeof szStatus, "Not found: %.40s", szFind);
        return;
    }
    fMatch = TRUE;
    posMatch = pos;
    // The match's rows are chosen, ready to copy.
    uint64_t iRow = pos.iRow;
    ULONG cbLeft = cb;
    ULONG iByte = pos.iByte;
    for (;;) {
        MONROW row;
        uint64_t iCopied;
        if (CopyMonitorRows(iRow, 1, &row, &iCopied) != 1 || iCopied != iRow) break;
        ULONG cbHere = row.cb - iByte;
        // A pattern of 6 bytes that starts at byte 14 has 2 in this row and 4 in the next. With >=
        // a match ending on a row's last byte does not take in the row after.
        if (cbHere >= cbLeft) break;
        cbLeft -= cbHere;
        iByte = 0;
        iRow++;
    }
    fSelection = TRUE;
    iSelAnchor = pos.iRow;
    iSelEnd = iRow;
    snprintf(szStatus, sizeof szStatus, "Found %.40s at row %llu", szFind,
             (unsigned long long)(pos.iRow - iLow + 1));
    // Following goes off first, or PlaceView would jump to the end. The match then stands half a
    // window down: with 24 lines and a match in row 500, row 488 is on top.
    fFollow = FALSE;
    LONG cHalf = RowsShown() / 2;
    iTop = pos.iRow > iLow + (uint64_t)cHalf ? pos.iRow - (uint64_t)cHalf : iLow;
    PlaceView();
}

static void SelectFont(void) {
    FATTRS fat = fatFont;
    if (fat.szFacename[0] == '\0') {
        memset(&fat, 0, sizeof fat);
        fat.usRecordLength = sizeof(FATTRS);
        snprintf(fat.szFacename, sizeof fat.szFacename, "%s", szFontFace);
        fat.lMaxBaselineExt = cyChar;
        fat.lAveCharWidth = cxChar;
        MatchFont(&fat);
    }
    if (GpiCreateLogFont(hpsMon, NULL, LCID_SCREENFONT, &fat) != GPI_ERROR)
        GpiSetCharSet(hpsMon, LCID_SCREENFONT);
    SIZEF sizfx;
    sizfx.cx = MAKEFIXED(cxChar, 0);
    sizfx.cy = MAKEFIXED(cyChar, 0);
    GpiSetCharBox(hpsMon, &sizfx);
}

static void DrawLine(LONG iLine, const char *pch, ULONG cch, BOOL fInverse, LONG lDescender) {
    static LONG alInc[CCH_ROW];
    // The entries are set together, so the first tells whether the cell width has changed. Equal
    // steps keep the columns lined up in a proportional face too.
    if (alInc[0] != cxChar)
        for (ULONG i = 0; i < CCH_ROW; i++) alInc[i] = cxChar;
    RECTL rcl = {0, cyMon - (iLine + 1) * cyChar, cxMon, cyMon - iLine * cyChar};
    LONG clrText = fInverse ? clrBackground : clrForeground;
    LONG clrBack = fInverse ? clrForeground : clrBackground;
    WinFillRect(hpsMon, &rcl, clrBack);
    GpiSetColor(hpsMon, clrText);
    GpiSetBackColor(hpsMon, clrBack);
    POINTL ptl = {0, rcl.yBottom + lDescender - 1};
    if (cch > CCH_ROW) cch = CCH_ROW;
    if (cch > 0) GpiCharStringPosAt(hpsMon, &ptl, NULL, CHS_VECTOR, (LONG)cch, pch, alInc);
}

static void MonitorPaint(HWND hwnd) {
    RECTL rcl;
    memset(&rcl, 0, sizeof rcl);
    WinBeginPaint(hwnd, hpsMon, &rcl);
    SelectFont();
    FONTMETRICS fm;
    memset(&fm, 0, sizeof fm);
    GpiQueryFontMetrics(hpsMon, sizeof fm, &fm);
    RECTL rclAll = {0, 0, cxMon, cyMon};
    WinFillRect(hpsMon, &rclAll, clrBackground);

    // Rows may have come or gone since the last paint, so the top row is settled again here; this
    // is what makes the view follow.
    PlaceView();
    uint64_t iLow, iHigh;
    ViewRows(&iLow, &iHigh);
    LONG cShown = RowsShown();
    uint64_t iEnd = iTop + (uint64_t)cShown < iHigh ? iTop + (uint64_t)cShown : iHigh;
    static char achRows[C_VIEW_MAX * CCH_ROW];
    ULONG cch = RowsText(iTop, iEnd, achRows, sizeof achRows);
    uint64_t iSelA = iSelAnchor < iSelEnd ? iSelAnchor : iSelEnd;
    uint64_t iSelB = iSelAnchor < iSelEnd ? iSelEnd : iSelAnchor;
    const char *pch = achRows;
    for (LONG iLine = 0; pch < achRows + cch; iLine++) {
        // FormatMonitorRow puts out control bytes as '.' or a name, so a line feed here can end
        // nothing but a row.
        const char *pchEnd = (const char *)memchr(pch, '\n', (size_t)(achRows + cch - pch));
        if (pchEnd == NULL) break;
        uint64_t iRow = iTop + (uint64_t)iLine;
        DrawLine(iLine, pch, (ULONG)(pchEnd - pch), fSelection && iRow >= iSelA && iRow <= iSelB,
                 fm.lMaxDescender);
        pch = pchEnd + 1;
    }

    char szLine[CCH_ROW + sizeof szStatus + sizeof szFind];
    if (fTyping)
        snprintf(szLine, sizeof szLine, "Find (hex or text): %s_", szFind);
    else
        snprintf(szLine, sizeof szLine, "%s%llu rows  %s", fPaused ? "Paused  " : "",
                 (unsigned long long)(iHigh - iLow),
                 szStatus[0] ? szStatus
                             : "P pause  C clear  / find  N next  K names  Ctrl+A Ctrl+C copy");
    DrawLine(cyChar > 0 ? cyMon / cyChar - 1 : 0, szLine, (ULONG)strlen(szLine), TRUE,
             fm.lMaxDescender);
    WinEndPaint(hpsMon);
}

// Marks the window as out of date; the painting comes with WM_PAINT, so several changes in a row
// can cost one paint.
static void Redraw(void) {
    if (hwndMonitorClient != 0) WinInvalidateRect(hwndMonitorClient, NULL, FALSE);
}

static void TogglePause(void) {
    fPaused = !fPaused;
    if (fPaused) {
        uint64_t iFirst;
        QueryMonitorRows(&iFirst, &iPauseEnd);
    } else {
        fFollow = TRUE;
    }
}

static void ClearView(void) {
    uint64_t iFirst, iEnd;
    // Ends the open row first: later bytes would otherwise join it and stay hidden before
    // iViewBase. The rows remain in the ring, so an open timed log still gets them.
    BreakMonitorRow();
    QueryMonitorRows(&iFirst, &iEnd);
    iViewBase = iEnd;
    iTop = iEnd;
    fSelection = fMatch = FALSE;
    fFollow = TRUE;
    szStatus[0] = '\0';
}

static void MonitorChar(MPARAM mp1, MPARAM mp2) {
    USHORT fs = SHORT1FROMMP(mp1);
    USHORT vk = SHORT2FROMMP(mp2);
    UCHAR ch = CHAR1FROMMP(mp2);
    if (fs & KC_KEYUP) return;
    // While a search text is typed, keys go to it, so p or c are characters here and not commands.
    if (fTyping) {
        size_t cch = strlen(szFind);
        if ((fs & KC_VIRTUALKEY) && vk == VK_ESC) {
            fTyping = FALSE;
        } else if ((fs & KC_CHAR) && ch == 0x0D) {
            fTyping = FALSE;
            fMatch = FALSE;
            Find();
        } else if ((fs & KC_CHAR) && ch == 0x08) {
            if (cch > 0) szFind[cch - 1] = '\0';
        } else if ((fs & KC_CHAR) && ch >= 0x20 && cch + 1 < sizeof szFind) {
            szFind[cch] = (char)ch;
            szFind[cch + 1] = '\0';
        }
        Redraw();
        return;
    }
    if ((fs & KC_CTRL) && !(fs & KC_CHAR)) {
        if (ch == 0x03) CopyChosenRows(CLIP_CLIPBOARD);
        if (ch == 0x01) {
            uint64_t iLow, iHigh;
            ViewRows(&iLow, &iHigh);
            fSelection = iHigh > iLow;
            iSelAnchor = iLow;
            iSelEnd = iHigh > iLow ? iHigh - 1 : iLow;
        }
    } else if ((fs & KC_VIRTUALKEY) && (vk == VK_PAGEUP || vk == VK_PAGEDOWN)) {
        LONG c = RowsShown() - 1 > 0 ? RowsShown() - 1 : 1;
        ScrollRows(vk == VK_PAGEUP ? -c : c);
    } else if ((fs & KC_VIRTUALKEY) && vk == VK_ESC) {
        fSelection = FALSE;
    } else if (fs & KC_CHAR) {
        switch (ch) {
        case 'p':
        case 'P': TogglePause(); break;
        case 'c':
        case 'C': ClearView(); break;
        case '/':
        case 'f':
        case 'F':
            fTyping = TRUE;
            szFind[0] = '\0';
            break;
        case 'n':
        case 'N': Find(); break;
        case 'k':
        case 'K':
            ulFormat ^= MONFMT_NAMES;
            WriteSettingInt("MonitorControlNames", ulFormat & MONFMT_NAMES ? 1 : 0);
            break;
        }
    }
    Redraw();
}

static uint64_t RowAt(MPARAM mp1) {
    LONG y = (SHORT)SHORT2FROMMP(mp1);
    LONG iLine = cyChar > 0 ? (cyMon - 1 - y) / cyChar : 0;
    if (iLine < 0) iLine = 0;
    if (iLine >= RowsShown()) iLine = RowsShown() - 1;
    uint64_t iLow, iHigh;
    ViewRows(&iLow, &iHigh);
    uint64_t iRow = iTop + (uint64_t)iLine;
    return iRow >= iHigh && iHigh > iLow ? iHigh - 1 : iRow;
}

static void TellTimedLogFailure(void) {
    if (!fTimedLogFailed || fFailureTold) return;
    // Set before the message box, which runs its own message loop: the ticks that arrive meanwhile
    // would open more of them.
    fFailureTold = TRUE;
    WinMessageBox(HWND_DESKTOP, hwndFrame ? hwndFrame : HWND_DESKTOP,
                  "Writing the timestamped log failed (is the disk full?). "
                  "Rows are missing from the log file.",
                  "Timestamped log", 0, MB_OK | MB_WARNING | MB_MOVEABLE);
}

static MRESULT MonitorWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CREATE: {
        SIZEL sizl = {0, 0};
        hpsMon = GpiCreatePS(WinQueryAnchorBlock(hwnd), WinOpenWindowDC(hwnd), &sizl,
                             PU_PELS | GPIF_LONG | GPIT_NORMAL | GPIA_ASSOC);
        return 0;
    }
    case WM_SIZE:
        cxMon = (SHORT)SHORT1FROMMP(mp2);
        cyMon = (SHORT)SHORT2FROMMP(mp2);
        WinInvalidateRect(hwnd, NULL, FALSE);
        return 0;
    case WM_PAINT: MonitorPaint(hwnd); return 0;
    case WM_ERASEBACKGROUND: return MRFROMLONG(TRUE);
    case WM_CLOSE:
        // Hidden, not destroyed: the clock thread may be posting to it.
        if (fShown) {
            // The window counts as a reader while shown; the test on fShown keeps a second
            // WM_CLOSE from taking the count down again.
            fShown = FALSE;
            cMonitorReaders = cMonitorReaders - 1;
        }
        WinShowWindow(hwndMonFrame, FALSE);
        return 0;
    case WM_CHAR: MonitorChar(mp1, mp2); return 0;
    case WM_VSCROLL:
        ScrollRows(SHORT2FROMMP(mp2) == SB_LINEUP ? -3 : 3);
        Redraw();
        return 0;
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
        fSelecting = fSelection = TRUE;
        iSelAnchor = iSelEnd = RowAt(mp1);
        Redraw();
        return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
        if (fSelecting) {
            iSelEnd = RowAt(mp1);
            Redraw();
        }
        return MRFROMLONG(TRUE);
    case WM_BUTTON1UP:
        if (fSelecting) {
            fSelecting = FALSE;
            iSelEnd = RowAt(mp1);
            CopyChosenRows(CLIP_SELECTION);
            Redraw();
        }
        return MRFROMLONG(TRUE);
    case UM_MONITORTICK:
        // A failed log write is told even with the window hidden or paused, since the log runs
        // without it.
        if (fShown && !fPaused) Redraw();
        TellTimedLogFailure();
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Creates the frame once, without showing it, and later returns the same client. ChooseTimedLog
// calls it too, so that the clock thread has a window to post to. The settings are read at that
// first creation.
HWND MonitorClient(void) {
    if (hwndMonFrame != 0) return hwndMonitorClient;
    if (!WinRegisterClass(hab, szMonitorClass, MonitorWndProc, 0, 0)) return 0;
    ULONG fl =
        FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_TASKLIST;
    char szTitle[CCH_LINE_NAME + 32];
    snprintf(szTitle, sizeof szTitle, "Morvex monitor - %s",
             szLineName[0]   ? szLineName
             : szPortName[0] ? szPortName
                             : "line");
    HWND hwndNew = 0;
    hwndMonFrame =
        WinCreateStdWindow(HWND_DESKTOP, 0, &fl, szMonitorClass, szTitle, 0, 0, 0, &hwndNew);
    hwndMonitorClient = hwndNew;
    SetMonitorSilence((ULONG)QuerySettingInt("MonitorSilence", MON_SILENCE_DEFAULT));
    if (QuerySettingInt("MonitorControlNames", 0)) ulFormat |= MONFMT_NAMES;
    return hwndNew;
}

void ChooseMonitor(HWND hwnd) {
    (void)hwnd;
    if (fShown) {
        WinSendMsg(hwndMonitorClient, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    if (MonitorClient() == 0) return;
    // Beside the terminal, wide enough for a whole row.
    SWP swpMain, swpFrame, swpClient;
    memset(&swpMain, 0, sizeof swpMain);
    memset(&swpFrame, 0, sizeof swpFrame);
    memset(&swpClient, 0, sizeof swpClient);
    WinQueryWindowPos(hwndFrame, &swpMain);
    WinQueryWindowPos(hwndMonFrame, &swpFrame);
    WinQueryWindowPos(hwndMonitorClient, &swpClient);
    // After the hex column come 48 columns of hex, a blank and 16 characters, 65 in all; with the
    // gap shown that makes 27 + 65 = 92.
    LONG cx = (LONG)MonitorHexColumn(ulFormat) + MON_ROW_BYTES * 4 + 1;
    cx = cx * cxChar + swpFrame.cx - swpClient.cx;
    LONG cy = 26 * cyChar + swpFrame.cy - swpClient.cy;
    // 40 to the right and, as y grows upwards, 40 down; close to the bottom of the screen y is
    // held at 0.
    LONG x = swpMain.x + 40, y = swpMain.y - 40;
    if (y < 0) y = 0;
    fShown = TRUE;
    // From here on the taps fill the ring. Bytes that came while nobody was reading are not in it.
    cMonitorReaders = cMonitorReaders + 1;
    StartMonitorClock();
    fFollow = TRUE;
    WinSetWindowPos(hwndMonFrame, HWND_TOP, x, y, cx, cy,
                    SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
    WinInvalidateRect(hwndMonitorClient, NULL, FALSE);
}

USHORT MonitorState(void) { return fShown ? MIA_CHECKED : 0; }

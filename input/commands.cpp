// Menu commands: one action per WM_COMMAND id, the menu attributes that
// follow the log state and the About box.
#include "morvex.h"
#include "ansi/ansi.h"
#include "input/commands.h"
#include "input/macros.h"
#include "serial/linedlg.h"
#include "session/profile.h"
#include "window/fonts.h"
#include "core/notify.h"
#include "window/context.h"

static void SetMenuAttr(USHORT id, USHORT fsMask, USHORT fsValue) {
    // TRUE in the high word: the menu searches its submenus for the id.
    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(fsMask, fsValue));
}

void ClearScreenCommand(void) {
    // The ANSI terminal's screen starts afresh (its own cells are what is shown).
    if (AnsiModeOn()) SetAnsiMode(TRUE);
    ClearScreen();
    AnnounceGridChange(SHOWN_ALL, 0, SCREEN_COLS - 1, 0, SCREEN_ROWS - 1);
    WinInvalidateRect(hwndClient, NULL, FALSE);
}

MRESULT ClientCommand(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    (void)mp2;  // the command source plays no part
    ULONG idCommand = LONGFROMMP(mp1);
    switch (idCommand) {
    case IDM_OPENLOG:
        if (OpenLogFile(hwndClient)) {
            fLogWriteFailed = 0;  // a failure of an earlier log is no news for this one
            SetMenuAttr(IDM_TOGGLELOG, MIA_DISABLED, 0);
            SetMenuAttr(IDM_CLOSELOG, MIA_DISABLED, 0);
            SetMenuAttr(IDM_OPENLOG, MIA_DISABLED, MIA_DISABLED);
        }
        UpdateTitleText();
        break;
    case IDM_CLOSELOG:
        if (pLogFile != NULL) {
            CloseLogFile();
            TellLogFailure();
            SetMenuAttr(IDM_TOGGLELOG, MIA_DISABLED, MIA_DISABLED);
            SetMenuAttr(IDM_CLOSELOG, MIA_DISABLED, MIA_DISABLED);
            SetMenuAttr(IDM_OPENLOG, MIA_DISABLED, 0);
        }
        UpdateTitleText();
        break;
    case IDM_TOGGLELOG:
        // Taken as a flag: a profile value such as 2 counts as on.
        fLogging = fLogging ? 0 : 1;
        SetMenuAttr(IDM_TOGGLELOG, MIA_CHECKED, fLogging ? MIA_CHECKED : 0);
        UpdateTitleText();
        break;
    case IDM_CLEARSCREEN: ClearScreenCommand(); break;
    case IDM_EXIT: WinPostMsg(hwndFrame, WM_CLOSE, MPVOID, MPVOID); break;
    case IDM_SAVEPREFS:
        WinDlgBox(HWND_DESKTOP, hwndClient, SavePrefsDlgProc, NULLHANDLE, IDD_SAVEPREFS, NULL);
        break;
    case IDM_FONT: FontCommand(hwnd); break;
    case IDM_TEST:
        fLoopback = fLoopback ^ 1;
        SetMenuAttr(IDM_TEST, MIA_CHECKED, fLoopback ? MIA_CHECKED : 0);
        break;
    case IDM_BITRATE:
        WinDlgBox(HWND_DESKTOP, hwndClient, BitRateDlgProc, NULLHANDLE, IDD_BITRATE, NULL);
        break;
    case IDM_LINECONTROL:
        WinDlgBox(HWND_DESKTOP, hwndClient, LineControlDlgProc, NULLHANDLE, IDD_LINECONTROL, NULL);
        break;
    case IDM_DTRDROP: fDropDtr = 1; break;
    case IDM_PRODUCTINFO:
        WinDlgBox(HWND_DESKTOP, hwndClient, AboutDlgProc, NULLHANDLE, IDD_ABOUT, NULL);
        break;
    case IDM_F1:
    case IDM_F2:
    case IDM_F3:
    case IDM_F4:
    case IDM_F5:
    case IDM_F6:
    case IDM_F7:
    case IDM_F8:
    case IDM_F9:
    case IDM_F10: {
        // The dialog finds its slot from the command id at this address.
        ULONG idMacro = idCommand;
        WinDlgBox(HWND_DESKTOP, hwndClient, MacroDlgProc, NULLHANDLE, IDD_MACRO, &idMacro);
        break;
    }
    default:
        if (ContextCommand(hwnd, idCommand)) break;
        // Submenu ids, IDM_GENERALHELP and unknown ids do nothing.
        break;
    }
    return MRFROMLONG(0);
}

MRESULT AboutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_OK) {
        WinDismissDlg(hwnd, TRUE);
        return MRFROMLONG(TRUE);
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

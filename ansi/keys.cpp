// Keys in the ANSI terminal: what an xterm sends for the cursor and
// editing keys and F1..F12 (in the screen's present modes, so application
// cursor keys too), Backspace as DEL or BS, characters as UTF-8, and Alt
// with a key as ESC before it where the terminal gives Alt no meaning of
// its own. Everything else is the keyboard's usual handling.
#include "ansi/ansi.h"
#include "input/send.h"

ULONG fAnsiBackspaceBS = 0;
ULONG fAnsiMacroKeys = 1;

// Slots that keep what a key sends while the loopback queue holds it.
#define CB_ANSI_SLOT 32
#define C_ANSI_SLOTS 32
static BYTE abAnsiSlots[CB_ANSI_SLOT * C_ANSI_SLOTS];
static SENDRING ringAnsi = {abAnsiSlots, CB_ANSI_SLOT, C_ANSI_SLOTS, 0};

static void Send(const BYTE *pb, ULONG cb) {
    APIRET rc;
    if (cb == 0) return;
    if (!SendKept(&ringAnsi, pb, cb, &rc)) DosBeep(2000, 50);
}

static ULONG ModsOf(USHORT fs) {
    ULONG fl = 0;
    if (fs & KC_SHIFT) fl |= VTM_SHIFT;
    if (fs & KC_CTRL) fl |= VTM_CTRL;
    if (fs & KC_ALT) fl |= VTM_ALT;
    return fl;
}

// The VT screen's key for a virtual key, or 0.
static ULONG KeyOfVirtualKey(USHORT vk, USHORT fs) {
    switch (vk) {
    case VK_UP: return VTK_UP;
    case VK_DOWN: return VTK_DOWN;
    case VK_LEFT: return VTK_LEFT;
    case VK_RIGHT: return VTK_RIGHT;
    case VK_HOME: return VTK_HOME;
    case VK_END: return VTK_END;
    case VK_DELETE: return VTK_DEL;
    case VK_F11: return VTK_F(11);
    case VK_F12: return VTK_F(12);
    // Shift with these looks back and pastes, as ever.
    case VK_INSERT: return fs & KC_SHIFT ? 0 : VTK_INS;
    case VK_PAGEUP: return fs & KC_SHIFT ? 0 : VTK_PAGEUP;
    case VK_PAGEDOWN: return fs & KC_SHIFT ? 0 : VTK_PAGEDOWN;
    }
    if (vk >= VK_F1 && vk <= VK_F10 && !fAnsiMacroKeys) return VTK_F(vk - VK_F1 + 1);
    return 0;
}

// The scan codes of the Alt shortcuts (X, B, C, D, L, E), which keep them.
static BOOL IsAltShortcut(UCHAR bScan) {
    return bScan == 0x2D || bScan == 0x30 || bScan == 0x2E || bScan == 0x20 || bScan == 0x26 ||
           bScan == 0x12;
}

BOOL AnsiChar(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    (void)hwnd;
    HVT hvt = AnsiTerminal();
    if (!AnsiModeOn() || hvt == NULLHANDLE) return FALSE;
    USHORT fs = SHORT1FROMMP(mp1);
    USHORT vk = SHORT2FROMMP(mp2);
    USHORT usCode = SHORT1FROMMP(mp2);
    BYTE ab[CB_ANSI_SLOT];
    if (fs & KC_KEYUP) return FALSE;
    // Backspace is the one key whose character is 0x08 (Ctrl+H comes as
    // a control key, not a character).
    if ((fs & KC_CHAR) && !(fs & (KC_CTRL | KC_ALT)) && usCode == 0x08) {
        ab[0] = fAnsiBackspaceBS ? 0x08 : 0x7F;
        Send(ab, 1);
        return TRUE;
    }
    if (fs & KC_VIRTUALKEY) {
        ULONG ulKey = KeyOfVirtualKey(vk, fs);
        if (ulKey == 0) return FALSE;
        Send(ab, VtKey(hvt, ulKey, ModsOf(fs), ab, sizeof ab));
        return TRUE;
    }
    if (fs & KC_ALT) {
        UCHAR bScan = (UCHAR)(usCode >> 8);
        UCHAR ch = (UCHAR)(usCode & 0xFF);
        if (IsAltShortcut(bScan) || ch == 0 || ch >= 0x80) return FALSE;
        ab[0] = 0x1B;
        ab[1] = (fs & KC_CTRL) ? (BYTE)(ch & 0x1F) : ch;
        Send(ab, 2);
        return TRUE;
    }
    if (fs & KC_CHAR) {
        // A character beyond ASCII goes as UTF-8, as the far end reads it.
        ULONG ulChar = (fs & KC_UNICODE) ? usCode
                       : usCode >= 0x80  ? VtCharOfCellByte((BYTE)usCode)
                                         : 0;
        if (ulChar == 0) return FALSE;
        Send(ab, VtChar(hvt, ulChar, 0, ab, sizeof ab));
        return TRUE;
    }
    return FALSE;
}

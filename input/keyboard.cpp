// Key strokes to bytes on the line (or the loopback queue in test mode), the
// Alt shortcuts, the function-key macros and Escape.
#include "ansi/ansi.h"
#include "input/commands.h"
#include "input/keyboard.h"
#include "input/paste.h"
#include "input/send.h"
#include "lineends/lineends.h"
#include "morvex.h"
#include "window/scrollback.h"

// Single bytes of keys, kept until the receive thread took them.
static BYTE abKeyRing[CB_KEY_RING];
static SENDRING ringKeys = {abKeyRing, 1, CB_KEY_RING, 0};

static void SendByte(BYTE b) {
    APIRET rc;
    if (!SendKept(&ringKeys, &b, 1, &rc)) DosBeep(2000, 50);
}

static void AltShortcut(UCHAR bScan) {
    switch (bScan) {
    case 0x2D:  // X
        WinPostMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID);
        break;
    case 0x30:  // B
        WinPostMsg(hwndClient, WM_COMMAND, MPFROMLONG(IDM_BITRATE), MPVOID);
        break;
    case 0x2E:  // C
        WinPostMsg(hwndClient, WM_COMMAND, MPFROMLONG(IDM_LINECONTROL), MPVOID);
        break;
    case 0x20:  // D
        WinPostMsg(hwndClient, WM_COMMAND, MPFROMLONG(IDM_DTRDROP), MPVOID);
        break;
    case 0x26:  // L
        WinPostMsg(hwndClient, WM_COMMAND, MPFROMLONG(IDM_TOGGLELOG), MPVOID);
        break;
    case 0x12:  // E
        ClearScreenCommand();
        break;
    }
}

MRESULT ClientChar(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    USHORT fs = SHORT1FROMMP(mp1);
    USHORT vk = SHORT2FROMMP(mp2);
    int i;

    if (AnsiChar(hwnd, mp1, mp2)) return 0;
    if ((fs & KC_CHAR) || ((fs & KC_CTRL) && (fs & KC_KEYUP))) {
        // Enter (Ctrl+M, also 0x0D, comes without KC_CHAR).
        if ((fs & KC_CHAR) && CHAR1FROMMP(mp2) == 0x0D && SendEnter()) return 0;
        SendByte(CHAR1FROMMP(mp2));
        return 0;
    }
    if ((fs & KC_ALT) && (fs & KC_KEYUP)) {
        AltShortcut(CHAR2FROMMP(mp2));
        return 0;
    }
    if (fs & KC_KEYUP) return 0;
    if (!(fs & KC_VIRTUALKEY)) return 0;
    if ((vk == VK_PAGEUP || vk == VK_PAGEDOWN) && (fs & KC_SHIFT)) {
        ScrollView(vk == VK_PAGEUP ? -(SCREEN_ROWS - 1) : SCREEN_ROWS - 1);
        return 0;
    }
    if (vk == VK_INSERT && (fs & KC_SHIFT)) {
        PasteText(CLIP_CLIPBOARD);
        return 0;
    }

    for (i = 0; i < MACRO_SLOTS; i++) {
        if (avkMacroKey[i] == vk) {
            ULONG cb = acbMacro[i];
            if (cb == 0)
                DosBeep(2000, 50);
            else
                SendBytes(aszMacro[i], cb > MACRO_SIZE ? MACRO_SIZE : cb);
            return 0;
        }
    }
    if (vk == VK_ESC) SendByte(0x1B);
    return 0;
}

// Function-key macros: the slot table and the dialog that edits one slot in
// caret notation (^M for carriage return).
#include <cstdio>
#include <cstring>

#include "morvex.h"
#include "input/macros.h"

BYTE aszMacro[MACRO_SLOTS][MACRO_SIZE];
ULONG acbMacro[MACRO_SLOTS];

// Slot 0 belongs to F10, slots 1 to 9 to F1 to F9.
const ULONG aidMacroMenu[MACRO_SLOTS] = {IDM_F10, IDM_F1, IDM_F2, IDM_F3, IDM_F4,
                                         IDM_F5,  IDM_F6, IDM_F7, IDM_F8, IDM_F9};
const USHORT avkMacroKey[MACRO_SLOTS] = {VK_F10, VK_F1, VK_F2, VK_F3, VK_F4,
                                         VK_F5,  VK_F6, VK_F7, VK_F8, VK_F9};

int iMacroSlot;
char szMacroText[MACRO_TEXT_MAX + 1];

static const char szEmptyMacroText[] = "enter any text here";

// Control bytes become a caret and the byte plus 0x40; every other byte is
// copied. szMacroText holds a full slot's text (128 characters).
static void MacroToText(int iSlot) {
    ULONG cch = 0;
    for (ULONG i = 0; i < acbMacro[iSlot] && i < MACRO_SIZE; i++) {
        BYTE b = aszMacro[iSlot][i];
        if (b < 0x20) {
            szMacroText[cch++] = '^';
            szMacroText[cch++] = (char)(b + 0x40);
        } else {
            szMacroText[cch++] = (char)b;
        }
    }
    szMacroText[cch] = '\0';
}

// A caret makes the next character a control byte (c AND 0x1F). The entry
// field can hold more than a slot takes: bytes beyond the 64th are dropped.
static void TextToMacro(int iSlot) {
    BOOL fCaret = FALSE;
    ULONG n = 0;
    for (const char *pch = szMacroText; *pch != '\0'; pch++) {
        BYTE c = (BYTE)*pch;
        if (c == '^') {
            fCaret = TRUE;
            continue;
        }
        if (fCaret) {
            c &= 0x1F;
            fCaret = FALSE;
        }
        if (n < MACRO_SIZE) aszMacro[iSlot][n++] = c;
    }
    acbMacro[iSlot] = n;
}

MRESULT MacroDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: {
        ULONG idCommand = mp2 ? *(const ULONG *)PVOIDFROMMP(mp2) : 0;
        iMacroSlot = 0;
        for (int i = 0; i < MACRO_SLOTS; i++) {
            if (aidMacroMenu[i] == idCommand) {
                iMacroSlot = i;
                break;
            }
        }
        char szLabel[16];
        snprintf(szLabel, sizeof szLabel, "F%u", iMacroSlot ? (unsigned)iMacroSlot : 10u);
        WinSetWindowText(WinWindowFromID(hwnd, IDC_MACROKEY), szLabel);
        // Room for a full slot in caret notation, so that OK without an
        // edit gives back the same bytes.
        WinSendDlgItemMsg(hwnd, IDC_MACROTEXT, EM_SETTEXTLIMIT, MPFROMSHORT(MACRO_TEXT_MAX),
                          MPVOID);
        if (acbMacro[iMacroSlot] != 0) {
            MacroToText(iMacroSlot);
            WinSetDlgItemText(hwnd, IDC_MACROTEXT, szMacroText);
        } else {
            WinSetDlgItemText(hwnd, IDC_MACROTEXT, szEmptyMacroText);
        }
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            // Read the whole field (up to its limit), so that a full slot's
            // text comes back complete.
            szMacroText[0] = '\0';
            WinQueryDlgItemText(hwnd, IDC_MACROTEXT, sizeof szMacroText, szMacroText);
            szMacroText[sizeof szMacroText - 1] = '\0';
            TextToMacro(iMacroSlot);
            WinDismissDlg(hwnd, TRUE);
            return MRFROMLONG(TRUE);
        case DID_CANCEL: WinDismissDlg(hwnd, TRUE); return MRFROMLONG(TRUE);
        }
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The bit-rate and line-control dialogs: show the current setting, follow
// the clicks in a working value, apply it on OK only when something was
// clicked, and keep the current copies at what the device accepted.
#include <cstdio>
#include <cstring>

#include "morvex.h"
#include "serial/lastline.h"
#include "serial/linedlg.h"
#include "serial/netport.h"
#include "serial/port.h"

// Runs two dialogs whose state lives in globals between messages: WM_INITDLG loads it from the
// current settings, WM_CONTROL changes it on a click, and OK sends it to the line. Tables link
// button ids to values in both directions. After success the current copy is updated first and
// RememberLineSettings called second, because that stores the copy. After a refusal the copy
// stays, and a network port gets a message box while a local one gets a note in the title. As the
// state is shared, one dialog of each kind can be open at a time.
ULONG ulPendingRate = (ULONG)-1;
LINECONTROL lcWork;
ULONG fLineChanged;

// The ids have to agree with the buttons in the dialog template, 901 to 910. A line may run at a
// rate that has no row, and the dialog then shows it as a number.
const RATEROW arrRate[RATE_ROWS] = {
    {901, 300},  {902, 600},   {903, 1200},  {904, 2400},  {905, 4800},
    {906, 9600}, {907, 19200}, {908, 38400}, {909, 57600}, {910, 115200},
};

const LINEROW alrParity[PARITY_ROWS] = {{800, 0}, {801, 1}, {802, 2}, {803, 3}, {804, 4}};
const LINEROW alrDataBits[DATABITS_ROWS] = {{805, 5}, {806, 6}, {807, 7}, {808, 8}};
// These values are codes, not counts: 0 is one stop bit, 1 is one and a half, 2 is two. The data
// bits above are plain counts.
const LINEROW alrStopBits[STOPBITS_ROWS] = {{809, 0}, {810, 1}, {811, 2}};

static const char szParityChars[] = "noems";
// Indexed by the number of data bits less 5, so 7 data bits pick the third character.
static const char szDataBitsChars[] = "5678";
static const char *const apszStopBits[STOPBITS_ROWS] = {"1", "1.5", "2"};

#define ID_STOP_1 809
#define ID_STOP_15 810
#define ID_DATA_5 805

static void CheckButton(HWND hwndDlg, USHORT id) {
    // Sets a check and never clears one: unchecking the button chosen before is left to the button
    // group itself.
    WinSendDlgItemMsg(hwndDlg, id, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
}

static void SetItemText(HWND hwndDlg, ULONG id, PCSZ pszText) {
    WinSetWindowText(WinWindowFromID(hwndDlg, id), pszText);
}

// Checks the first row holding the value; a value in no row checks nothing.
static void CheckRowOfValue(HWND hwndDlg, const LINEROW *alr, int cRows, BYTE bValue) {
    for (int i = 0; i < cRows; i++) {
        if (alr[i].bValue == bValue) {
            CheckButton(hwndDlg, alr[i].idButton);
            return;
        }
    }
}

static const LINEROW *FindRow(const LINEROW *alr, int cRows, USHORT id) {
    for (int i = 0; i < cRows; i++)
        if (alr[i].idButton == id) return &alr[i];
    // NULL means the id belongs to another group, which lets the click handler try the tables one
    // after another.
    return NULL;
}

BOOL ChooseBitRate(HWND hwndOwner, ULONG ulRate) {
    // 1: out of range, or the port kept another rate (told).
    ULONG ulRc = SetBitRate(ulRate);
    // The rate goes into briCurrent before it is remembered, since RememberLineSettings takes no
    // argument and writes what it finds there.
    if (ulRc == 0) {
        briCurrent.ulCurrentRate = ulRate;
        RememberLineSettings();
        return TRUE;
    }
    // Codes other than 1, and any refusal on a raw TCP port, are reported here. TellNetworkRefusal
    // does nothing for a local port, so that one gets the title note instead. With code 1
    // elsewhere, just a rate outside the device's limits still has to be told: with a minimum of
    // 300, asking for 50 ends in the second branch.
    if (ulRc != 1 || fPortNetwork == NET_TCP) {
        TellNetworkRefusal(hwndOwner, ulRc);
        if (fPortNetwork == NET_NONE) TellLineRefused(ulRate, NULL);
    } else if (ulRate > briRead.ulMaxRate || ulRate < briRead.ulMinRate) {
        TellLineRefused(ulRate, NULL);
    }
    return FALSE;
}

MRESULT BitRateDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: {
        BOOL fFound = FALSE;
        for (int i = 0; i < RATE_ROWS; i++) {
            if (arrRate[i].ulRate == briCurrent.ulCurrentRate) {
                CheckButton(hwndDlg, arrRate[i].idButton);
                fFound = TRUE;
                break;
            }
        }
        char szText[64];
        // The number is shown only when no button can show it: 9600 checks its button, while
        // 250000 gives "DTE-DCE Bitrate 250000".
        if (fFound)
            snprintf(szText, sizeof szText, "DTE-DCE Bitrate");
        else
            snprintf(szText, sizeof szText, "DTE-DCE Bitrate %d", (int)briCurrent.ulCurrentRate);
        SetItemText(hwndDlg, IDC_RATEGROUP, szText);
        // The variable outlives the dialog. Without this reset, OK without a click would apply the
        // choice made the last time.
        ulPendingRate = (ULONG)-1;
        return WinDefDlgProc(hwndDlg, msg, mp1, mp2);
    }
    case WM_CONTROL:
        if (SHORT2FROMMP(mp1) == BN_CLICKED) {
            USHORT id = SHORT1FROMMP(mp1);
            for (int i = 0; i < RATE_ROWS; i++) {
                if (arrRate[i].idButton == id) {
                    // A click just notes the rate; the line keeps its speed until OK, and Cancel
                    // has nothing to undo.
                    ulPendingRate = arrRate[i].ulRate;
                    CheckButton(hwndDlg, id);
                }
            }
        }
        return WinDefDlgProc(hwndDlg, msg, mp1, mp2);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            // Without a click nothing is sent, so OK leaves a rate that has no button as it is.
            // The dialog closes even if the line refuses the rate.
            if (ulPendingRate != (ULONG)-1) ChooseBitRate(hwndDlg, ulPendingRate);
            WinDismissDlg(hwndDlg, TRUE);
            return MRFROMLONG(TRUE);
        case DID_CANCEL: WinDismissDlg(hwndDlg, TRUE); return MRFROMLONG(TRUE);
        }
        break;
    }
    return WinDefDlgProc(hwndDlg, msg, mp1, mp2);
}

MRESULT LineControlDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: {
        // Clicks work on this copy, so Cancel can drop them. Copying the whole structure also
        // carries along fTransBreak, which no button changes.
        memcpy(&lcWork, &lcCurrent, sizeof lcWork);
        // The range tests guard the indexing, as the values come from the line's state. Parity 2,
        // 7 data bits and stop code 0 read "Line Control e,7,1".
        char chParity = lcWork.bParity < PARITY_ROWS ? szParityChars[lcWork.bParity] : '?';
        char chDataBits = (lcWork.bDataBits >= 5 && lcWork.bDataBits <= 8)
                              ? szDataBitsChars[lcWork.bDataBits - 5]
                              : '?';
        PCSZ pszStopBits = lcWork.bStopBits < STOPBITS_ROWS ? apszStopBits[lcWork.bStopBits] : "?";
        char szText[64];
        snprintf(szText, sizeof szText, "Line Control %c,%c,%s", chParity, chDataBits, pszStopBits);
        SetItemText(hwndDlg, IDC_LINEGROUP, szText);
        CheckRowOfValue(hwndDlg, alrParity, PARITY_ROWS, lcWork.bParity);
        CheckRowOfValue(hwndDlg, alrDataBits, DATABITS_ROWS, lcWork.bDataBits);
        CheckRowOfValue(hwndDlg, alrStopBits, STOPBITS_ROWS, lcWork.bStopBits);
        fLineChanged = 0;
        return WinDefDlgProc(hwndDlg, msg, mp1, mp2);
    }
    case WM_CONTROL:
        if (SHORT2FROMMP(mp1) == BN_CLICKED) {
            USHORT id = SHORT1FROMMP(mp1);
            const LINEROW *plr;
            // The ids of the three groups do not overlap, so at most one branch takes a click and
            // the order of the tests is free.
            if ((plr = FindRow(alrParity, PARITY_ROWS, id)) != NULL) {
                CheckButton(hwndDlg, id);
                lcWork.bParity = plr->bValue;
                fLineChanged = 1;
            } else if ((plr = FindRow(alrDataBits, DATABITS_ROWS, id)) != NULL) {
                CheckButton(hwndDlg, id);
                lcWork.bDataBits = plr->bValue;
                // 1.5 stop bits go with 5 data bits only.
                if (id == ID_DATA_5 && lcWork.bStopBits == 2) {
                    // Choosing 5 data bits while two stop bits are set moves to one and a half: 8
                    // data bits with code 2 become 5 with code 1. One stop bit stays as it is.
                    CheckButton(hwndDlg, ID_STOP_15);
                    lcWork.bStopBits = 1;
                } else if (id != ID_DATA_5 && lcWork.bStopBits == 1) {
                    // The way back: leaving 5 data bits turns one and a half stop bits into one.
                    // Button and working value have to change together, or the dialog would show
                    // something other than what OK sends.
                    CheckButton(hwndDlg, ID_STOP_1);
                    lcWork.bStopBits = 0;
                }
                fLineChanged = 1;
            } else if ((plr = FindRow(alrStopBits, STOPBITS_ROWS, id)) != NULL) {
                CheckButton(hwndDlg, id);
                lcWork.bStopBits = plr->bValue;
                // Here the stop bits lead: choosing one and a half with 8 data bits set brings the
                // data bits down to 5.
                if (id == ID_STOP_15) {
                    CheckButton(hwndDlg, ID_DATA_5);
                    lcWork.bDataBits = 5;
                }
                fLineChanged = 1;
            }
        }
        return WinDefDlgProc(hwndDlg, msg, mp1, mp2);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            if (fLineChanged) {
                APIRET rc = SetLineControl(&lcWork);
                if (rc == 0) {
                    // Only now, with the setting accepted, does the current copy follow. After a
                    // refusal it keeps the old frame, and the next opening starts from that.
                    memcpy(&lcCurrent, &lcWork, sizeof lcCurrent);
                    RememberLineSettings();
                } else {
                    // Both reports are called for, but each port gets one: this box is skipped for
                    // a local port, and the title note below is skipped for a network one.
                    TellNetworkRefusal(hwndDlg, rc);
                    // A pseudo-terminal keeps 8 data bits without parity.
                    if (fPortNetwork == NET_NONE) TellLineRefused(0, &lcWork);
                }
            }
            WinDismissDlg(hwndDlg, TRUE);
            return MRFROMLONG(TRUE);
        case DID_CANCEL: WinDismissDlg(hwndDlg, TRUE); return MRFROMLONG(TRUE);
        }
        break;
    }
    return WinDefDlgProc(hwndDlg, msg, mp1, mp2);
}

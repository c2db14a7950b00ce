// "Send File..." and "Receive Files...": the file or folder, the protocol
// and the raw pacing are asked for, remembered, and the transfer started.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "session/settings.h"
#include "transfer/folder.h"
#include "transfer/relay.h"
#include "transfer/transfer.h"

// Runs the send and receive commands from the user's click to the started transfer. Each command
// first refuses if a transfer is running or on offer, then loads saved choices into a static
// struct, lets a modal dialog edit that struct through a file-level pointer, and saves the choices
// once OK is pressed. Sending then goes either to the raw sender or to an lrzsz program started
// through StartRelay; receiving builds an argument list for StartReceiving. The pointer must be
// set before its dialog opens, because the dialog procedure reads it while initialising.
BOOL StartReceiving(PCSZ const *apszArgs, PCSZ pszProtocol, PCSZ pszFolder);
void StartedSending(PCSZ pszProtocol, PCSZ pszName);

// These values serve three purposes at once: index into apszProtocol, offset from
// IDC_SENDPROTO_FIRST in the dialog, and number stored under "SendProtocol". Renumbering them
// would change the meaning of settings already saved.
#define PROTO_RAW 0
#define PROTO_XMODEM 1
#define PROTO_XMODEM1K 2
#define PROTO_YMODEM 3
#define PROTO_ZMODEM 4
static const char *const apszProtocol[] = {"raw", "XMODEM", "XMODEM-1K", "YMODEM", "ZMODEM"};

static const char *const apszPrograms[] = {"sx", "sb", "sz", "rx", "rb", "rz"};

// All six programs must be found, so a missing rz also stops a send that would need just sx.
BOOL TransferProgramsThere(void) {
    for (const char *pszProgram : apszPrograms)
        if (DosSearchProgram(pszProgram) != NO_ERROR) return FALSE;
    return TRUE;
}

static void Tell(PCSZ pszText, PCSZ pszCaption) {
    WinMessageBox(HWND_DESKTOP, hwndFrame, pszText, pszCaption, 0,
                  MB_OK | MB_WARNING | MB_MOVEABLE);
}

static const char szNoLrzsz[] =
    "XMODEM, YMODEM and ZMODEM need the lrzsz programs (sx, sb, sz, rx, rb, rz), "
    "which are not installed. Install the package lrzsz.";

// Falls back to the default for a missing, malformed or too large value; nothing is clamped. With
// a maximum of 60000, "250" gives 250, while "70000" and "12x" give the default.
static ULONG QueryNumber(PCSZ pszKey, ULONG ulDefault, ULONG ulMax) {
    char sz[16];
    // The empty string has to be caught here: strtoul would return 0 with the end pointer on the
    // terminator, and that would pass the check below as a valid 0.
    if (!QuerySetting(pszKey, "", sz, sizeof sz) || !sz[0]) return ulDefault;
    char *pszEnd = NULL;
    unsigned long ul = strtoul(sz, &pszEnd, 10);
    return (pszEnd && *pszEnd == 0 && ul <= ulMax) ? (ULONG)ul : ulDefault;
}

static void WriteNumber(PCSZ pszKey, ULONG ul) {
    char sz[16];
    snprintf(sz, sizeof sz, "%lu", (unsigned long)ul);
    WriteSetting(pszKey, sz);
}

// ---- Send ----
typedef struct _SENDCHOICE {
    char szFile[CCHMAXPATH];
    ULONG ulProtocol;
    // Pause for the raw protocol, 0 to 60000; both the settings reader and the dialog keep it in
    // that range.
    ULONG ulDelayMs;
    BOOL fPerByte;
} SENDCHOICE;
// Points at the static choice in SendFileCommand; SendDlgProc fills the controls from it and
// writes the answers back on OK.
static SENDCHOICE *pSend;

// The result points into the argument and lives no longer than it does. "/tmp/a.bin" gives
// "a.bin"; a path without a slash comes back whole.
static PCSZ BaseName(PCSZ pszPath) {
    PCSZ psz = strrchr(pszPath, '/');
    return psz ? psz + 1 : pszPath;
}

static MRESULT SendDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: {
        std::string text = std::string("File: ") + BaseName(pSend->szFile);
        WinSetDlgItemText(hwnd, IDC_SENDNAME, text.c_str());
        WinSendDlgItemMsg(hwnd, IDC_SENDPROTO_FIRST + pSend->ulProtocol, BM_SETCHECK,
                          MPFROMSHORT(1), MPVOID);
        char sz[16];
        snprintf(sz, sizeof sz, "%lu", (unsigned long)pSend->ulDelayMs);
        WinSendDlgItemMsg(hwnd, IDC_SENDDELAY, EM_SETTEXTLIMIT, MPFROMSHORT(5), MPVOID);
        WinSetDlgItemText(hwnd, IDC_SENDDELAY, sz);
        WinSendDlgItemMsg(hwnd, pSend->fPerByte ? IDC_PACEBYTE : IDC_PACELINE, BM_SETCHECK,
                          MPFROMSHORT(1), MPVOID);
        return MRFROMLONG(FALSE);
    }
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) {
            // The button identifiers must be consecutive and in PROTO_ order. If no button is
            // checked, the earlier protocol stays.
            for (ULONG i = 0; i < 5; i++)
                if (SHORT1FROMMR(WinSendDlgItemMsg(hwnd, IDC_SENDPROTO_FIRST + i, BM_QUERYCHECK,
                                                   MPVOID, MPVOID)))
                    pSend->ulProtocol = i;
            char sz[16];
            WinQueryDlgItemText(hwnd, IDC_SENDDELAY, sizeof sz, sz);
            char *pszEnd = NULL;
            unsigned long ul = strtoul(sz, &pszEnd, 10);
            // More lenient than QueryNumber: trailing text is ignored, so "50ms" gives 50. An
            // empty field or a number above 60000 gives 0, meaning no delay.
            pSend->ulDelayMs = (pszEnd != sz && ul <= 60000) ? (ULONG)ul : 0;
            pSend->fPerByte =
                SHORT1FROMMR(WinSendDlgItemMsg(hwnd, IDC_PACEBYTE, BM_QUERYCHECK, MPVOID, MPVOID));
        }
        // OK also goes on to the default procedure, which closes the dialog, so the controls have
        // to be read before this point.
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// A plain file this process may open: a folder, a device, a pipe or a
// dangling link is refused before anything goes over the line.
static BOOL FileReadable(PCSZ pszFile, ULONG *pcbFile) {
    if (DosQueryFileSize(pszFile, pcbFile) != NO_ERROR) return FALSE;
    HFILE hf = 0;
    ULONG ulAction = 0;
    if (DosOpen(pszFile, &hf, &ulAction, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, NULL) != NO_ERROR)
        return FALSE;
    DosClose(hf);
    return TRUE;
}

// The file is checked before the protocol is looked at, and the lrzsz check comes after the raw
// branch, so raw sending works without those programs.
static void StartSend(const SENDCHOICE &c) {
    ULONG cbFile = 0;
    if (!FileReadable(c.szFile, &cbFile)) {
        Tell("The file cannot be read.", "Send File");
        return;
    }
    if (c.ulProtocol == PROTO_RAW) {
        if (!StartRawSend(c.szFile, c.ulDelayMs, c.fPerByte)) {
            Tell("The file cannot be read.", "Send File");
            return;
        }
        StartedSending("raw", BaseName(c.szFile));
        return;
    }
    if (!TransferProgramsThere()) {
        Tell(szNoLrzsz, "Send File");
        return;
    }
    // Six slots are exactly enough for the longest list: sx, -k, -vv, --, the file and the closing
    // NULL. Another option needs a larger array.
    PCSZ apszArgs[6];
    ULONG n = 0;
    switch (c.ulProtocol) {
    case PROTO_XMODEM: apszArgs[n++] = "sx"; break;
    case PROTO_XMODEM1K:
        apszArgs[n++] = "sx";
        apszArgs[n++] = "-k";
        break;
    case PROTO_YMODEM:
        apszArgs[n++] = "sb";
        apszArgs[n++] = "-k";
        break;
    default: apszArgs[n++] = "sz"; break;
    }
    apszArgs[n++] = "-vv";
    // Ends the options, so that a file name starting with a dash is not taken for one.
    apszArgs[n++] = "--";
    apszArgs[n++] = c.szFile;
    apszArgs[n] = NULL;
    SetXferName(BaseName(c.szFile));
    if (!StartRelay(apszArgs, NULL, TRUE)) {
        Tell("The lrzsz program could not be started.", "Send File");
        return;
    }
    xfig.cbTotal = cbFile;
    StartedSending(apszProtocol[c.ulProtocol], BaseName(c.szFile));
}

void SendFileCommand(HWND hwndOwner) {
    if (TransferRunning() || ulXferState == XS_OFFER) {
        Tell("A file transfer is running.", "Send File");
        return;
    }
    static SENDCHOICE choice;
    FILEDLG fd;
    memset(&fd, 0, sizeof fd);
    fd.cbSize = sizeof fd;
    fd.fl = FDS_CENTER;
    fd.pszTitle = (PSZ) "Send File";
    fd.pszOKButton = (PSZ) "Open";
    snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", choice.szFile);
    if (!WinFileDlg(HWND_DESKTOP, hwndOwner, &fd) || fd.lReturn != DID_OK) return;
    // Kept before the second dialog opens, so the file chooser offers this file next time even if
    // that dialog is cancelled.
    snprintf(choice.szFile, sizeof choice.szFile, "%s", fd.szFullFile);
    choice.ulProtocol = QueryNumber("SendProtocol", PROTO_ZMODEM, PROTO_ZMODEM);
    choice.ulDelayMs = QueryNumber("RawDelay", 0, 60000);
    char szPace[8];
    choice.fPerByte =
        QuerySetting("RawPacing", "line", szPace, sizeof szPace) && !strcmp(szPace, "byte");
    pSend = &choice;
    if (WinDlgBox(HWND_DESKTOP, hwndOwner, SendDlgProc, 0, IDD_XFERSEND, NULL) != DID_OK) return;
    // Saved before the start is attempted, so the choices survive a transfer that fails to start.
    WriteNumber("SendProtocol", choice.ulProtocol);
    WriteNumber("RawDelay", choice.ulDelayMs);
    WriteSetting("RawPacing", choice.fPerByte ? "byte" : "line");
    StartSend(choice);
}

// ---- Receive ----
typedef struct _RECEIVECHOICE {
    // This numbering differs from the PROTO_ values: ZMODEM is 2 here but 4 there. It matches the
    // receive buttons and the "ReceiveProtocol" setting.
    ULONG ulProtocol;  // 0 XMODEM, 1 YMODEM, 2 ZMODEM
    BOOL fCrc;         // XMODEM: CRC asked for, not the checksum
    char szFolder[CCHMAXPATH];
    char szName[CCHMAXPATH];
} RECEIVECHOICE;
static RECEIVECHOICE *pReceive;

// "Browse...": the folder chooser starts at the field's folder and fills it.
static void BrowseFolder(HWND hwnd) {
    FILEDLG fd;
    memset(&fd, 0, sizeof fd);
    fd.cbSize = sizeof fd;
    fd.fl = FDS_CENTER | FDS_FOLDER_DIALOG;
    fd.pszTitle = (PSZ) "Receive Files: Folder";
    WinQueryDlgItemText(hwnd, IDC_RECVFOLDER, sizeof fd.szFullFile, fd.szFullFile);
    if (!WinFileDlg(HWND_DESKTOP, hwnd, &fd) || fd.lReturn != DID_OK) return;
    WinSetDlgItemText(hwnd, IDC_RECVFOLDER, fd.szFullFile);
}

static MRESULT ReceiveDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        WinSendDlgItemMsg(hwnd, IDC_RECVPROTO_FIRST + pReceive->ulProtocol, BM_SETCHECK,
                          MPFROMSHORT(1), MPVOID);
        WinSendDlgItemMsg(hwnd, pReceive->fCrc ? IDC_RECVCRC : IDC_RECVCHECKSUM, BM_SETCHECK,
                          MPFROMSHORT(1), MPVOID);
        WinSendDlgItemMsg(hwnd, IDC_RECVFOLDER, EM_SETTEXTLIMIT, MPFROMSHORT(CCHMAXPATH - 1),
                          MPVOID);
        WinSendDlgItemMsg(hwnd, IDC_RECVNAME, EM_SETTEXTLIMIT, MPFROMSHORT(200), MPVOID);
        WinSetDlgItemText(hwnd, IDC_RECVFOLDER, pReceive->szFolder);
        WinSetDlgItemText(hwnd, IDC_RECVNAME, pReceive->szName);
        return MRFROMLONG(FALSE);
    case WM_COMMAND:
        // Returns without the default procedure, which would otherwise close the dialog on this
        // button.
        if (SHORT1FROMMP(mp1) == IDC_RECVBROWSE) {
            BrowseFolder(hwnd);
            return 0;
        }
        if (SHORT1FROMMP(mp1) == DID_OK) {
            for (ULONG i = 0; i < 3; i++)
                if (SHORT1FROMMR(WinSendDlgItemMsg(hwnd, IDC_RECVPROTO_FIRST + i, BM_QUERYCHECK,
                                                   MPVOID, MPVOID)))
                    pReceive->ulProtocol = i;
            pReceive->fCrc =
                SHORT1FROMMR(WinSendDlgItemMsg(hwnd, IDC_RECVCRC, BM_QUERYCHECK, MPVOID, MPVOID));
            WinQueryDlgItemText(hwnd, IDC_RECVFOLDER, sizeof pReceive->szFolder,
                                pReceive->szFolder);
            WinQueryDlgItemText(hwnd, IDC_RECVNAME, sizeof pReceive->szName, pReceive->szName);
        }
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void ReceiveFilesCommand(HWND hwndOwner) {
    if (TransferRunning() || ulXferState == XS_OFFER) {
        Tell("A file transfer is running.", "Receive Files");
        return;
    }
    if (!TransferProgramsThere()) {
        Tell(szNoLrzsz, "Receive Files");
        return;
    }
    // The initial file name counts for the first call; later calls show the last one entered,
    // which is not written to the settings. The other fields are reloaded each time.
    static RECEIVECHOICE choice = {2, TRUE, "", "received.bin"};
    choice.ulProtocol = QueryNumber("ReceiveProtocol", 2, 2);
    // CRC unless checksum was chosen: old loaders that know only the
    // checksum answer a CRC request after some seconds anyway.
    char szCheck[16];
    choice.fCrc = !(QuerySetting("XmodemCheck", "crc", szCheck, sizeof szCheck) &&
                    !strcmp(szCheck, "checksum"));
    QueryReceiveFolder(choice.szFolder, sizeof choice.szFolder);
    pReceive = &choice;
    if (WinDlgBox(HWND_DESKTOP, hwndOwner, ReceiveDlgProc, 0, IDD_XFERRECEIVE, NULL) != DID_OK)
        return;
    // An empty folder ends the command silently, before any setting is overwritten.
    if (!choice.szFolder[0]) return;
    WriteNumber("ReceiveProtocol", choice.ulProtocol);
    WriteSetting("XmodemCheck", choice.fCrc ? "crc" : "checksum");
    RememberReceiveFolder(choice.szFolder);
    // XMODEM carries no name: the one given, made safe like a far end's.
    std::string name = SafeFileName(BaseName(choice.szName));
    // The lists borrow the characters of name, which therefore has to stay alive and unchanged
    // until StartReceiving returns.
    PCSZ apszXCrc[] = {"rx", "-vv", "-c", "--", name.c_str(), NULL};
    PCSZ apszXSum[] = {"rx", "-vv", "--", name.c_str(), NULL};
    PCSZ apszY[] = {"rb", "-vv", NULL};
    PCSZ apszZ[] = {"rz", "-vv", NULL};
    PCSZ const *apsz = choice.ulProtocol == 0   ? (choice.fCrc ? apszXCrc : apszXSum)
                       : choice.ulProtocol == 1 ? apszY
                                                : apszZ;
    static const char *const apszName[] = {"XMODEM", "YMODEM", "ZMODEM"};
    // The name is set once the start has succeeded, and just for XMODEM; YMODEM and ZMODEM senders
    // transmit their own file names.
    if (StartReceiving(apsz, apszName[choice.ulProtocol], choice.szFolder) &&
        choice.ulProtocol == 0)
        SetXferName(name);
}

// The transfers' window: the progress of the one that runs (not modal: the
// terminal keeps working), and the receiver of the transfer threads'
// messages, the far end's ZMODEM start among them. Hidden while nothing
// runs and nothing has been shown.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "transfer/folder.h"
#include "transfer/relay.h"
#include "transfer/transfer.h"

// Shows a transfer's progress and turns its end into a result text. StartReceiving and
// StartedSending note direction, protocol and name, then ShowProgressWindow restarts the clock;
// from there UM_XFERPROGRESS redraws the figures and UM_XFERDONE leads to TransferEnded. An
// offered ZMODEM send goes through OfferZmodem into the same receiving path or is refused. The
// statics below have no lock, so they belong to the window thread; what the transfer's threads
// report comes through xfig and the texts behind XferName and XferNote.
static std::chrono::steady_clock::time_point tStart;
static std::string strWhat;      // "Sending", "Receiving"
static std::string strProtocol;  // "ZMODEM", ...
// strIncoming is the directory the receiving program runs in, strFolder the one the user chose;
// TakeIncomingFiles moves between them at the end.
static std::string strIncoming, strFolder;
static BOOL fReceiving;
// The percentage the title was last told. The start value equals no percentage, so the first
// ShowFigures of a transfer updates the title.
static ULONG ulTitlePercent = 0xFFFFFFFF;

static void Text(ULONG id, const std::string &text) {
    WinSetDlgItemText(hwndXfer, id, text.c_str());
}

static std::string Duration(double s) {
    char sz[32];
    // Rounded before it is split, so 59.6 gives "1:00" and not "0:60"; 3725 gives "1:02:05".
    unsigned long t = (unsigned long)(s + 0.5);
    if (t >= 3600)
        snprintf(sz, sizeof sz, "%lu:%02lu:%02lu", t / 3600, t / 60 % 60, t % 60);
    else
        snprintf(sz, sizeof sz, "%lu:%02lu", t / 60, t % 60);
    return sz;
}

static std::string Rate(double bps) {
    char sz[32];
    if (bps >= 1024.0 * 1024.0)
        snprintf(sz, sizeof sz, "%.1f MB/s", bps / (1024.0 * 1024.0));
    else if (bps >= 1024.0)
        snprintf(sz, sizeof sz, "%.1f KB/s", bps / 1024.0);
    else
        snprintf(sz, sizeof sz, "%.0f B/s", bps);
    return sz;
}

// The file's share done, in thousandths, or ULONG max when not known.
static ULONG Permille(void) {
    // Copied once, because the transfer's threads may change the figures between the tests and the
    // division.
    ULONG cbTotal = xfig.cbTotal, cbDone = xfig.cbDone;
    if (cbTotal == 0) return 0xFFFFFFFF;
    if (cbDone >= cbTotal) return 1000;
    // The product needs 64 bits: 5,000,000 of 20,000,000 bytes passes through 5,000,000,000,
    // beyond 32 bits, and gives 250.
    return (ULONG)((unsigned long long)cbDone * 1000 / cbTotal);
}

static void ShowFigures(void) {
    std::string name = XferName();
    Text(IDC_XFERFILE, strWhat + " " + (name.empty() ? "..." : name) + " (" + strProtocol + ")");
    char sz[128];
    ULONG cbDone = xfig.cbDone, cbTotal = xfig.cbTotal;
    if (cbDone == 0 && fReceiving) cbDone = xfig.cbLine;  // rx tells blocks only
    ULONG ulPermille = Permille();
    if (cbTotal)
        snprintf(sz, sizeof sz, "%lu of %lu bytes (%lu%%)", (unsigned long)cbDone,
                 (unsigned long)cbTotal, (unsigned long)(ulPermille / 10));
    else
        snprintf(sz, sizeof sz, "%lu bytes", (unsigned long)cbDone);
    Text(IDC_XFERBYTES, sz);
    WinSendDlgItemMsg(hwndXfer, IDC_XFERBAR, PBM_SETPOS,
                      MPFROMLONG(ulPermille == 0xFFFFFFFF ? 0 : ulPermille), MPVOID);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    std::string rate = s > 0.2 ? Rate(cbDone / s) : std::string("-");
    // For 1,000,000 of 4,000,000 bytes after 10 s this gives "97.7 KB/s, 0:30 left". cbDone > 0
    // guards the division, and cbDone < cbTotal keeps the unsigned subtraction from wrapping.
    if (cbTotal && cbDone > 0 && s > 0.2 && cbDone < cbTotal)
        rate += ", " + Duration((cbTotal - cbDone) / (cbDone / s)) + " left";
    Text(IDC_XFERRATE, rate);
    snprintf(sz, sizeof sz, "Retries and errors: %lu", (unsigned long)(ULONG)xfig.cRetries);
    Text(IDC_XFERRETRIES, sz);
    Text(IDC_XFERNOTE, XferNote());
    ULONG ulPercent = ulPermille == 0xFFFFFFFF ? 0 : ulPermille / 10;
    if (ulPercent != ulTitlePercent) {
        ulTitlePercent = ulPercent;
        UpdateTitleText();
    }
}

void QueryTransferTitle(char *psz, ULONG cb) {
    ULONG st = ulXferState;
    // An offer not yet taken counts as no transfer here, so the title stays plain until the relay
    // runs.
    if (st != XS_RELAY && st != XS_RAW) {
        if (cb) psz[0] = 0;
        return;
    }
    std::string name = XferName();
    ULONG ulPermille = Permille();
    char szPercent[16] = "";
    if (ulPermille != 0xFFFFFFFF)
        snprintf(szPercent, sizeof szPercent, " %lu%%", (unsigned long)(ulPermille / 10));
    snprintf(psz, cb, " (%s %s%s)", fReceiving ? "receiving" : "sending",
             name.empty() ? strProtocol.c_str() : name.c_str(), szPercent);
}

// Direction, protocol and name must be set before this call, since ShowFigures reads them at once.
// The button is named anew because the last transfer left it as "Close".
void ShowProgressWindow(PCSZ pszWhat) {
    strWhat = pszWhat;
    tStart = std::chrono::steady_clock::now();
    ulTitlePercent = 0xFFFFFFFF;
    WinSetDlgItemText(hwndXfer, DID_CANCEL, "Cancel");
    ShowFigures();
    WinShowWindow(hwndXfer, TRUE);
}

// Declared for the commands (commands.cpp).
BOOL StartReceiving(PCSZ const *apszArgs, PCSZ pszProtocol, PCSZ pszFolder);
void StartedSending(PCSZ pszProtocol, PCSZ pszName);

BOOL StartReceiving(PCSZ const *apszArgs, PCSZ pszProtocol, PCSZ pszFolder) {
    std::string incoming;
    if (!MakeIncomingDir(pszFolder, &incoming)) {
        WinMessageBox(HWND_DESKTOP, hwndFrame, "The folder cannot be written to.", "Receive Files",
                      0, MB_OK | MB_ERROR | MB_MOVEABLE);
        return FALSE;
    }
    // The old name goes before the relay starts; cleared afterwards, it could wipe out one the new
    // transfer has already reported.
    SetXferName("");
    if (!StartRelay(apszArgs, incoming.c_str(), FALSE)) {
        TakeIncomingFiles(incoming.c_str(), pszFolder, FALSE, NULL);
        WinMessageBox(HWND_DESKTOP, hwndFrame, "The lrzsz program could not be started.",
                      "Receive Files", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
        return FALSE;
    }
    // The window thread handles no message between the start's success and these lines, so even a
    // program that ends at once finds them set when TransferEnded runs.
    strIncoming = incoming;
    strFolder = pszFolder;
    fReceiving = TRUE;
    strProtocol = pszProtocol;
    ShowProgressWindow("Receiving");
    UpdateTitleText();
    return TRUE;
}

// Starts nothing itself; it only records and shows a send. fReceiving must be cleared, or
// TransferEnded would look for incoming files.
void StartedSending(PCSZ pszProtocol, PCSZ pszName) {
    fReceiving = FALSE;
    strProtocol = pszProtocol;
    SetXferName(pszName);
    ShowProgressWindow("Sending");
    UpdateTitleText();
}

// The offer's folder: given in, and what the user left in the field.
static char *pszOfferFolder;

static MRESULT OfferDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        // One less than the buffer, leaving room for the terminating zero when the field is read
        // back.
        WinSendDlgItemMsg(hwnd, IDC_OFFERFOLDER, EM_SETTEXTLIMIT, MPFROMSHORT(CCHMAXPATH - 1),
                          MPVOID);
        WinSetDlgItemText(hwnd, IDC_OFFERFOLDER, pszOfferFolder);
        return MRFROMLONG(FALSE);
    case WM_COMMAND:
        // The field is read before WinDefDlgProc dismisses the box. On any other button the buffer
        // keeps the folder it came with.
        if (SHORT1FROMMP(mp1) == DID_OK)
            WinQueryDlgItemText(hwnd, IDC_OFFERFOLDER, CCHMAXPATH, pszOfferFolder);
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The far end started a ZMODEM send: asked whether to take it, and where.
// The box's own loop keeps the terminal going; what the far end sends
// meanwhile is kept for rz.
static void OfferZmodem(void) {
    char szFolder[CCHMAXPATH];
    QueryReceiveFolder(szFolder, sizeof szFolder);
    // The pointer to this local buffer is good for as long as the box is up, because WinDlgBox
    // returns only after it is dismissed.
    pszOfferFolder = szFolder;
    ULONG ulReply = WinDlgBox(HWND_DESKTOP, hwndFrame, OfferDlgProc, 0, IDD_XFEROFFER, NULL);
    // The state is read again because the box's loop handled other messages meanwhile, and
    // TransferMayClose may have refused the offer. An empty folder counts as a refusal.
    if (ulReply != DID_OK || !szFolder[0] || ulXferState != XS_OFFER) {
        RefuseOffer();
        return;
    }
    RememberReceiveFolder(szFolder);
    PCSZ apszArgs[] = {"rz", "-vv", NULL};
    if (!StartReceiving(apszArgs, "ZMODEM", szFolder)) RefuseOffer();
}

static void TransferEnded(void) {
    // Both UM_XFERDONE and TransferMayClose lead here. The second to come has to stop at this
    // test, or the threads would be waited for and the handles closed twice.
    if (ulXferState != XS_RELAY && ulXferState != XS_RAW) return;  // ended already
    std::string note;
    ULONG result = FinishXfer(&note);
    std::string text;
    if (fReceiving) {
        // lrzsz's programs seldom say why a write failed: a disk with no
        // room left is told as such (before the half file gives it back).
        ULONG ckbFree = 0;
        if (result == XR_FAILED && DosQueryFreeSpace(strIncoming.c_str(), &ckbFree) == NO_ERROR &&
            ckbFree < 64)
            note = "the disk of " + strFolder + " is full.";
        std::string names;
        ULONG cKept =
            TakeIncomingFiles(strIncoming.c_str(), strFolder.c_str(), result == XR_DONE, &names);
        if (result == XR_DONE) {
            char sz[64];
            snprintf(sz, sizeof sz, "%lu file%s received into ", (unsigned long)cKept,
                     cKept == 1 ? "" : "s");
            text = sz + strFolder;
            // For a single file the window shows the name it was kept under; the last character of
            // the list is dropped to leave the name alone.
            if (cKept == 1) SetXferName(names.substr(0, names.size() - 1));
        }
        strIncoming.clear();
    } else if (result == XR_DONE) {
        text = "Transfer complete";
    }
    switch (result) {
    case XR_CANCELLED: text = "Cancelled; the far end was told to stop."; break;
    case XR_LINELOST: text = "The line was lost; the transfer ended."; break;
    case XR_FAILED: text = "The transfer failed" + (note.empty() ? "." : ": " + note); break;
    }
    // Set before ShowFigures, which puts XferNote into the window.
    SetXferNote(text);
    ShowFigures();
    WinSetDlgItemText(hwndXfer, DID_CANCEL, "Close");
    UpdateTitleText();
}

static MRESULT ProgressDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: return MRFROMLONG(FALSE);
    case UM_XFERPROGRESS:
        // Cleared before the figures are read: a change that comes during ShowFigures can then
        // post a new message instead of being lost.
        xfig.fPosted = 0;
        if (TransferRunning()) ShowFigures();
        return 0;
    case UM_XFERDONE: TransferEnded(); return 0;
    case UM_XFEROFFER: OfferZmodem(); return 0;
    case WM_COMMAND:
        // Cancelling only stops the transfer; the result is shown once UM_XFERDONE comes. The
        // command never reaches WinDefDlgProc, which would dismiss the dialog that later transfers
        // still need.
        if (SHORT1FROMMP(mp1) == DID_CANCEL) {
            if (TransferRunning())
                CancelXfer();
            else
                WinShowWindow(hwnd, FALSE);
        }
        return 0;
    case WM_CLOSE:
        WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

BOOL TransferRunning(void) {
    ULONG st = ulXferState;
    return st == XS_RELAY || st == XS_RAW;
}

BOOL TransferMayClose(HWND hwndOwner, BOOL fAsk) {
    if (ulXferState == XS_OFFER) RefuseOffer();
    if (!TransferRunning()) return TRUE;
    if (fAsk &&
        WinMessageBox(HWND_DESKTOP, hwndOwner,
                      "A file transfer is running. Cancel it and end Morvex?", "Transfer running",
                      0, MB_OKCANCEL | MB_WARNING | MB_MOVEABLE) != MBID_OK)
        return FALSE;
    // Asked again because the transfer may have ended by itself while the question was on the
    // screen.
    if (!TransferRunning()) return TRUE;
    CancelXfer();
    // The threads end at once once the program is gone; what was received
    // so far is not kept.
    TransferEnded();
    return TRUE;
}

void InitTransfers(void) {
    if (hwndXfer) return;
    hwndXfer = WinLoadDlg(HWND_DESKTOP, hwndFrame, ProgressDlgProc, 0, IDD_XFERPROGRESS, NULL);
}

// Line ends and local echo. The mapping is a tap that, when on, hands the
// mapped bytes to the interpreter itself; the log and the monitor, earlier
// on the line, see them as they came. Echoed bytes wait in a small buffer
// for the receive thread, which owns the grid, and take the same way.
#include "lineends/lineends.h"

#include <cstring>
#include <mutex>

#include "core/interpret.h"
#include "core/tap.h"
#include "input/keyboard.h"
#include "input/send.h"
#include "session/settings.h"

SHARED<ULONG> flLineEnds;
SHARED<ULONG> ulEnterSends(ENTER_CR);
SHARED<ULONG> fLocalEcho;

ULONG MapLineEnds(const BYTE *pb, ULONG cb, ULONG fl, BYTE *pbOut) {
    ULONG cbOut = 0;
    for (ULONG i = 0; i < cb; i++) {
        BYTE b = pb[i];
        if ((b == 0x0A && (fl & LE_RECVLF)) || (b == 0x0D && (fl & LE_RECVCR))) {
            pbOut[cbOut++] = 0x0D;
            pbOut[cbOut++] = 0x0A;
        } else {
            pbOut[cbOut++] = b;
        }
    }
    return cbOut;
}

// The receive thread's way to the grid for bytes that are to be mapped.
static void ShowOnGrid(const BYTE *pb, ULONG cb) {
    ULONG fl = flLineEnds;
    if (fl == 0) {
        InterpretBlock(pb, cb);
        return;
    }
    BYTE abMapped[2 * CB_RECEIVE_BLOCK];
    while (cb > 0) {
        ULONG cbPart = cb > CB_RECEIVE_BLOCK ? CB_RECEIVE_BLOCK : cb;
        InterpretBlock(abMapped, MapLineEnds(pb, cbPart, fl, abMapped));
        pb += cbPart;
        cb -= cbPart;
    }
}

// ---- Local echo: the senders fill, the receive thread drains ----
#define CB_ECHO 65536
static BYTE abEcho[CB_ECHO];
static ULONG iEchoRead, cbEcho;
static std::mutex mtxEcho;
static SHARED<ULONG> fEchoWaits;

void EchoSent(const BYTE *pb, ULONG cb) {
    // Test mode shows what is sent already, through the loopback queue.
    if (!fLocalEcho || fLoopback) return;
    std::lock_guard<std::mutex> lock(mtxEcho);
    // What does not fit is not shown; it went out all the same.
    for (ULONG i = 0; i < cb && cbEcho < CB_ECHO; i++)
        abEcho[(iEchoRead + cbEcho++) % CB_ECHO] = pb[i];
    fEchoWaits = 1;
}

static void ShowEchoed(void) {
    if (!fEchoWaits) return;
    BYTE ab[CB_RECEIVE_BLOCK];
    for (;;) {
        ULONG cb = 0;
        {
            std::lock_guard<std::mutex> lock(mtxEcho);
            while (cb < sizeof ab && cbEcho > 0) {
                ab[cb++] = abEcho[iEchoRead];
                iEchoRead = (iEchoRead + 1) % CB_ECHO;
                cbEcho--;
            }
            if (cbEcho == 0) fEchoWaits = 0;
        }
        if (cb == 0) return;
        ShowOnGrid(ab, cb);
    }
}

static BOOL LineEndsReceived(const BYTE *pb, ULONG cb) {
    if (flLineEnds == 0) return FALSE;
    ShowOnGrid(pb, cb);
    return TRUE;
}
static const LINETAP tapLineEnds = {TAP_LINEENDS, LineEndsReceived, NULL};
static const BOOL fTapped = TapLine(&tapLineEnds) && TapTurn(ShowEchoed);

// ---- Enter ----
static BYTE abEnterRing[CB_KEY_RING * 2];
static SENDRING ringEnter = {abEnterRing, 2, CB_KEY_RING, 0};

BOOL SendEnter(void) {
    static const BYTE abCrLf[2] = {0x0D, 0x0A};
    ULONG ul = ulEnterSends;
    if (ul == ENTER_CR) return FALSE;
    APIRET rc;
    BOOL fSent = ul == ENTER_CRLF ? SendKept(&ringEnter, abCrLf, 2, &rc)
                                  : SendKept(&ringEnter, abCrLf + 1, 1, &rc);
    if (!fSent) DosBeep(2000, 50);
    return TRUE;
}

// ---- Settings, per line ----
static char szLoadedFor[CCH_LINE_NAME] = "\x01";  // no name a line has

void SyncLineEnds(void) {
    if (strcmp(szLoadedFor, szLineName) == 0) return;
    strcpy(szLoadedFor, szLineName);
    ULONG fl = 0;
    if (QueryLineSettingInt("ReceiveLF", 0)) fl |= LE_RECVLF;
    if (QueryLineSettingInt("ReceiveCR", 0)) fl |= LE_RECVCR;
    flLineEnds = fl;
    char szEnter[8];
    QueryLineSetting("Enter", "CR", szEnter, sizeof szEnter);
    ulEnterSends = strcmp(szEnter, "CRLF") == 0 ? ENTER_CRLF
                   : strcmp(szEnter, "LF") == 0 ? ENTER_LF
                                                : ENTER_CR;
    fLocalEcho = QueryLineSettingInt("LocalEcho", 0) ? 1 : 0;
}

static void ToggleMapping(ULONG flBit, PCSZ pszKey) {
    SyncLineEnds();
    ULONG fl = flLineEnds ^ flBit;
    flLineEnds = fl;
    WriteLineSettingInt(pszKey, fl & flBit ? 1 : 0);
}

static void SetEnter(ULONG ul) {
    static const PCSZ apszEnter[] = {"CR", "CRLF", "LF"};
    SyncLineEnds();
    ulEnterSends = ul;
    WriteLineSetting("Enter", apszEnter[ul]);
}

// Asked as the menu opens: the line's choices are read again first if the
// line changed since.
static USHORT Mark(BOOL f) { return f ? MIA_CHECKED : 0; }

void ChooseRecvLf(HWND) { ToggleMapping(LE_RECVLF, "ReceiveLF"); }
void ChooseRecvCr(HWND) { ToggleMapping(LE_RECVCR, "ReceiveCR"); }
void ChooseEnterCr(HWND) { SetEnter(ENTER_CR); }
void ChooseEnterCrLf(HWND) { SetEnter(ENTER_CRLF); }
void ChooseEnterLf(HWND) { SetEnter(ENTER_LF); }
void ChooseEcho(HWND) {
    SyncLineEnds();
    fLocalEcho = fLocalEcho ? 0 : 1;
    WriteLineSettingInt("LocalEcho", fLocalEcho);
}
USHORT RecvLfState(void) {
    SyncLineEnds();
    return Mark((flLineEnds & LE_RECVLF) != 0);
}
USHORT RecvCrState(void) {
    SyncLineEnds();
    return Mark((flLineEnds & LE_RECVCR) != 0);
}
USHORT EnterCrState(void) {
    SyncLineEnds();
    return Mark(ulEnterSends == ENTER_CR);
}
USHORT EnterCrLfState(void) {
    SyncLineEnds();
    return Mark(ulEnterSends == ENTER_CRLF);
}
USHORT EnterLfState(void) {
    SyncLineEnds();
    return Mark(ulEnterSends == ENTER_LF);
}
USHORT EchoState(void) {
    SyncLineEnds();
    return Mark(fLocalEcho != 0);
}

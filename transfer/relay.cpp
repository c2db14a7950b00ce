// The relay: while lrzsz's program runs, what the line brings goes to it
// (through the line tap, on the receive thread, after the receive loop has
// logged it) and what it writes goes to the line (a thread of its own);
// its standard error is read for the progress. Raw sends and the ZMODEM
// start watch live here too.
#include "transfer/relay.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/tap.h"
#include "serial/line.h"
#include "serial/port.h"
#include "transfer/folder.h"

SHARED<ULONG> ulXferState;
XFERFIGURES xfig;
SHARED<HWND> hwndXfer;

static std::mutex mtxTexts;
static std::string strName, strNote;

void SetXferName(const std::string &name) {
    std::lock_guard<std::mutex> lock(mtxTexts);
    strName = name;
}
std::string XferName(void) {
    std::lock_guard<std::mutex> lock(mtxTexts);
    return strName;
}
void SetXferNote(const std::string &note) {
    std::lock_guard<std::mutex> lock(mtxTexts);
    strNote = note;
}
std::string XferNote(void) {
    std::lock_guard<std::mutex> lock(mtxTexts);
    return strNote;
}

// ---- The one transfer ----
static HFILE hfChild, hfChildErr;
static PID pidChild;
static TID tidRelay, tidErrors;
static BOOL fThreads;
static SHARED<ULONG> fSendingNow;
static SHARED<ULONG> fCancel;
static SHARED<ULONG> fChildEnded;
static SHARED<ULONG> ulResult;
static RESULTCODES rcChild;
// Held by the tap while it hands bytes on, and by whoever changes the state.
static std::mutex mtxTap;
// Bytes of the far end kept while a ZMODEM start is offered.
static std::string strOffered;
static const ULONG CB_OFFER_KEEP = 1024 * 1024;

// Raw send's file and pacing.
static HFILE hfRaw;
static ULONG ulRawDelay;
static BOOL fRawPerByte;

// The protocols' cancel: CAN eight times, then as many backspaces to wipe
// them from a far end that is only a shell by now.
static const BYTE abCancel[] = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                                0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};

// Everything to the line, or FALSE once the line refuses.
static BOOL WriteAllToLine(const BYTE *pb, ULONG cb) {
    while (cb > 0) {
        ULONG cbWritten = 0;
        APIRET rc = WriteLine(pb, cb, &cbWritten);
        if (rc != NO_ERROR && cbWritten == 0) return FALSE;
        pb += cbWritten;
        cb -= cbWritten;
        if (cbWritten == 0 && LineLostNow()) return FALSE;
    }
    return TRUE;
}

// Everything to the program; FALSE once it takes no more (it ended).
static BOOL WriteAllToChild(const BYTE *pb, ULONG cb) {
    while (cb > 0) {
        ULONG cbWritten = 0;
        APIRET rc = DosWrite(hfChild, pb, cb, &cbWritten);
        if (rc != NO_ERROR && cbWritten == 0) return FALSE;
        if (cbWritten == 0 && (fChildEnded || fCancel)) return FALSE;
        pb += cbWritten;
        cb -= cbWritten;
    }
    return TRUE;
}

// The window is told of new figures ten times a second at most: a post for
// every block would wake it thousands of times a second for nothing a
// person could read, and slow the transfer down.
static std::atomic<long long> llNextPost;

static long long NowMs(void) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When the far end was last heard from during a relayed transfer.
static std::atomic<long long> llLastHeard;

static void PostProgress(void) {
    if (xfig.fPosted) return;
    long long llNow = NowMs();
    if (llNow < llNextPost.load(std::memory_order_relaxed)) return;
    llNextPost.store(llNow + 100, std::memory_order_relaxed);
    xfig.fPosted = 1;
    if (!WinPostMsg(hwndXfer, UM_XFERPROGRESS, MPVOID, MPVOID)) xfig.fPosted = 0;
}

// ---- The ZMODEM start watch ----
// ZRQINIT as a hex header: ZPAD ZPAD ZDLE 'B' and the frame type 00.
static const BYTE abZrqinit[] = {'*', '*', 0x18, 'B', '0', '0'};
static const ULONG CB_ZRQINIT = sizeof abZrqinit;
static ULONG cbMatched;  // how much of the header ended the last block
static SHARED<ULONG> fWatchZmodem = 1;

// Where the header starts in pb (it may have begun in the last block: then
// *pcbBefore of its bytes came before pb), or -1 while there is none. Only
// the receive thread calls it.
static LONG FindZrqinit(const BYTE *pb, ULONG cb, ULONG *pcbBefore) {
    *pcbBefore = 0;
    ULONG i = 0;
    if (cbMatched > 0) {
        ULONG m = cbMatched;
        while (i < cb && m < CB_ZRQINIT && pb[i] == abZrqinit[m]) i++, m++;
        if (m == CB_ZRQINIT) {
            *pcbBefore = cbMatched;
            cbMatched = 0;
            return 0;
        }
        cbMatched = i == cb ? m : 0;
        if (cbMatched) return -1;
        i = 0;
    }
    // ZDLE is rare in what a terminal shows: look for it alone first.
    while (i < cb) {
        const BYTE *p = (const BYTE *)memchr(pb + i, 0x18, cb - i);
        if (!p) break;
        ULONG at = (ULONG)(p - pb);
        i = at + 1;
        if (at < 2 || pb[at - 1] != '*' || pb[at - 2] != '*') continue;
        ULONG m = 3, j = at + 1;
        while (j < cb && m < CB_ZRQINIT && pb[j] == abZrqinit[m]) j++, m++;
        if (m == CB_ZRQINIT) return (LONG)(at - 2);
        if (j == cb) {
            cbMatched = m;
            return -1;
        }
    }
    // A header may be starting at the very end.
    if (cb >= 2 && pb[cb - 2] == '*' && pb[cb - 1] == '*')
        cbMatched = 2;
    else if (cb >= 1 && pb[cb - 1] == '*')
        cbMatched = 1;
    return -1;
}

// The receive loop's blocks are small: they are gathered while the layer
// holds more of the line, and go to the program in one write when it holds
// no more (so nothing waits) or the gathering is full. Receive thread only.
static BYTE abGathered[16384];
static ULONG cbGathered;

static void RelayToChild(const BYTE *pb, ULONG cb) {
    if (cbGathered + cb > sizeof abGathered) {
        WriteAllToChild(abGathered, cbGathered);
        cbGathered = 0;
    }
    if (cb > sizeof abGathered) {
        WriteAllToChild(pb, cb);
        return;
    }
    memcpy(abGathered + cbGathered, pb, cb);
    cbGathered += cb;
    ULONG cbHeld = 0;
    if (!fLoopback &&
        PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_GETHELDBYTES, NULL, 0, &cbHeld, sizeof cbHeld) ==
            NO_ERROR &&
        cbHeld > 0 && cbGathered < sizeof abGathered / 2)
        return;
    WriteAllToChild(abGathered, cbGathered);
    cbGathered = 0;
}

// The two ends of a pseudo-terminal share one set of settings, and lrzsz's
// sz on the far end turns XON/XOFF on for both: the kernel then looks at
// every byte Morvex receives for flow control, which made a 20 MB ZMODEM
// receive four times slower than by hand (where rz sets its own end back),
// and eats XON and XOFF, which XMODEM and YMODEM do not escape. While a
// transfer runs, the line's mode is looked at with the far end's bytes, at
// most every 100 ms, and put back where it changed. Receive thread only.
static long long llNextKeep;

static void KeepLineMode(long long llNow) {
    if (fLoopback || llNow < llNextKeep) return;
    llNextKeep = llNow + 100;
    PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_KEEPMODE, NULL, 0, NULL, 0);
}

// The tap on the receive thread: TRUE when the bytes were the transfer's.
static BOOL TransferTapReceived(const BYTE *pb, ULONG cb) {
    ULONG st = ulXferState;
    if (st == XS_IDLE) {
        if (!fWatchZmodem || !hwndXfer) return FALSE;
        ULONG cbBefore = 0;
        LONG at = FindZrqinit(pb, cb, &cbBefore);
        if (at < 0) return FALSE;
        std::lock_guard<std::mutex> lock(mtxTap);
        if (ulXferState != XS_IDLE) return FALSE;
        strOffered.assign((const char *)abZrqinit, cbBefore);
        strOffered.append((const char *)pb + at, cb - (ULONG)at);
        ulXferState = XS_OFFER;
        WinPostMsg(hwndXfer, UM_XFEROFFER, MPVOID, MPVOID);
        return TRUE;
    }
    if (st == XS_RAW) return FALSE;
    std::lock_guard<std::mutex> lock(mtxTap);
    switch ((ULONG)ulXferState) {
    case XS_OFFER:
        if (strOffered.size() + cb <= CB_OFFER_KEEP) strOffered.append((const char *)pb, cb);
        return TRUE;
    case XS_RELAY: {
        long long llNow = NowMs();
        llLastHeard.store(llNow, std::memory_order_relaxed);
        KeepLineMode(llNow);
        xfig.cbLine = xfig.cbLine + cb;
        RelayToChild(pb, cb);
        if (!fSendingNow) PostProgress();
        return TRUE;
    }
    default: return FALSE;
    }
}

void RefuseOffer(void) {
    {
        std::lock_guard<std::mutex> lock(mtxTap);
        strOffered.clear();
        if (ulXferState == XS_OFFER) ulXferState = XS_IDLE;
    }
    WriteAllToLine(abCancel, sizeof abCancel);
}

// ---- The threads of a relayed program ----
// A far end that says nothing for this long ends the transfer: lrzsz's
// receivers (and sx) would wait for it for many minutes.
static const long long MS_SILENCE = 30000;
static const char szSilent[] = "The far end was silent for 30 seconds.";
static SHARED<ULONG> fSilent;
// A far end that keeps talking but whose bytes never make a receive go on
// (garbage, a line too noisy): rz would ask for them again for ever. The
// receiver's progress is what it wrote into its folder (lrzsz's receivers
// do not tell it, and rz writes every 32 KB, which a slow line takes long
// to bring): a minute without it while the program reported errors only.
static const long long MS_STALLED = 60000;
static const ULONG C_STALLED_ERRORS = 3;
static const char szStalled[] =
    "Nothing usable came for 60 seconds, only errors (garbage on the line?).";
static SHARED<ULONG> fStalled;
static std::string strChildDir;  // a receiver's folder; "" for a sender
static unsigned long long cbWritten;
static long long llLastProgress, llNextLook;
static ULONG cRetriesAtProgress;

// The relay thread, about once a second: FALSE once the receive stalled.
static BOOL StillMoving(void) {
    long long llNow = NowMs();
    if (strChildDir.empty() || llNow < llNextLook) return TRUE;
    llNextLook = llNow + 1000;
    unsigned long long cb = IncomingBytes(strChildDir.c_str());
    if (cb != cbWritten || llLastProgress == 0) {
        cbWritten = cb;
        llLastProgress = llNow;
        cRetriesAtProgress = xfig.cRetries;
        return TRUE;
    }
    return llNow - llLastProgress <= MS_STALLED ||
           xfig.cRetries - cRetriesAtProgress < C_STALLED_ERRORS;
}

static void RelayThread(ULONG) {
    static BYTE ab[16384];
    BOOL fReaped = FALSE;
    for (;;) {
        if (!fReaped && !fCancel && NowMs() - llLastHeard.load() > MS_SILENCE) {
            fSilent = 1;
            ulResult = XR_FAILED;
            fCancel = 1;
            DosKillProcess(DKP_PROCESS, pidChild);
        }
        if (!fReaped && !fCancel && !StillMoving()) {
            fStalled = 1;
            ulResult = XR_FAILED;
            fCancel = 1;
            DosKillProcess(DKP_PROCESS, pidChild);
        }
        if (!fReaped && (fCancel || LineLostNow())) {
            if (!fCancel) ulResult = XR_LINELOST;
            DosKillProcess(DKP_PROCESS, pidChild);
        }
        ULONG cb = 0;
        DosRead(hfChild, ab, sizeof ab, &cb);
        if (cb > 0) {
            xfig.cbLine = xfig.cbLine + cb;
            if (!fCancel && !WriteAllToLine(ab, cb) && !fCancel) {
                ulResult = XR_LINELOST;
                DosKillProcess(DKP_PROCESS, pidChild);
            }
            if (fSendingNow) PostProgress();
            continue;
        }
        if (fReaped) break;  // what it wrote before it ended is on the line
        PID pidEnded = 0;
        if (DosWaitChild(0, DCWW_NOWAIT, &rcChild, &pidEnded, pidChild) !=
            ERROR_CHILD_NOT_COMPLETE) {
            fReaped = TRUE;
            fChildEnded = 1;
            if (fCancel) break;
        }
    }
    if (fCancel && !LineLostNow()) WriteAllToLine(abCancel, sizeof abCancel);
    WinPostMsg(hwndXfer, UM_XFERDONE, MPVOID, MPVOID);
    DosExit(EXIT_THREAD, 0);
}

static void ErrorsThread(ULONG) {
    static char ach[4096];
    static char szLine[512];
    ULONG cchLine = 0;
    for (;;) {
        ULONG cb = 0;
        DosRead(hfChildErr, ach, sizeof ach, &cb);
        if (cb == 0) {
            if (fChildEnded) break;
            continue;
        }
        BOOL fNews = FALSE;
        for (ULONG i = 0; i < cb; i++) {
            char ch = ach[i];
            if (ch == '\r' || ch == '\n') {
                szLine[cchLine] = 0;
                if (cchLine > 0 && ParseProgressLine(szLine, fSendingNow)) fNews = TRUE;
                cchLine = 0;
            } else if (cchLine < sizeof szLine - 1) {
                szLine[cchLine++] = ch;
            }
        }
        if (fNews) PostProgress();
    }
    DosExit(EXIT_THREAD, 0);
}

static void ResetFigures(void) {
    xfig.cbDone = 0;
    xfig.cbTotal = 0;
    xfig.cRetries = 0;
    xfig.cbLine = 0;
    xfig.fPosted = 0;
    fCancel = 0;
    fChildEnded = 0;
    fSilent = 0;
    fStalled = 0;
    llLastHeard.store(NowMs());
    ulResult = XR_DONE;
    SetXferNote("");
}

BOOL StartRelay(PCSZ const *apszArgs, PCSZ pszDir, BOOL fSending) {
    if (ulXferState == XS_RELAY || ulXferState == XS_RAW) return FALSE;
    ResetFigures();
    fSendingNow = fSending ? 1 : 0;
    strChildDir = !fSending && pszDir ? pszDir : "";
    cbWritten = 0;
    llLastProgress = llNextLook = 0;
    APIRET rc = DosStartPeer(apszArgs, pszDir, &hfChild, &hfChildErr, &pidChild);
    if (rc != NO_ERROR) {
        std::lock_guard<std::mutex> lock(mtxTap);
        ulXferState = XS_IDLE;
        return FALSE;
    }
    {
        // What the far end said since its start was seen goes first.
        std::lock_guard<std::mutex> lock(mtxTap);
        cbGathered = 0;
        if (!strOffered.empty())
            WriteAllToChild((const BYTE *)strOffered.data(), (ULONG)strOffered.size());
        strOffered.clear();
        ulXferState = XS_RELAY;
    }
    TapLargeBlocks(TRUE);
    DosCreateThread(&tidRelay, RelayThread, 0, CREATE_READY, 65536);
    DosCreateThread(&tidErrors, ErrorsThread, 0, CREATE_READY, 65536);
    fThreads = TRUE;
    return TRUE;
}

// ---- Raw send ----
static void RawThread(ULONG) {
    static BYTE ab[4096];
    for (;;) {
        if (fCancel) {
            ulResult = XR_CANCELLED;
            break;
        }
        ULONG cb = 0;
        if (DosRead(hfRaw, ab, sizeof ab, &cb) != NO_ERROR) {
            ulResult = XR_FAILED;
            SetXferNote("The file could not be read.");
            break;
        }
        if (cb == 0) break;
        ULONG i = 0;
        while (i < cb && !fCancel) {
            // Unpaced: the whole block; paced: up to the next pause.
            ULONG n = cb - i;
            if (ulRawDelay > 0) {
                if (fRawPerByte)
                    n = 1;
                else if (const BYTE *p = (const BYTE *)memchr(ab + i, '\n', cb - i))
                    n = (ULONG)(p - (ab + i)) + 1;
            }
            if (!WriteAllToLine(ab + i, n)) {
                ulResult = XR_LINELOST;
                fCancel = 1;
                break;
            }
            i += n;
            xfig.cbDone = xfig.cbDone + n;
            xfig.cbLine = xfig.cbDone;
            PostProgress();
            if (ulRawDelay > 0 && (fRawPerByte || ab[i - 1] == '\n')) DosSleep(ulRawDelay);
        }
        if (ulResult == XR_LINELOST) break;
    }
    WinPostMsg(hwndXfer, UM_XFERDONE, MPVOID, MPVOID);
    DosExit(EXIT_THREAD, 0);
}

BOOL StartRawSend(PCSZ pszFile, ULONG ulDelayMs, BOOL fPerByte) {
    if (ulXferState != XS_IDLE) return FALSE;
    ULONG cbFile = 0;
    if (DosQueryFileSize(pszFile, &cbFile) != NO_ERROR) return FALSE;
    ULONG ulAction = 0;
    if (DosOpen(pszFile, &hfRaw, &ulAction, 0, FILE_NORMAL,
                OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, NULL) != NO_ERROR)
        return FALSE;
    ResetFigures();
    xfig.cbTotal = cbFile;
    fSendingNow = 1;
    ulRawDelay = ulDelayMs;
    fRawPerByte = fPerByte;
    hfChild = hfChildErr = 0;
    pidChild = 0;
    ulXferState = XS_RAW;
    DosCreateThread(&tidRelay, RawThread, 0, CREATE_READY, 65536);
    fThreads = TRUE;
    return TRUE;
}

void CancelXfer(void) {
    if (ulXferState != XS_RELAY && ulXferState != XS_RAW) return;
    if (ulResult == XR_DONE) ulResult = XR_CANCELLED;
    fCancel = 1;
    if (ulXferState == XS_RELAY && !fChildEnded) DosKillProcess(DKP_PROCESS, pidChild);
}

ULONG FinishXfer(std::string *pNote) {
    ULONG st = ulXferState;
    if (fThreads) {
        DosWaitThread(&tidRelay, DCWW_WAIT);
        if (st == XS_RELAY) DosWaitThread(&tidErrors, DCWW_WAIT);
        fThreads = FALSE;
    }
    TapLargeBlocks(FALSE);
    {
        std::lock_guard<std::mutex> lock(mtxTap);
        ulXferState = XS_IDLE;
    }
    ULONG result = ulResult;
    if (st == XS_RELAY) {
        DosClose(hfChild);
        DosClose(hfChildErr);
        if (result == XR_DONE && (rcChild.codeTerminate != TC_EXIT || rcChild.codeResult != 0))
            result = XR_FAILED;
    } else if (st == XS_RAW) {
        DosClose(hfRaw);
    }
    // The program's last words came before it was stopped.
    if (fSilent) SetXferNote(szSilent);
    if (fStalled) SetXferNote(szStalled);
    if (pNote) *pNote = XferNote();
    return result;
}

// ---- lrzsz's words ----
static BOOL StartsWith(const char *psz, const char *pszPrefix) {
    return strncmp(psz, pszPrefix, strlen(pszPrefix)) == 0;
}

BOOL ParseProgressLine(const char *pszLine, BOOL fSending) {
    while (*pszLine == ' ') pszLine++;
    if (!*pszLine) return FALSE;
    unsigned long ulDone = 0, ulTotal = 0, ulSectors = 0;
    if (StartsWith(pszLine, "Sending: ") || StartsWith(pszLine, "Receiving: ")) {
        const char *pszName = strchr(pszLine, ':') + 2;
        if (*pszName) {
            SetXferName(pszName);
            xfig.cbDone = 0;
            if (!fSending) xfig.cbTotal = 0;
        }
        return TRUE;
    }
    if (sscanf(pszLine, "Bytes Sent: %lu/ %lu", &ulDone, &ulTotal) >= 1 ||
        sscanf(pszLine, "Bytes received: %lu/ %lu", &ulDone, &ulTotal) >= 1) {
        xfig.cbDone = (ULONG)ulDone;
        if (ulTotal) xfig.cbTotal = (ULONG)ulTotal;
        return TRUE;
    }
    if (sscanf(pszLine, "Xmodem sectors/kbytes sent: %lu/", &ulSectors) == 1 ||
        sscanf(pszLine, "Ymodem sectors/kbytes sent: %lu/", &ulSectors) == 1) {
        xfig.cbDone = (ULONG)(ulSectors * 128);
        return TRUE;
    }
    if (StartsWith(pszLine, "Blocks received:") || StartsWith(pszLine, "Transfer complete") ||
        StartsWith(pszLine, "rz waiting") || StartsWith(pszLine, "rb waiting") ||
        StartsWith(pszLine, "rx: ready"))
        return FALSE;
    // Anything else is what the protocol had to say: retries and errors
    // are counted, the last word kept.
    static const char *const apszTrouble[] = {
        "retry", "Retry",   "error", "Error", "timeout", "Timeout",  "TIMEOUT",
        "Bad",   "Garbage", "CRC",   "NAK",   "skipped", "Got ZNAK", "ZRPOS"};
    for (const char *pszWord : apszTrouble)
        if (strstr(pszLine, pszWord)) {
            xfig.cRetries = xfig.cRetries + 1;
            break;
        }
    SetXferNote(pszLine);
    return TRUE;
}

// Before the ANSI mode and the interpreter, after the monitor: the log and
// the monitor keep every byte, the screen sees none of a transfer's.
static const LINETAP tapTransfer = {TAP_TRANSFER, TransferTapReceived, NULL};
static BOOL fTapped = TapLine(&tapTransfer);

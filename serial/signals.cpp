// The line's signals: the modem lines through the serial I/O controls, a
// watcher thread on the driver's change notice, Break on a short thread,
// the handshake in the control block, and the byte counts from a tap.
#include "serial/signals.h"

#include <atomic>
#include <cstring>

#include "core/tap.h"
#include "serial/lastline.h"
#include "serial/line.h"
#include "serial/port.h"
#include "serial/reconnect.h"
#include "session/settings.h"

static std::atomic<unsigned long long> cbReceived{0}, cbSent{0};
static SHARED<ULONG> fWaitingCts;
static SHARED<ULONG> fRtsLow;  // RTS lowered by the user (DTR lives in the control block)
static SHARED<HWND> hwndSignals;
static std::atomic<bool> fNotifyPending{false};
static SHARED<ULONG> fBreaking;

// One post at a time: a flood of counted bytes makes one repaint, not one
// message each.
static void Notify(void) {
    HWND hwnd = hwndSignals;
    if (hwnd == 0 || fNotifyPending.exchange(true)) return;
    if (!WinPostMsg(hwnd, UM_LINESIGNALS, MPVOID, MPVOID)) fNotifyPending = false;
}

static BOOL Received(const BYTE *pb, ULONG cb) {
    (void)pb;
    cbReceived.fetch_add(cb, std::memory_order_relaxed);
    Notify();
    return FALSE;
}
static void Sent(const BYTE *pb, ULONG cb) {
    (void)pb;
    cbSent.fetch_add(cb, std::memory_order_relaxed);
    Notify();
}
static const LINETAP tapCounters = {TAP_COUNTERS, Received, Sent};
static const BOOL fTapped = TapLine(&tapCounters);

static BOOL QueryInput(BYTE *pbInput) {
    if (fLoopback || LineLostNow()) return FALSE;
    return PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_GETMODEMINPUT, NULL, 0, pbInput, 1) == NO_ERROR;
}

void QueryLineSignals(LINESIGNALS *pls) {
    (void)fTapped;
    memset(pls, 0, sizeof *pls);
    pls->fModemLines = QueryInput(&pls->bInput);
    pls->fDtr = (dcbPort.fbCtlHndShake & 0x03) == MODE_DTR_CONTROL;
    pls->fRts = !fRtsLow;
    pls->fWaitingCts = fWaitingCts != 0;
    pls->cbReceived = cbReceived.load(std::memory_order_relaxed);
    pls->cbSent = cbSent.load(std::memory_order_relaxed);
}

BOOL WaitingForCts(void) { return fWaitingCts != 0; }

void SetDtr(BOOL fOn) {
    if (fOn)
        DtrOn();
    else
        DtrOff();
    Notify();
}

void SetRts(BOOL fOn) {
    MODEMSTATUS ms;
    ms.fbModemOn = fOn ? RTS_ON : 0;
    ms.fbModemOff = fOn ? 0xFF : (BYTE)~RTS_ON;
    USHORT usError = 0;
    PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_SETMODEMCTRL, &ms, sizeof ms, &usError, sizeof usError);
    fRtsLow = fOn ? 0 : 1;
    Notify();
}

static void BreakThread(ULONG ulArgument) {
    (void)ulArgument;
    USHORT usError = 0;
    PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_SETBREAKON, NULL, 0, &usError, sizeof usError);
    DosSleep(250);
    PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_SETBREAKOFF, NULL, 0, &usError, sizeof usError);
    fBreaking = 0;
    DosExit(EXIT_THREAD, 0);
}

BOOL SendBreak(void) {
    if (fBreaking || fLoopback || LineLostNow()) return FALSE;
    fBreaking = 1;
    TID tid = 0;
    if (DosCreateThread(&tid, BreakThread, 0, CREATE_READY | STACK_COMMITTED, 8192) != NO_ERROR) {
        fBreaking = 0;
        return FALSE;
    }
    return TRUE;
}

ULONG QueryFlow(void) {
    if ((dcbPort.fbCtlHndShake & MODE_CTS_HANDSHAKE) ||
        (dcbPort.fbFlowReplace & MODE_TRANSMIT_TOGGLE) == MODE_RTS_HANDSHAKE)
        return FLOW_RTSCTS;
    if (dcbPort.fbFlowReplace & (MODE_AUTO_TRANSMIT | MODE_AUTO_RECEIVE)) return FLOW_XONXOFF;
    return FLOW_NONE;
}

static APIRET WriteFlow(ULONG ulFlow) {
    DCBINFO dcb = dcbPort;
    dcb.fbCtlHndShake &= (BYTE)~MODE_CTS_HANDSHAKE;
    dcb.fbFlowReplace &= (BYTE) ~(MODE_TRANSMIT_TOGGLE | MODE_AUTO_TRANSMIT | MODE_AUTO_RECEIVE);
    if (ulFlow == FLOW_RTSCTS) {
        dcb.fbCtlHndShake |= MODE_CTS_HANDSHAKE;
        dcb.fbFlowReplace |= MODE_RTS_HANDSHAKE;
    } else {
        dcb.fbFlowReplace |= MODE_RTS_CONTROL;
        if (ulFlow == FLOW_XONXOFF) dcb.fbFlowReplace |= MODE_AUTO_TRANSMIT | MODE_AUTO_RECEIVE;
        // The usual characters where the line had none.
        if (dcb.bXONChar == 0) dcb.bXONChar = 0x11;
        if (dcb.bXOFFChar == 0) dcb.bXOFFChar = 0x13;
    }
    APIRET rc = PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_SETDCBINFO, &dcb, sizeof dcb, NULL, 0);
    if (rc == NO_ERROR) dcbPort = dcb;
    return rc;
}

static PCSZ const apszFlow[] = {"none", "rtscts", "xonxoff"};

APIRET ChooseFlow(ULONG ulFlow) {
    if (ulFlow > FLOW_XONXOFF) return ERROR_INVALID_PARAMETER;
    APIRET rc = WriteFlow(ulFlow);
    if (rc != NO_ERROR) return rc;
    if (ulFlow != FLOW_RTSCTS) fWaitingCts = 0;
    // With the handshake off RTS is the user's again, and stands raised.
    if (ulFlow != FLOW_RTSCTS) fRtsLow = 0;
    if (LineSettingsKept()) WriteLineSetting("Flow", apszFlow[ulFlow]);
    Notify();
    return NO_ERROR;
}

void ApplyRememberedFlow(void) {
    char szFlow[16];
    QueryLineSetting("Flow", "", szFlow, sizeof szFlow);
    for (ULONG i = 0; i <= FLOW_XONXOFF; i++)
        if (strcmp(szFlow, apszFlow[i]) == 0) WriteFlow(i);
}

void NoteShortWrite(void) {
    BYTE bInput = 0;
    if (QueryFlow() != FLOW_RTSCTS || !QueryInput(&bInput) || (bInput & CTS_ON)) return;
    if (!fWaitingCts) {
        fWaitingCts = 1;
        Notify();
    }
}

void NoteWholeWrite(void) {
    if (fWaitingCts) {
        fWaitingCts = 0;
        Notify();
    }
}

// The watcher: blocks in the driver until an input changes, then tells the
// window. A line without modem lines, or one that is gone, is looked at
// again slowly: it may be replaced by one that has them.
static void WatchThread(ULONG ulArgument) {
    (void)ulArgument;
    BYTE bSeen = 0;
    BOOL fHave = FALSE;
    for (;;) {
        if (hwndSignals == 0) break;
        BYTE bNow = 0;
        if (fLoopback || LineLostNow() ||
            PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_WAITMODEMINPUT, &bSeen, 1, &bNow, 1) != NO_ERROR) {
            if (fHave) Notify();
            fHave = FALSE;
            DosSleep(500);
            continue;
        }
        fHave = TRUE;
        if (bNow != bSeen) {
            bSeen = bNow;
            if (bNow & CTS_ON) fWaitingCts = 0;
            Notify();
        } else {
            DosSleep(50);  // a hang-up answers at once; the line's owner handles it
        }
    }
    DosExit(EXIT_THREAD, 0);
}

void SetLineSignalsTarget(HWND hwndNotify) {
    hwndSignals = hwndNotify;
    fNotifyPending = false;
}

void StartLineWatcher(HWND hwndNotify) {
    SetLineSignalsTarget(hwndNotify);
    // The inputs the line has now are the first "seen": the watcher starts
    // by waiting, the window reads them itself when it paints.
    TID tid = 0;
    DosCreateThread(&tid, WatchThread, 0, CREATE_READY | STACK_COMMITTED, 8192);
}

// The window thread, on UM_LINESIGNALS: the next change may post again.
void LineSignalsSeen(void) { fNotifyPending = false; }

// The line that comes back. Loss and return are seen by the receive thread
// and carried out by the window thread, the line's owner.
#include "serial/reconnect.h"

#include <cctype>

#include "serial/line.h"
#include "serial/netport.h"
#include "serial/port.h"

ULONG fPortByName;

// Waits until the window thread has made fLineLost what is wanted; FALSE
// when the program ends first.
static BOOL WaitLineLost(BOOL fWanted) {
    while (LineLostNow() != fWanted) {
        if (fStopReceive) return FALSE;
        DosSleep(5);
    }
    return TRUE;
}

// A pseudo-terminal's number is handed to the next one made once it is
// gone: a name below pts/ is never the same device again.
static BOOL IsPseudoTerminalName(PCSZ pszName) {
    static const char szPts[] = "pts/";
    for (int i = 0; szPts[i] != '\0'; i++)
        if (tolower((unsigned char)pszName[i]) != szPts[i]) return FALSE;
    return TRUE;
}

void WatchLine(void) {
    if (!fPortByName || IsPseudoTerminalName(szPortName)) return;
    if (!LineLostNow()) {
        BYTE bState = LINE_PRESENT;
        if (PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_GETLINESTATE, NULL, 0, &bState, sizeof bState) !=
                NO_ERROR ||
            bState != LINE_GONE)
            return;
        if (!PostMsgRetry(hwndClient, UM_LINELOST, MPVOID, MPVOID) || !WaitLineLost(TRUE)) return;
    }
    ULONG msWaited = 0;
    while (!fStopReceive && !fLoopback) {
        // Short steps, so that the end of the program is not kept waiting.
        DosSleep(50);
        msWaited += 50;
        if (msWaited < MS_REOPEN) continue;
        msWaited = 0;
        // Whatever the name points at meanwhile (a file, a FIFO, /dev/zero)
        // must pass what the start asked of it, or the waiting goes on.
        HFILE hf = 0;
        if (OpenSerialLine(PortReopenName(), &hf) != LINE_OPENED) continue;
        if (!PostMsgRetry(hwndClient, UM_LINEBACK, MPFROMLONG(hf), MPVOID)) {
            ClosePort(hf);
            return;
        }
        WaitLineLost(FALSE);
        return;
    }
}

MRESULT ClientLineLost(HWND hwnd) {
    (void)hwnd;
    if (DropLine()) UpdateTitleText();
    return 0;
}

MRESULT ClientLineBack(HWND hwnd, MPARAM mp1) {
    (void)hwnd;
    TakeLine((HFILE)LONGFROMMP(mp1));
    UpdateTitleText();
    return 0;
}

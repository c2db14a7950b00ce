// The line's state and its one lock.
#include "serial/line.h"

#include "core/tap.h"

#include <mutex>

#include "serial/port.h"

SHARED<ULONG> fLineLost;
static std::mutex mtxPort;  // held by whoever writes to hfPort or replaces it

BOOL LineLostNow(void) {
    std::lock_guard<std::mutex> lock(mtxPort);
    return fLineLost != 0;
}

BOOL DropLine(void) {
    std::lock_guard<std::mutex> lock(mtxPort);
    if (fLineLost) return FALSE;
    ClosePort(hfPort);
    hfPort = HFILE_NONE;
    fLineLost = 1;
    return TRUE;
}

void TakeLine(HFILE hf) {
    std::lock_guard<std::mutex> lock(mtxPort);
    hfPort = hf;
    PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_SETDCBINFO, &dcbPort, sizeof(DCBINFO), NULL, 0);
    BITRATEPARM parm;
    parm.ulRate = briCurrent.ulCurrentRate;
    parm.bFraction = 0;
    PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_EXTSETBAUDRATE, &parm, sizeof parm, NULL, 0);
    LINECONTROL lc = lcCurrent;
    SetLineControl(&lc);
    fLineLost = 0;
}

APIRET WriteLine(const BYTE *pb, ULONG cb, PULONG pcbWritten) {
    std::lock_guard<std::mutex> lock(mtxPort);
    *pcbWritten = 0;
    if (fLineLost) return ERROR_WRITE_FAULT;
    APIRET rc = DosWrite(hfPort, pb, cb, pcbWritten);
    // Told under the lock: watchers see what went out in the order it went.
    if (*pcbWritten > 0) TapSent(pb, *pcbWritten);
    return rc;
}

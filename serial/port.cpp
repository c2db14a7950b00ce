// Port control: open, query, configure and restore the serial device
// through its category 1 I/O control functions.
#include "serial/port.h"

#include <cstring>

#include "morvex.h"

// Keeps the open line's handle and its settings, and sends each change to the driver through
// PortIoctl. QueryPortSettings takes a restore point (dcbSaved, briRead, lcRead) that
// RestorePortSettings later writes back. The DTR and timeout setters edit dcbPort in place and
// write the whole block, so it must hold the device's own values before they run.
HFILE hfPort;
char szPortName[10];
ULONG fPortSettings;
DCBINFO dcbPort;
DCBINFO dcbSaved;
BitRateInfo briRead;
BitRateInfo briCurrent;
LINECONTROL lcRead;
LINECONTROL lcCurrent;
ULONG ulOpenAction;

APIRET PortIoctl(HFILE hf, ULONG ulCategory, ULONG ulFunction, PVOID pParms, USHORT cbParms,
                 PVOID pData, USHORT cbData) {
    // The driver overwrites these lengths with what it used; they end here, so a caller learns
    // only the return code.
    ULONG cbParmLen = cbParms;
    ULONG cbDataLen = cbData;
    return DosDevIOCtl(hf, ulCategory, ulFunction, pParms, cbParms, &cbParmLen, pData, cbData,
                       &cbDataLen);
}

static APIRET WriteControlBlock(DCBINFO *pdcb) {
    return PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_SETDCBINFO, pdcb, sizeof(DCBINFO), NULL, 0);
}

APIRET OpenPort(PCSZ pszName, HFILE *phf) {
    return DosOpen(pszName, phf, &ulOpenAction, 0, FILE_NORMAL,
                   OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                   OPEN_FLAGS_FAIL_ON_ERROR | OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE,
                   NULL);
}

// *phf is written only on LINE_OPENED. The control block read here is just a probe and is dropped;
// dcbPort stays untouched.
ULONG OpenSerialLine(PCSZ pszName, HFILE *phf) {
    HFILE hf = 0;
    if (OpenPort(pszName, &hf) != NO_ERROR) return LINE_NOT_OPENED;
    DCBINFO dcb;
    if (PortIoctl(hf, IOCTL_ASYNC, ASYNC_GETDCBINFO, NULL, 0, &dcb, sizeof(DCBINFO)) != NO_ERROR) {
        ClosePort(hf);
        return LINE_NOT_SERIAL;
    }
    *phf = hf;
    return LINE_OPENED;
}

ULONG QueryPortSettings(void) {
    if (PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_GETDCBINFO, NULL, 0, &dcbPort, sizeof(DCBINFO)) !=
        NO_ERROR)
        return 1;
    // Calling this again after a change moves the restore point to the changed values.
    memcpy(&dcbSaved, &dcbPort, sizeof(DCBINFO));
    PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_EXTGETBAUDRATE, NULL, 0, &briRead, sizeof(BitRateInfo));
    memcpy(&briCurrent, &briRead, sizeof(BitRateInfo));
    PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_GETLINECTRL, NULL, 0, &lcRead, sizeof(LINECONTROL));
    memcpy(&lcCurrent, &lcRead, sizeof(LINECONTROL));
    return 0;
}

ULONG SetBitRate(ULONG ulRate) {
    // The limits come from QueryPortSettings. Before it has run both are 0, so 9600 is refused as
    // above the maximum.
    if (ulRate > briRead.ulMaxRate || ulRate < briRead.ulMinRate) return 1;
    BITRATEPARM parm;
    parm.ulRate = ulRate;
    parm.bFraction = 0;
    APIRET rc = PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_EXTSETBAUDRATE, &parm, sizeof(parm), NULL, 0);
    if (rc != NO_ERROR) return rc;
    BitRateInfo bri;
    memset(&bri, 0, sizeof(bri));
    // A driver may accept a rate and keep its old one, so success is judged by the rate read back.
    rc = PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_EXTGETBAUDRATE, NULL, 0, &bri, sizeof(BitRateInfo));
    if (rc != NO_ERROR) return rc;
    if (bri.ulCurrentRate == ulRate) return 0;
    WinMessageBox(HWND_DESKTOP, hwndFrame ? hwndFrame : HWND_DESKTOP,
                  "COM port seems to be locked at fixed bitrate", "Set bitrate failed", 0, 0);
    return 1;
}

APIRET SetLineControl(PLINECONTROL plc) {
    return PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_SETLINECTRL, plc, sizeof(LINECONTROL), NULL, 0);
}

APIRET DtrOff(void) {
    // Clears the DTR bits alone; the handshake bits beside them stay as they were.
    dcbPort.fbCtlHndShake &= (BYTE)~MODE_DTR_CONTROL;
    return WriteControlBlock(&dcbPort);
}

APIRET DtrOn(void) {
    dcbPort.fbCtlHndShake |= MODE_DTR_CONTROL;
    return WriteControlBlock(&dcbPort);
}

static BOOL IsAllZero(const void *pv, ULONG cb) {
    const BYTE *pb = (const BYTE *)pv;
    for (ULONG i = 0; i < cb; ++i)
        if (pb[i]) return FALSE;
    return TRUE;
}

APIRET InitOpenedPort(void) {
    // Start-up comes here before the settings are read. Writing the empty
    // block would zero the device's timeouts and flow characters, so the two
    // bytes go into the device's own block.
    if (IsAllZero(&dcbPort, sizeof(DCBINFO))) {
        APIRET rcQuery =
            PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_GETDCBINFO, NULL, 0, &dcbPort, sizeof(DCBINFO));
        if (rcQuery != NO_ERROR) {
            // Emptied again, so that the next call still finds the block unread and repeats the
            // query.
            memset(&dcbPort, 0, sizeof(DCBINFO));
            return rcQuery;
        }
    }
    dcbPort.fbCtlHndShake = MODE_DTR_CONTROL | MODE_CTS_HANDSHAKE;
    dcbPort.fbFlowReplace = MODE_RTS_HANDSHAKE;
    APIRET rc = WriteControlBlock(&dcbPort);
    if (rc != NO_ERROR) return rc;
    MODEMSTATUS ms;
    ms.fbModemOn = 0x01;
    // A bit left 0 in this mask would lower its signal; 0xFF lowers none.
    ms.fbModemOff = 0xFF;
    USHORT usError = 0;
    return PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_SETMODEMCTRL, &ms, sizeof(ms), &usError,
                     sizeof(usError));
}

APIRET RestorePortSettings(void) {
    DCBINFO dcb;
    memcpy(&dcb, &dcbSaved, sizeof(DCBINFO));
    // Every step is tried even if an earlier one fails; the caller gets the result of the line
    // control alone.
    WriteControlBlock(&dcb);
    SetBitRate(briRead.ulCurrentRate);
    LINECONTROL lc;
    memcpy(&lc, &lcRead, sizeof(LINECONTROL));
    return SetLineControl(&lc);
}

APIRET SetReadTimeout(USHORT usMs) {
    // The block counts in units of 10 ms: 250 becomes 25, and anything below 10 becomes 0.
    dcbPort.usReadTimeout = (USHORT)(usMs / 10);
    return WriteControlBlock(&dcbPort);
}

APIRET SetWriteTimeout(USHORT usMs) {
    dcbPort.usWriteTimeout = (USHORT)(usMs / 10);
    return WriteControlBlock(&dcbPort);
}

// Takes the handle as an argument, so OpenSerialLine can close a rejected one without touching
// hfPort.
APIRET ClosePort(HFILE hf) { return DosClose(hf); }

// The entry function: start-up in a fixed order, the message loop, and the
// teardown in a fixed order whatever happened before.
#include <cstdio>
#include <cstring>

#include "core/startup.h"
#include "morvex.h"
#include "serial/netport.h"
#include "serial/port.h"
#include "serial/reconnect.h"

static const char szNoSettings[] = "Could not get port settings!";

int main(int argc, char *argv[]) {
    HMQ hmq;
    QMSG qmsg;
    ULONG rc = 0;
    ULONG ulForm = ARG_USAGE;
    BOOL fPortOpened = FALSE;
    char szText[260];

    hab = WinInitialize(0);
    WinSetResources(&resProgram);
    hmq = WinCreateMsgQueue(hab, 0);

    SetProgramPath(argc > 0 ? argv[0] : "");

    ulForm = ParseCommandLine(argc, argv);
    if (ulForm == ARG_USAGE) {
        snprintf(szText, sizeof szText, "%s", szUsage);
        FatalMessage(szText);
        rc = 1;
    }

    if (rc == 0 && ulForm == ARG_DEVICE) {
        HFILE hf = 0;
        ULONG ulLine = OpenSerialLine(szPortName, &hf);
        if (ulLine == LINE_NOT_OPENED) {
            snprintf(szText, sizeof szText, "Port %s is invalid or being used by another process",
                     szPortName);
            FatalMessage(szText);
            rc = 1;
        } else if (ulLine == LINE_NOT_SERIAL) {
            // What a line's settings cannot be read from, as for a handed-over one.
            FatalMessage(szNoSettings);
            rc = 1;
        } else {
            hfPort = hf;
            fPortOpened = TRUE;
        }
    }

    if (rc == 0 && ulForm == ARG_NETWORK) {
        HFILE hf = 0;
        if (!OpenNetworkLine(&hf, szText, sizeof szText)) {
            FatalMessage(szText);
            rc = 1;
        } else {
            hfPort = hf;
            fPortOpened = TRUE;
        }
    }

    if (fPortOpened) {
        fPortByName = TRUE;
        InitOpenedPort();
    }

    if (rc == 0) {
        if (QueryPortSettings() != 0) {
            FatalMessage(szNoSettings);
            rc = 1;
        } else {
            fPortSettings = 1;
            DtrOn();
        }
    }

    if (rc == 0) {
        if (ulForm == ARG_DEVICE || ulForm == ARG_NETWORK) SetReadTimeout(50);
        SetWriteTimeout(50);
    }

    if (rc == 0) {
        TID tid = 0;
        if (DosCreateThread(&tid, ReceiveThread, 0, CREATE_READY | STACK_COMMITTED, 2048) ==
            NO_ERROR)
            tidReceive = (LONG)tid;
        if (tidReceive < 0) rc = 1;
    }

    if (rc == 0) {
        HQUEUE hq = 0;
        snprintf(szText, sizeof szText, "\\QUEUES\\MORVEX\\WriteQueue_%u", (unsigned)hab);
        rc = DosCreateQueue(&hq, QUE_FIFO | QUE_NOCONVERT_ADDRESS, szText);
        if (rc == 0) hqLoopback = hq;
    }

    if (rc == 0) rc = CreateMainWindow();

    if (rc == 0) WinShowWindow(hwndFrame, TRUE);

    while (rc == 0 && WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);

    // The receive thread ends first, unless the window's close ended it: its
    // stop flag also makes a thread that is stuck posting to a window that
    // never came, or to a full queue, give up.
    StopReceiveThread();

    // However the loop ended (the window's close, a fatal error, a signal),
    // the log is closed with every byte it was given.
    CloseLogFile();

    if (hqLoopback != 0) DosCloseQueue(hqLoopback);

    if (fPortOpened)
        ClosePort(hfPort);
    else if (ulForm == ARG_HANDLE && fPortSettings)
        RestorePortSettings();

    if (rc == 0) WinDestroyWindow(hwndFrame);

    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return (int)rc;
}

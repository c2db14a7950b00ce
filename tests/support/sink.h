// An object window that stands for the client window: what the code under
// test posts to hwndClient waits in this thread's queue, to be read back.
#pragma once

#include "morvex.h"
#include "platform/pm/calls.h"

inline MRESULT SinkWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The anchor block, the queue and the window; FALSE when one is missing.
inline BOOL OpenSinkWindow(PCSZ pszClass, HMQ *phmq) {
    hab = WinInitialize(0);
    *phmq = WinCreateMsgQueue(hab, 0);
    if (!hab || !*phmq || !WinRegisterClass(hab, pszClass, SinkWindowProc, 0, 0)) return FALSE;
    hwndClient =
        WinCreateWindow(HWND_OBJECT, pszClass, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    return (HWND)hwndClient != 0;
}

inline void CloseSinkWindow(HMQ hmq) {
    WinDestroyWindow(hwndClient);
    hwndClient = 0;
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

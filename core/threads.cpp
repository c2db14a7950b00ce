// What the two threads hand each other: the requests the window sets for
// the receive thread, and the receive side's one way to the window. Both
// the receive thread and the line's watcher, which runs on it, use them.
#include "morvex.h"

SHARED<ULONG> fStopReceive;
SHARED<ULONG> fLoopback;
SHARED<ULONG> fDropDtr;
SHARED<HQUEUE> hqLoopback;

BOOL PostMsgRetry(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // A notification made before the client window exists names no window;
    // each retry looks again, so it reaches the window as soon as it is there.
    while (!WinPostMsg(hwnd ? hwnd : (HWND)hwndClient, msg, mp1, mp2)) {
        // At shutdown nobody may take posts any more; the thread must still end.
        if (fStopReceive) return FALSE;
        DosSleep(1);
    }
    return TRUE;
}

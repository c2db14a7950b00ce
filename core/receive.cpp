// The receive thread: reads the port (or the loopback queue in test mode),
// logs each block and hands it to the interpreter.
#include <cstring>

#include "core/interpret.h"
#include "core/tap.h"
#include "morvex.h"
#include "serial/port.h"
#include "serial/reconnect.h"

// Large enough for the blocks a tap may ask for.
static BYTE abBlock[CB_TAP_BLOCK];
static ULONG cbBlock;

// Bytes the layer has already taken from the line but not yet handed out
// belong to nobody once the thread ends: they go to the log too.
static void LogHeldBytes(void) {
    for (;;) {
        ULONG cbHeld = 0;
        if (PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_GETHELDBYTES, NULL, 0, &cbHeld, sizeof cbHeld) !=
                NO_ERROR ||
            cbHeld == 0)
            return;
        // No more than is held: a read of more would take new bytes from the line.
        ULONG cbRead = 0;
        DosRead(hfPort, abBlock, cbHeld < CB_RECEIVE_BLOCK ? cbHeld : CB_RECEIVE_BLOCK, &cbRead);
        if (cbRead == 0) return;
        LogReceivedBlock(abBlock, cbRead);
    }
}

void StopReceiveThread(void) {
    if (tidReceive < 0) return;
    TID tid = (TID)tidReceive;
    fStopReceive = 1;
    DosWaitThread(&tid, DCWW_WAIT);
    tidReceive = -1;
}

void ReceiveThread(ULONG ulArgument) {
    (void)ulArgument;
    ClearScreen();
    for (;;) {
        TapTurns();
        if (fDropDtr == 1) {
            DtrOff();
            DosSleep(500);
            DtrOn();
            fDropDtr = 0;
        }
        cbBlock = 0;
        if (fLoopback) {
            ULONG cElements = 0;
            DosQueryQueue(hqLoopback, &cElements);
            if (cElements > 0) {
                REQUESTDATA rd;
                ULONG cbData = 0;
                PVOID pvData = NULL;
                BYTE bPriority = 0;
                if (DosReadQueue(hqLoopback, &rd, &cbData, &pvData, 0, DCWW_WAIT, &bPriority, 0) ==
                        NO_ERROR &&
                    pvData) {
                    // An element longer than the block keeps only what fits.
                    cbBlock = cbData > CB_RECEIVE_BLOCK ? CB_RECEIVE_BLOCK : cbData;
                    memcpy(abBlock, pvData, cbBlock);
                }
            }
        } else {
            ULONG cbRead = 0, cbWant = TapBlockSize();
            DosRead(hfPort, abBlock, cbWant, &cbRead);
            cbBlock = cbRead > cbWant ? cbWant : cbRead;
            if (cbBlock == 0) WatchLine();
        }
        if (!fStopReceive && cbBlock == 0) {
            // The log is written behind this thread's back: a write that
            // failed after the last block is told while the line is quiet.
            if (CheckLogFile()) PostMsgRetry(hwndClient, UM_SETCURSOR, MPVOID, MPVOID);
            DosSleep(1);
            continue;
        }
        // What came with the last read is logged before the thread ends,
        // and so is what the layer took from the line along with it.
        if (cbBlock > 0) LogReceivedBlock(abBlock, cbBlock);
        if (fStopReceive) {
            LogHeldBytes();
            break;
        }
        if (!TapReceived(abBlock, cbBlock))
            for (ULONG ib = 0; ib < cbBlock; ib += CB_RECEIVE_BLOCK) {
                ULONG cb = cbBlock - ib;
                InterpretBlock(abBlock + ib, cb < CB_RECEIVE_BLOCK ? cb : CB_RECEIVE_BLOCK);
            }
    }
    DosExit(EXIT_THREAD, 0);
}

// The line's signals and handshake: the modem lines shown and switched,
// Break, the flow control chosen per line, the byte counts, and whether a
// write is held back for want of CTS. One owner, the window thread, switches
// them; a watcher thread follows the modem inputs and tells the window.
#pragma once

#include "morvex.h"

#define UM_LINESIGNALS (WM_USER + 20)  // the watcher or a tap saw a change

#define FLOW_NONE 0
#define FLOW_RTSCTS 1
#define FLOW_XONXOFF 2

typedef struct _LINESIGNALS {
    BOOL fModemLines;  // FALSE: the line has none (a pseudo-terminal)
    BYTE bInput;       // CTS_ON, DSR_ON, RI_ON, DCD_ON
    BOOL fDtr, fRts;   // what Morvex drives
    BOOL fWaitingCts;  // a write timed out under RTS/CTS with CTS low
    unsigned long long cbReceived, cbSent;
} LINESIGNALS;

// The signals as they are now (any thread).
void QueryLineSignals(LINESIGNALS *pls);
// Whether writes wait for CTS now, without a look at the line.
BOOL WaitingForCts(void);

// The window thread.
void SetDtr(BOOL fOn);
void SetRts(BOOL fOn);
// 250 ms of break, on a thread of its own; FALSE while one is still sent.
BOOL SendBreak(void);
// The handshake the control block holds now.
ULONG QueryFlow(void);
// Writes it to the line and, for a line opened by name, to its settings.
APIRET ChooseFlow(ULONG ulFlow);
// At the start of a line opened by name: the handshake it had last time.
void ApplyRememberedFlow(void);

// Starts the watcher of the modem inputs; hwndNotify gets UM_LINESIGNALS.
void StartLineWatcher(HWND hwndNotify);
// The window thread, on UM_LINESIGNALS: the next change may post again.
void LineSignalsSeen(void);
// Where the changes go; 0 stops the posts (the watcher ends with the line).
void SetLineSignalsTarget(HWND hwndNotify);

// The send path: a write to the line took fewer bytes than it was given.
void NoteShortWrite(void);
// The send path: a write went through whole.
void NoteWholeWrite(void);

// The monitor window and the timestamped log: two readers of the ring.
#pragma once

#include "morvex.h"

// The context menu's rows.
void ChooseMonitor(HWND hwnd);
USHORT MonitorState(void);
void ChooseTimedLog(HWND hwnd);
USHORT TimedLogState(void);

// The timestamped log. Rows go to the file once closed (a turn, a full
// row, the silence), from the monitor's clock thread, within 50 ms.
ULONG OpenTimedLog(PCSZ pszName);
void CloseTimedLog(void);
BOOL TimedLogOpen(void);
// Writes the closed rows (every row with fAll) not yet written; FALSE when
// a write failed.
BOOL WriteTimedRows(BOOL fAll);
// Set when a write of the timed log failed; cleared by its reader.
extern SHARED<ULONG> fTimedLogFailed;

// The monitor's frame, made hidden at the first need and kept: the clock
// thread posts UM_MONITORTICK to its client, shown or not.
#define UM_MONITORTICK (WM_USER + 40)
extern SHARED<HWND> hwndMonitorClient;
HWND MonitorClient(void);
// Runs the clock thread from the first reader on.
void StartMonitorClock(void);

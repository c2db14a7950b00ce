// The line panel: a small window of its own beside the frame that shows the
// modem lines, the byte counts and the handshake, and switches DTR and RTS;
// and the context menu's items for the line.
#pragma once

#include "morvex.h"

// After the main window exists: the line's name, its remembered settings,
// the watcher of its signals.
void StartLineAdditions(void);
// UM_LINESIGNALS on the client: the panel and the title follow.
MRESULT ClientLineSignals(HWND hwnd);
// The panel's text as it stands, one line each ("CTS on  DSR off ...").
ULONG LinePanelText(char *pszText, ULONG cbText);
BOOL LinePanelShown(void);

// The context menu, as it opens while writes wait for CTS: asks whether to
// turn the handshake off; TRUE when it asked (the menu is not shown then).
BOOL OfferHandshakeOff(void);

// The context menu's rows.
void LinePanelChosen(HWND hwnd);
USHORT LinePanelState(void);
void BreakChosen(HWND hwnd);
USHORT BreakState(void);
void DtrChosen(HWND hwnd);
USHORT DtrState(void);
void RtsChosen(HWND hwnd);
USHORT RtsState(void);
void FlowNoneChosen(HWND hwnd);
USHORT FlowNoneState(void);
void FlowRtsCtsChosen(HWND hwnd);
USHORT FlowRtsCtsState(void);
void FlowXonXoffChosen(HWND hwnd);
USHORT FlowXonXoffState(void);

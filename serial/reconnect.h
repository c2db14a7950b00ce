// A port opened by name that goes away is opened again by that name when a
// device of that name is back, with the settings it had.
#pragma once

#include "morvex.h"

// The port was opened by its name (-p): only such a port can be reopened.
extern ULONG fPortByName;

#define UM_LINELOST (WM_USER + 11)
#define UM_LINEBACK (WM_USER + 12)  // mp1: the new handle

// The receive thread, after a read that brought nothing: when the line hung
// up, has the window close it, then tries its name every MS_REOPEN until it
// opens, and returns once the window has it; returns at once while it is
// there (or in test mode, or at the end). A pseudo-terminal named by its
// number (pts/N) is left as it is: that number goes to the next one made.
void WatchLine(void);
#define MS_REOPEN 250
MRESULT ClientLineLost(HWND hwnd);              // UM_LINELOST
MRESULT ClientLineBack(HWND hwnd, MPARAM mp1);  // UM_LINEBACK

// The menu commands of the client window and the About dialog.
#pragma once

#include "morvex.h"

MRESULT ClientCommand(HWND hwnd, MPARAM mp1, MPARAM mp2);  // WM_COMMAND
MRESULT AboutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Clear Screen and Alt+E alike: the grid blanked, a selection over it gone,
// the whole window to be painted again.
void ClearScreenCommand(void);

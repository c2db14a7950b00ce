// The menu commands of the client window and the About dialog.
#pragma once

#include "morvex.h"

MRESULT ClientCommand(HWND hwnd, MPARAM mp1, MPARAM mp2);  // WM_COMMAND
MRESULT AboutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

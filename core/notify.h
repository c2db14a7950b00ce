// The window's side of the receive thread's notifications.
#pragma once

#include "morvex.h"

MRESULT ClientUpdateRun(HWND hwnd, MPARAM mp1, MPARAM mp2);  // UM_UPDATERUN
MRESULT ClientScrollUp(HWND hwnd);                           // UM_SCROLLUP
MRESULT ClientSetCursor(HWND hwnd);                          // UM_SETCURSOR

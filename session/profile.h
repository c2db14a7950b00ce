// The settings profile's dialog (the profile calls themselves are shared,
// in morvex.h).
#pragma once

#include "morvex.h"

MRESULT SavePrefsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

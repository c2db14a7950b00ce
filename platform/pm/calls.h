// Calls of the windowing layer that the program does not make: the layer
// uses them itself (the modal loops disable their owners, the font dialog
// drops its presentation space, titles are read back), and tests drive
// windows and queues with them. Private to the layer and its tests.
#pragma once

#include "platform/platform.h"

#define PM_REMOVE 1
#define PM_NOREMOVE 0
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast,
                ULONG fl);
// A window of a registered class; with HWND_OBJECT as parent it has no picture.
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID pPresParams);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer);
BOOL GpiDestroyPS(HPS hps);

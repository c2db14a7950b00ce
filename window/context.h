// The client's context menu: the additions to the classic terminal, each an
// item of one table in context.cpp.
#pragma once

#include "morvex.h"

MRESULT ClientContextMenu(HWND hwnd, MPARAM mp1, MPARAM mp2);  // WM_CONTEXTMENU
// A context menu item was chosen; FALSE for an id that is none of them.
BOOL ContextCommand(HWND hwnd, ULONG idCommand);

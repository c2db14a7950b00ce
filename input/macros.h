// The macro editor's dialog, and its state for the code and tests that look
// at it.
#pragma once

#include "morvex.h"

// Longest display text of a full slot: two characters per byte.
#define MACRO_TEXT_MAX (2 * MACRO_SIZE)

extern int iMacroSlot;                        // the slot the open dialog edits
extern char szMacroText[MACRO_TEXT_MAX + 1];  // the entry field's text

MRESULT MacroDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

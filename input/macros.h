// The macro editor's dialog state, for the code and tests that look at it.
#pragma once

#include "morvex.h"

// Longest display text of a full slot: two characters per byte.
#define MACRO_TEXT_MAX (2 * MACRO_SIZE)

extern int iMacroSlot;                         // the slot the open dialog edits
extern char szMacroText[MACRO_TEXT_MAX + 1];   // the entry field's text

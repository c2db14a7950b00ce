// The keyboard's transmit path: the client's WM_CHAR, and its limits.
#pragma once

#include "morvex.h"

// Single bytes queued in test mode live in a ring of this many bytes; a key
// is refused while this many elements still wait in the loopback queue.
#define CB_KEY_RING 256

MRESULT ClientChar(HWND hwnd, MPARAM mp1, MPARAM mp2);  // WM_CHAR

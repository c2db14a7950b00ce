// Pasting text to the line, in pieces, as typed keys would go.
#pragma once

#include "morvex.h"

// Sends the text of the clipboard (CLIP_CLIPBOARD) or of the selection
// (CLIP_SELECTION): line ends as CR, characters without a code page 437
// byte as '?'. A paste while one goes out is added to its end.
void PasteText(ULONG flSource);
// UM_PASTEMORE: sends the next piece and asks for the one after it.
MRESULT ClientPasteMore(HWND hwnd);
#define UM_PASTEMORE (WM_USER + 10)
// Bytes of one piece: a piece is sent per message, so the window takes its
// other messages (the received text among them) between pieces.
#define CB_PASTE_PIECE 64
// Pieces queued in test mode live in a ring of this many; a piece waits
// while this many elements wait in the loopback queue.
#define PASTE_PIECE_RING 16

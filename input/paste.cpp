// Pasting: the text is taken at once, made into line bytes, and goes out a
// piece per UM_PASTEMORE, so a long paste never holds the window.
#include <cstring>

#include "input/paste.h"
#include "input/send.h"

// The pending paste is held once, in a memory object of its own, and given
// back as soon as its last byte has gone.
static PCH pchPaste;   // bytes still to send, from ulPasteNext on; NULL when none
static ULONG cbPaste;  // bytes in pchPaste
static ULONG ulPasteNext = 0;
static ULONG fPasteQueued = 0;  // a UM_PASTEMORE is on its way

// Pieces sent in test mode, kept until the receive thread took them.
static BYTE abPieceRing[PASTE_PIECE_RING][CB_PASTE_PIECE];
static SENDRING ringPieces = {&abPieceRing[0][0], CB_PASTE_PIECE, PASTE_PIECE_RING, 0};

static void QueueMore(void) {
    if (fPasteQueued) return;
    if (WinPostMsg(hwndClient, UM_PASTEMORE, MPVOID, MPVOID)) fPasteQueued = 1;
}

static void DropPaste(void) {
    if (pchPaste != NULL) DosFreeMem(pchPaste);
    pchPaste = NULL;
    cbPaste = ulPasteNext = 0;
}

// What the clipboard holds ends lines with LF or CR LF; the line wants CR,
// as Enter sends. Done in place (the text only shrinks); returns the new
// length.
static ULONG LineBytes(PCH pch, ULONG cch) {
    ULONG cb = 0;
    for (ULONG i = 0; i < cch; i++) {
        char ch = pch[i];
        if (ch == '\r' && i + 1 < cch && pch[i + 1] == '\n') continue;
        pch[cb++] = ch == '\n' ? '\r' : ch;
    }
    return cb;
}

void PasteText(ULONG flSource) {
    // Read once: a second read could meet another text.
    ULONG cch = 0;
    PCH pchText = WinQueryClipbrdTextMem(hab, flSource, &cch);
    if (pchText == NULL) return;
    cch = LineBytes(pchText, cch);
    if (pchPaste == NULL) {
        pchPaste = pchText;
        cbPaste = cch;
        ulPasteNext = 0;
    } else {
        // Added to the end of the one going out: what is left of it and the
        // new text in one object.
        ULONG cbLeft = cbPaste - ulPasteNext;
        PVOID pv = NULL;
        if (DosAllocMem(&pv, cbLeft + cch, PAG_COMMIT | PAG_WRITE) != NO_ERROR) {
            DosFreeMem(pchText);  // no room: the new text is not sent
            return;
        }
        memcpy(pv, pchPaste + ulPasteNext, cbLeft);
        memcpy((PCH)pv + cbLeft, pchText, cch);
        DosFreeMem(pchText);
        DropPaste();
        pchPaste = (PCH)pv;
        cbPaste = cbLeft + cch;
    }
    QueueMore();
}

MRESULT ClientPasteMore(HWND hwnd) {
    (void)hwnd;
    fPasteQueued = 0;
    if (pchPaste == NULL) return 0;
    ULONG cb = cbPaste - ulPasteNext;
    if (cb > CB_PASTE_PIECE) cb = CB_PASTE_PIECE;
    const BYTE *pb = (const BYTE *)pchPaste + ulPasteNext;
    ULONG cbTaken = 0;
    APIRET rc;
    // Painting waits for an empty queue, which a paste never leaves: what
    // waits to be drawn is drawn before each piece.
    WinUpdateWindow(hwndClient);
    if (!SendKept(&ringPieces, pb, cb, &rc, &cbTaken)) {
        DosSleep(1);  // the receive thread is behind; let it take some
        QueueMore();
        return 0;
    }
    if (rc != NO_ERROR) {
        // The line refused it (gone): the rest is dropped, as keys are.
        // A line that only took less in its write timeout is tried again.
        DropPaste();
        return 0;
    }
    ulPasteNext += cbTaken;
    if (ulPasteNext >= cbPaste) {
        DropPaste();
        return 0;
    }
    QueueMore();
    return 0;
}

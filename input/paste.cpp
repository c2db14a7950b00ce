// Pasting: the text is taken at once, made into line bytes, and goes out a
// piece per UM_PASTEMORE, so a long paste never holds the window.
#include <cstring>
#include <string>

#include "input/keyboard.h"
#include "input/paste.h"

static std::string strPaste;  // bytes still to send, from ulPasteNext on
static size_t ulPasteNext = 0;
static ULONG fPasteQueued = 0;  // a UM_PASTEMORE is on its way

// In test mode a queue element carries the address of its bytes, so a
// piece stays put until the receive thread has taken it: a slot is reused
// only when fewer than PASTE_PIECE_RING elements wait.
static BYTE abPieceRing[PASTE_PIECE_RING][CB_PASTE_PIECE];
static ULONG iPieceRing = 0;

static void QueueMore(void) {
    if (fPasteQueued) return;
    if (WinPostMsg(hwndClient, UM_PASTEMORE, MPVOID, MPVOID)) fPasteQueued = 1;
}

void PasteText(ULONG flSource) {
    ULONG cch = WinQueryClipbrdText(hab, flSource, NULL, 0);
    if (cch == 0) return;
    std::string strText(cch, '\0');
    cch = WinQueryClipbrdText(hab, flSource, &strText[0], cch);
    strText.resize(cch);

    // What the clipboard holds ends lines with LF or CR LF; the line wants
    // CR, as Enter sends.
    if (ulPasteNext > 0) {
        strPaste.erase(0, ulPasteNext);
        ulPasteNext = 0;
    }
    for (size_t i = 0; i < strText.size(); i++) {
        char ch = strText[i];
        if (ch == '\r' && i + 1 < strText.size() && strText[i + 1] == '\n') continue;
        strPaste.push_back(ch == '\n' ? '\r' : ch);
    }
    QueueMore();
}

MRESULT ClientPasteMore(HWND hwnd) {
    (void)hwnd;
    fPasteQueued = 0;
    if (ulPasteNext >= strPaste.size()) {
        strPaste.clear();
        ulPasteNext = 0;
        return 0;
    }
    ULONG cb = (ULONG)(strPaste.size() - ulPasteNext);
    if (cb > CB_PASTE_PIECE) cb = CB_PASTE_PIECE;
    const BYTE *pb = (const BYTE *)strPaste.data() + ulPasteNext;
    ULONG cbTaken = 0;
    APIRET rc;
    // Painting waits for an empty queue, which a paste never leaves: what
    // waits to be drawn is drawn before each piece.
    WinUpdateWindow(hwndClient);
    if (fLoopback) {
        ULONG cEntries = 0;
        if (DosQueryQueue(hqLoopback, &cEntries) == NO_ERROR && cEntries >= PASTE_PIECE_RING) {
            DosSleep(1);  // the receive thread is behind; let it take some
            QueueMore();
            return 0;
        }
        memcpy(abPieceRing[iPieceRing], pb, cb);
        rc = SendBytes(abPieceRing[iPieceRing], cb, &cbTaken);
        iPieceRing = (iPieceRing + 1) % PASTE_PIECE_RING;
    } else {
        rc = SendBytes(pb, cb, &cbTaken);
    }
    if (rc != NO_ERROR) {
        // The line refused it (gone): the rest is dropped, as keys are.
        // A line that only took less in its write timeout is tried again.
        strPaste.clear();
        ulPasteNext = 0;
        return 0;
    }
    ulPasteNext += cbTaken;
    QueueMore();
    return 0;
}

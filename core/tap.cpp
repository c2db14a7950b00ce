// The line's taps, in their order. Taps are registered before any thread
// runs and never removed, so the threads read the table without a lock.
#include "core/tap.h"

#define C_TAPS_MAX 8
static const LINETAP *aptap[C_TAPS_MAX];
static ULONG cTaps;

BOOL TapLine(const LINETAP *ptap) {
    if (cTaps == C_TAPS_MAX) return FALSE;
    ULONG i = cTaps++;
    while (i > 0 && aptap[i - 1]->ulOrder > ptap->ulOrder) {
        aptap[i] = aptap[i - 1];
        i--;
    }
    aptap[i] = ptap;
    return TRUE;
}

BOOL TapReceived(const BYTE *pb, ULONG cb) {
    for (ULONG i = 0; i < cTaps; i++)
        if (aptap[i]->pfnReceived != NULL && aptap[i]->pfnReceived(pb, cb)) return TRUE;
    return FALSE;
}

static SHARED<ULONG> fLargeBlocks;

void TapLargeBlocks(BOOL fOn) { fLargeBlocks = fOn ? 1 : 0; }

ULONG TapBlockSize(void) { return fLargeBlocks ? CB_TAP_BLOCK : CB_RECEIVE_BLOCK; }

void TapSent(const BYTE *pb, ULONG cb) {
    for (ULONG i = 0; i < cTaps; i++)
        if (aptap[i]->pfnSent != NULL) aptap[i]->pfnSent(pb, cb);
}

static void (*apfnTurn[C_TAPS_MAX])(void);
static ULONG cTurns;

BOOL TapTurn(void (*pfnTurn)(void)) {
    if (cTurns == C_TAPS_MAX) return FALSE;
    apfnTurn[cTurns++] = pfnTurn;
    return TRUE;
}

void TapTurns(void) {
    for (ULONG i = 0; i < cTurns; i++) apfnTurn[i]();
}

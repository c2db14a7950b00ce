// The one send step under keys, macros and pastes.
#include "input/send.h"

#include <cstring>

#include "core/tap.h"
#include "lineends/lineends.h"
#include "serial/line.h"
#include "window/scrollback.h"

// Sends bytes to the line or the loopback queue and reports how many were taken, so a paste can
// resume there.
APIRET SendBytes(const BYTE *pb, ULONG cb, PULONG pcbTaken) {
    ULONG cbWritten = 0;
    APIRET rc;

    ViewLive();

    if (fLoopback) {
        rc = DosWriteQueue(hqLoopback, 0, cb, (PVOID)pb, 0);
        cbWritten = rc == NO_ERROR ? cb : 0;
        if (cbWritten > 0) TapSent(pb, cbWritten);
    } else {
        // While the line is gone, what is sent is dropped.
        rc = WriteLine(pb, cb, &cbWritten);
        // Only bytes taken are echoed: if 40 of 64 went, the paste sends the other 24 again and
        // they echo then.
        if (cbWritten > 0) EchoSent(pb, cbWritten);
    }
    if (pcbTaken != NULL) *pcbTaken = cbWritten;
    return rc;
}

BOOL SendKept(SENDRING *pring, const BYTE *pb, ULONG cb, APIRET *prc, PULONG pcbTaken) {
    if (!fLoopback) {
        *prc = SendBytes(pb, cb, pcbTaken);
        return TRUE;
    }
    ULONG cEntries = 0;
    // Entries from other senders count too, so a ring may refuse early; with 16 slots, 15 waiting
    // passes and 16 does not.
    if (DosQueryQueue(hqLoopback, &cEntries) == NO_ERROR && cEntries >= pring->cSlots) return FALSE;
    BYTE *pbSlot = pring->pbSlots + pring->iNext * pring->cbSlot;
    memcpy(pbSlot, pb, cb);
    *prc = SendBytes(pbSlot, cb, pcbTaken);
    pring->iNext = (pring->iNext + 1) % pring->cSlots;
    return TRUE;
}

// The send step of what the user sends (keys, macros, pastes): to the line,
// or to the loopback queue in test mode.
#pragma once

#include "morvex.h"

// Sends cb bytes, back on the live screen first (what is sent is answered
// there). In test mode the queue element carries the bytes' address: they
// must stay put until the receive thread took them. A line that is slow to
// take them may take only the first *pcbTaken.
APIRET SendBytes(const BYTE *pb, ULONG cb, PULONG pcbTaken = NULL);

// Slots that keep bytes sent in test mode alive until the receive thread
// has copied them. A slot is reused only while fewer elements wait in the
// loopback queue than the ring has slots, so the one reused has been taken.
typedef struct _SENDRING {
    BYTE *pbSlots;  // cSlots slots of cbSlot bytes each
    ULONG cbSlot;
    ULONG cSlots;
    ULONG iNext;
} SENDRING;
// SendBytes through the ring (at most cbSlot bytes): in test mode the bytes
// are copied into the next slot first, outside it they go from where they
// are. FALSE, and nothing sent, while the ring's slots all still wait.
BOOL SendKept(SENDRING *pring, const BYTE *pb, ULONG cb, APIRET *prc, PULONG pcbTaken = NULL);

// Taps on the line: how the additions see the bytes that come in and go out
// without the receive loop or the send path naming any of them.
#pragma once

#include "morvex.h"

typedef struct _LINETAP {
    ULONG ulOrder;  // taps are asked in this order, lowest first
    // Received bytes, on the receive thread, after they were logged. TRUE:
    // the tap took them, and neither later taps nor the grid's interpreter
    // see them. NULL for a tap that watches only what is sent.
    BOOL (*pfnReceived)(const BYTE *pb, ULONG cb);
    // Bytes that went to the line (or the loopback queue), on whichever
    // thread sent them. NULL for a tap that watches only what comes in.
    void (*pfnSent)(const BYTE *pb, ULONG cb);
} LINETAP;

// The order of the taps there are: watchers first, then what takes bytes
// from the screen, then what changes them on their way to it.
#define TAP_COUNTERS 5
#define TAP_MONITOR 10
#define TAP_TRANSFER 20
#define TAP_ANSI 30
#define TAP_LINEENDS 40

// Registers a tap, once, as a file is loaded (before any thread runs);
// TRUE, so that a file can do it in a static initialiser.
BOOL TapLine(const LINETAP *ptap);
// The receive thread: hands a block to the taps; TRUE when one took it.
BOOL TapReceived(const BYTE *pb, ULONG cb);
// A tap that takes whole stretches of the line (a relayed transfer) asks
// for reads of up to CB_TAP_BLOCK bytes while it does: a 64-byte block a
// pass kept the receive thread too busy to keep up with a fast line. Each
// block is still logged before the taps see it, and the interpreter gets
// one that no tap took in the usual blocks.
#define CB_TAP_BLOCK 16384
void TapLargeBlocks(BOOL fOn);
// The receive thread: how many bytes to read this pass.
ULONG TapBlockSize(void);
// The send path: tells the taps what went out.
void TapSent(const BYTE *pb, ULONG cb);
// A function the receive thread calls once a pass, bytes or none, so that a
// tap may put bytes of its own on the grid, which that thread owns (local
// echo). Registered like a tap; TRUE.
BOOL TapTurn(void (*pfnTurn)(void));
// The receive thread: gives each of those functions its turn.
void TapTurns(void);

// The interpreter of the received bytes, which the receive thread runs
// (and the tests, without the thread).
#pragma once

#include "morvex.h"

// One received block: clears the backspace mark, runs every byte through
// the interpreter and flushes the pending run.
void InterpretBlock(const BYTE *pbBlock, ULONG cbBlock);

// Back to the state at thread start: text state, no parameters, pending run
// at column 0, saved position (0, 0).
void ResetInterpreter(void);

// First column of the pending run, 0 to 80; for checks from outside.
LONG QueryRunStart(void);

// The line panel's bit-rate field: any whole rate typed, Enter or "Set"
// asks the line for it. Only the editing lives here; the panel draws it
// and the line's own path sets the rate.
#pragma once

#include "platform/platform.h"

// Nine digits: every rate typed fits a ULONG, and is far above any line's.
#define CCH_RATE_FIELD 9

typedef struct _RATEFIELD {
    char szText[CCH_RATE_FIELD + 1];  // the digits typed, while fEditing
    BOOL fEditing;                    // else the field shows the line's rate
} RATEFIELD;

// What a key on the field asks for.
#define RATEFIELD_IGNORED 0  // not the field's key
#define RATEFIELD_CHANGED 1  // the field shows something else now
#define RATEFIELD_SET 2      // Enter: set the rate typed

// A character on the field: digits, Backspace, Enter, Escape. A digit while
// the field shows the line's rate starts a new one.
ULONG RateFieldKey(RATEFIELD *prf, char ch);
// A click in the field starts a new rate; Escape or a set ends the editing.
void RateFieldStart(RATEFIELD *prf);
void RateFieldEnd(RATEFIELD *prf);
// The rate typed; FALSE when nothing was typed.
BOOL RateFieldValue(const RATEFIELD *prf, ULONG *pulRate);
// What the field shows: the digits typed (with a mark where the next goes),
// else the rate the line holds.
void RateFieldText(const RATEFIELD *prf, ULONG ulLineRate, char *pszText, ULONG cbText);

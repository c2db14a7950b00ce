// The line panel's bit-rate field: the digits typed, and what a key does.
#include "window/ratefield.h"

#include <cstdio>
#include <cstring>

void RateFieldStart(RATEFIELD *prf) {
    prf->szText[0] = '\0';
    prf->fEditing = TRUE;
}

void RateFieldEnd(RATEFIELD *prf) {
    prf->szText[0] = '\0';
    prf->fEditing = FALSE;
}

ULONG RateFieldKey(RATEFIELD *prf, char ch) {
    // Counts as 0 outside editing, matching the empty text RateFieldStart leaves, so a first digit
    // lands at index 0.
    size_t cch = prf->fEditing ? strlen(prf->szText) : 0;
    if (ch >= '0' && ch <= '9') {
        if (!prf->fEditing) RateFieldStart(prf);
        if (cch >= CCH_RATE_FIELD) return RATEFIELD_CHANGED;  // full: the key is the field's
        prf->szText[cch] = ch;
        // At most 8 digits precede the new one here, so the terminator goes no further than index
        // 9, the array's last.
        prf->szText[cch + 1] = '\0';
        return RATEFIELD_CHANGED;
    }
    if (!prf->fEditing) return RATEFIELD_IGNORED;
    switch (ch) {
    case '\b':
        if (cch > 0) prf->szText[cch - 1] = '\0';
        return RATEFIELD_CHANGED;
    // The text and fEditing stay as they are, since RateFieldValue needs both to read the rate;
    // with no digits typed it returns FALSE.
    case '\r': return RATEFIELD_SET;
    case 0x1B: RateFieldEnd(prf); return RATEFIELD_CHANGED;
    }
    return RATEFIELD_IGNORED;
}

// Leaves *pulRate untouched on FALSE; a typed "0" gives TRUE and 0.
BOOL RateFieldValue(const RATEFIELD *prf, ULONG *pulRate) {
    if (!prf->fEditing || prf->szText[0] == '\0') return FALSE;
    ULONG ul = 0;
    // "2400" builds up as 2, 24, 240, 2400.
    for (const char *pch = prf->szText; *pch != '\0'; pch++) ul = ul * 10 + (ULONG)(*pch - '0');
    *pulRate = ul;
    return TRUE;
}

void RateFieldText(const RATEFIELD *prf, ULONG ulLineRate, char *pszText, ULONG cbText) {
    if (prf->fEditing)
        snprintf(pszText, cbText, "%s_", prf->szText);
    else
        snprintf(pszText, cbText, "%lu", (unsigned long)ulLineRate);
}

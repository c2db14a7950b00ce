// The interpreter of the received bytes: text, control characters and the
// escape sequences, into the screen model, telling the client window what
// changed with three posted notifications.
#include "core/interpret.h"

#include "morvex.h"

#define STATE_TEXT 0
#define STATE_ESCAPE 1
#define STATE_PARAMS 2
#define CCH_PARAMS 64

#define CH_ESC 0x1B
#define CH_CR 0x0D
#define CH_LF 0x0A
#define CH_BS 0x08
#define CH_FF 0x0C
#define CH_TAB 0x09

// Larger numbers mean nothing more to a grid of 80 by 25; capping them keeps
// the arithmetic away from overflow.
#define PARAM_LIMIT 100000

static int nState = STATE_TEXT;
static char szParams[CCH_PARAMS];
static LONG cchParams;
static LONG xRunStart;
static ULONG fBackspaced;
static LONG xSaved, ySaved;

static LONG Clamp(LONG v, LONG lo, LONG hi) { return v < lo ? lo : (v > hi ? hi : v); }

static void AnnounceRun(LONG xFirst, LONG xLast, LONG y) {
    PostMsgRetry(hwndClient, UM_UPDATERUN, MPFROM2SHORT(xFirst, xLast), MPFROM2SHORT(y, y));
}

static void SetCursorNote(void) { PostMsgRetry(hwndClient, UM_SETCURSOR, MPVOID, MPVOID); }

// The window thread may clear the screen (Alt+E, Clear Screen), which homes
// the cursor behind the pending run's back. A run that starts past the
// cursor can only come from that; it then starts again at column 0, so the
// bytes that follow the clear are shown.
static void SyncRunStart(void) {
    if (xRunStart > xCursor) xRunStart = 0;
}

static void FlushRun(void) {
    SyncRunStart();
    if (xRunStart < xCursor) AnnounceRun(xRunStart, xCursor, yCursor);
    xRunStart = xCursor;
}

// Reads a decimal number at *pi like "%d" over digits, ';' and spaces:
// leading spaces skipped, FALSE when no digit follows.
static BOOL ScanNumber(const char *psz, LONG *pi, LONG *plValue) {
    LONG i = *pi;
    while (psz[i] == ' ') ++i;
    if (psz[i] < '0' || psz[i] > '9') return FALSE;
    LONG lValue = 0;
    while (psz[i] >= '0' && psz[i] <= '9') {
        lValue = lValue * 10 + (psz[i] - '0');
        if (lValue > PARAM_LIMIT) lValue = PARAM_LIMIT;
        ++i;
    }
    *pi = i;
    *plValue = lValue;
    return TRUE;
}

static LONG FirstParam(void) {
    LONG i = 0, n = 0;
    ScanNumber(szParams, &i, &n);
    return n;
}

static void LineFeed(void) {
    // The cells written so far on this row are shown before the row changes.
    FlushRun();
    LONG y = yCursor + 1;
    if (y > SCREEN_ROWS - 1) {
        ScrollScreenUp();
        PostMsgRetry(hwndClient, UM_SCROLLUP, MPVOID, MPVOID);
        y = SCREEN_ROWS - 1;
    }
    yCursor = y;
    SetCursorNote();
}

static void EraseDisplay(void) {
    ClearScreen();
    xRunStart = 0;
    PostMsgRetry(hwndClient, UM_UPDATERUN, MPFROM2SHORT(0, SCREEN_COLS - 1),
                 MPFROM2SHORT(0, SCREEN_ROWS - 1));
}

// Moves the cursor (already inside the grid) after showing the pending run.
static void MoveCursor(LONG x, LONG y) {
    FlushRun();
    xCursor = Clamp(x, 0, SCREEN_COLS - 1);
    yCursor = Clamp(y, 0, SCREEN_ROWS - 1);
}

static void FinalByte(BYTE b) {
    LONG n;
    switch (b) {
    case 'A':
        n = FirstParam();
        MoveCursor(xCursor, yCursor - n);
        xRunStart = xCursor;
        SetCursorNote();
        break;
    case 'B':
        n = FirstParam();
        MoveCursor(xCursor, yCursor + n);
        xRunStart = xCursor;
        SetCursorNote();
        break;
    case 'C':
        n = FirstParam();
        MoveCursor(xCursor + n, yCursor);
        xRunStart = xCursor;
        SetCursorNote();
        break;
    case 'D':
        n = FirstParam();
        MoveCursor(xCursor - n, yCursor);
        xRunStart = xCursor;
        SetCursorNote();
        break;
    case 'H':
    case 'f': {
        // "%d;%d": the row, then a ';' right after it, then the column.
        LONG i = 0, r = 0, c = 0;
        if (ScanNumber(szParams, &i, &r) && szParams[i] == ';') {
            ++i;
            ScanNumber(szParams, &i, &c);
        }
        MoveCursor(c, r);
        xRunStart = xCursor;
        SetCursorNote();
        break;
    }
    case 'J': EraseDisplay(); break;
    case 'K': {
        SyncRunStart();
        LONG xFirst = xRunStart;
        for (LONG x = xCursor; x < SCREEN_COLS; ++x) achScreen[yCursor][x] = ' ';
        xRunStart = xCursor;
        AnnounceRun(xFirst, SCREEN_COLS - 1, yCursor);
        break;
    }
    case 's':
        xSaved = xCursor;
        ySaved = yCursor;
        break;
    case 'u':
        MoveCursor(xSaved, ySaved);
        xRunStart = xCursor;
        SetCursorNote();
        break;
    default: break;
    }
}

static void Tab(void) {
    SyncRunStart();
    LONG s = xCursor;
    LONG t = s - (s % 8) + 8;
    if (t <= SCREEN_COLS - 1) {
        for (LONG x = s; x <= t; ++x) achScreen[yCursor][x] = ' ';
        AnnounceRun(xRunStart, t, yCursor);
        xCursor = t;
        xRunStart = t;
    } else {
        for (LONG x = s; x < SCREEN_COLS; ++x) achScreen[yCursor][x] = ' ';
        AnnounceRun(xRunStart, SCREEN_COLS - 1, yCursor);
        xCursor = 0;
        xRunStart = 0;
        LineFeed();
    }
}

static void Backspace(void) {
    FlushRun();
    LONG x = xCursor - 1, y = yCursor;
    if (x < 0) {
        if (y > 0) {
            x = SCREEN_COLS - 1;
            --y;
        } else {
            x = 0;
        }
    }
    xCursor = x;
    yCursor = y;
    SetCursorNote();
    xRunStart = xCursor;
    fBackspaced = TRUE;
}

static void StoreByte(BYTE b) {
    SyncRunStart();
    achScreen[yCursor][xCursor] = (char)b;
    // Column 80 is never stored: the window thread may read the cursor at
    // any moment and must find it inside the grid.
    LONG x = xCursor + 1;
    if (x == SCREEN_COLS) {
        AnnounceRun(xRunStart, SCREEN_COLS, yCursor);
        xRunStart = 0;
        xCursor = 0;
        LineFeed();
        return;
    }
    xCursor = x;
    if (fBackspaced) {
        fBackspaced = FALSE;
        AnnounceRun(xRunStart, xCursor, yCursor);
        xRunStart = xCursor;
    }
}

static void TextByte(BYTE b) {
    switch (b) {
    case CH_CR:
        FlushRun();
        xCursor = 0;
        xRunStart = 0;
        break;
    case CH_LF: LineFeed(); break;
    case CH_BS: Backspace(); break;
    case CH_FF: EraseDisplay(); break;
    case CH_TAB: Tab(); break;
    default: StoreByte(b); break;
    }
}

static void InterpretByte(BYTE b) {
    if (b == CH_ESC) {
        nState = nState == STATE_TEXT ? STATE_ESCAPE : STATE_TEXT;
        return;
    }
    if (nState == STATE_ESCAPE) {
        if (b == '[') {
            nState = STATE_PARAMS;
            cchParams = 0;
            szParams[0] = 0;
            return;
        }
        nState = STATE_TEXT;
        TextByte(b);
        return;
    }
    if (nState == STATE_PARAMS) {
        if ((b >= '0' && b <= '9') || b == ';' || b == ' ') {
            // Characters beyond the buffer's room are dropped.
            if (cchParams < CCH_PARAMS - 1) {
                szParams[cchParams++] = (char)b;
                szParams[cchParams] = 0;
            }
            return;
        }
        nState = STATE_TEXT;
        FinalByte(b);
        return;
    }
    TextByte(b);
}

// Bytes that TextByte stores without further ado: all but ESC and the
// control characters it acts on.
static bool IsPlainByte(BYTE b) {
    return b >= 0x20 ||
           (b != CH_ESC && b != CH_CR && b != CH_LF && b != CH_BS && b != CH_FF && b != CH_TAB);
}

// Stores a stretch of plain text bytes as StoreByte would one at a time, but
// with the cursor kept in a local while the stretch lasts (the cells and the
// cursor are shared, and each access to them is a memory access of its own).
// A clear from the window meanwhile shows from the next stretch on, as it
// would from the next byte. Stops before the byte that fills the row's last
// column: StoreByte itself takes that one, with its wrap. Returns how many
// bytes it took.
static ULONG StorePlainBytes(const BYTE *pb, ULONG cb) {
    SyncRunStart();
    LONG x = xCursor;
    const LONG y = yCursor;
    const ULONG room = x < SCREEN_COLS - 1 ? (ULONG)(SCREEN_COLS - 1 - x) : 0;
    const ULONG limit = cb < room ? cb : room;
    CELL *pcRow = &achScreen[y][x];
    ULONG n = 0;
    while (n < limit && IsPlainByte(pb[n])) {
        pcRow[n] = (char)pb[n];
        ++n;
    }
    xCursor = x + (LONG)n;
    return n;
}

void InterpretBlock(const BYTE *pbBlock, ULONG cb) {
    fBackspaced = FALSE;
    for (ULONG i = 0; i < cb;) {
        // Text is most of what a line carries: it is stored a stretch at a
        // time. A byte after a backspace is announced on its own (StoreByte).
        if (nState == STATE_TEXT && !fBackspaced) {
            i += StorePlainBytes(pbBlock + i, cb - i);
            if (i == cb) break;
        }
        InterpretByte(pbBlock[i++]);
    }
    FlushRun();
}

void ResetInterpreter(void) {
    nState = STATE_TEXT;
    cchParams = 0;
    szParams[0] = 0;
    xRunStart = 0;
    fBackspaced = FALSE;
    xSaved = 0;
    ySaved = 0;
}

LONG QueryRunStart(void) { return xRunStart; }

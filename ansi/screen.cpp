// The ANSI terminal's screen: the layer's VT screen fed on the receive
// thread, its changes copied into the model here (and into the grid's
// cells as text), and told to the client window with the grid's own
// notifications: UM_UPDATERUN for changed cells, UM_SCROLLUP for a scroll
// of the whole screen (after which the scrolled-off row is in the
// history), UM_SETCURSOR for the cursor.
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "ansi/ansi.h"
#include "core/interpret.h"
#include "core/notify.h"
#include "core/tap.h"
#include "serial/line.h"
#include "serial/port.h"

// The mode as the window thread set it; the receive thread acts on a
// change at its next block (release and acquire: what the window thread
// cleared before is seen).
static std::atomic<ULONG> fModeOn{0};
static std::atomic<ULONG> fResetPending{0};      // the VT screen starts afresh
static std::atomic<ULONG> fGridResetPending{0};  // the interpreter starts afresh
static std::atomic<HVT> hvtAnsi{NULLHANDLE};

// The model: the window thread reads it to paint, the receive thread
// writes it; both under the lock, a row at a time.
static ANSICELL aacModel[SCREEN_ROWS][SCREEN_COLS];
// Where each screen row is kept: a scroll turns the rows instead of moving
// their cells.
static int aiModelRow[SCREEN_ROWS] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                      13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
static_assert(SCREEN_ROWS == 25, "one place for each row");
// A spin lock: each holder copies a row or turns the rows, well under a
// microsecond, while a mutex that the other thread waits on costs a sleep
// and a wakeup (at full drain that hand-off was the receive side's bound).
class ModelLock {
public:
    void lock() {
        while (f.test_and_set(std::memory_order_acquire))
            for (int i = 0; f.test(std::memory_order_relaxed); i++)
                if (i >= 1000) std::this_thread::yield();
    }
    void unlock() { f.clear(std::memory_order_release); }

private:
    std::atomic_flag f = ATOMIC_FLAG_INIT;
};
static ModelLock mtxModel;
static char szTitle[ANSI_TITLE_MAX * 4 + 1];  // under mtxModel

// The receive thread's own: which cells changed since they were copied
// ([first, end) per row; first == SCREEN_COLS for none), the cursor, the
// rows that left the top of the screen by the scroll being told.
static LONG acolDirtyFirst[SCREEN_ROWS];
static LONG acolDirtyEnd[SCREEN_ROWS];
static LONG rowCursor, colCursor;
static BOOL fCursorMoved;
static BOOL fCursorHidden;
static BOOL fAltScreen;
static BOOL fBell;
static BOOL fTitleChanged;
static char aachPushed[SCREEN_ROWS][SCREEN_COLS];
static LONG cPushed;

// Shown by the caret hook while a program hid the cursor.
static std::atomic<ULONG> fCaretHidden{0};

BOOL AnsiModeOn(void) { return fModeOn.load(std::memory_order_acquire) != 0; }

static void BlankCell(ANSICELL *pc) {
    pc->ulChar = 0;
    pc->rgbFore = 0xFFFFFF;
    pc->rgbBack = 0x000000;
    pc->flAttrs = VTA_DEFFORE | VTA_DEFBACK;
    pc->cxWidth = 1;
}

static ANSICELL aacBlankRow[SCREEN_COLS];

static void BlankModel(void) {
    for (int c = 0; c < SCREEN_COLS; c++) BlankCell(&aacBlankRow[c]);
    std::lock_guard<ModelLock> g(mtxModel);
    for (int r = 0; r < SCREEN_ROWS; r++) memcpy(aacModel[r], aacBlankRow, sizeof aacBlankRow);
    szTitle[0] = 0;
}

static void MarkDirty(LONG row, LONG colFirst, LONG colEnd) {
    if (row < 0 || row >= SCREEN_ROWS) return;
    if (colFirst < 0) colFirst = 0;
    if (colEnd > SCREEN_COLS) colEnd = SCREEN_COLS;
    if (colFirst >= colEnd) return;
    if (colFirst < acolDirtyFirst[row]) acolDirtyFirst[row] = colFirst;
    if (colEnd > acolDirtyEnd[row]) acolDirtyEnd[row] = colEnd;
}

static void ClearDirty(LONG row) {
    acolDirtyFirst[row] = SCREEN_COLS;
    acolDirtyEnd[row] = 0;
}

// ---- What the VT screen tells, inside VtWrite ----

static void Damage(PVOID pv, const VTRECT *prc) {
    (void)pv;
    for (LONG row = prc->rowFirst; row < prc->rowEnd; row++)
        MarkDirty(row, prc->colFirst, prc->colEnd);
}

// Takes a whole-screen scroll of the main screen as the grid's own: the
// grid moves up a row per row scrolled (the row that leaves goes to the
// history) and the window moves its picture. Any other move is told as
// damage of where the cells went.
static BOOL MoveRect(PVOID pv, const VTRECT *prcDest, const VTRECT *prcSrc) {
    (void)pv;
    LONG k = prcSrc->rowFirst - prcDest->rowFirst;
    if (fAltScreen || prcDest->rowFirst != 0 || prcSrc->rowEnd != SCREEN_ROWS || k <= 0 ||
        k >= SCREEN_ROWS || prcDest->colFirst != 0 || prcDest->colEnd != SCREEN_COLS ||
        prcSrc->colFirst != 0 || prcSrc->colEnd != SCREEN_COLS)
        return FALSE;
    for (LONG i = 0; i < k; i++) {
        {
            std::lock_guard<ModelLock> g(mtxModel);
            int iTop = aiModelRow[0];
            for (int r = 0; r < SCREEN_ROWS - 1; r++) aiModelRow[r] = aiModelRow[r + 1];
            aiModelRow[SCREEN_ROWS - 1] = iTop;
            memcpy(aacModel[iTop], aacBlankRow, sizeof aacBlankRow);
        }
        // The history keeps the row as the terminal had it when it left.
        if (i < cPushed)
            for (int c = 0; c < SCREEN_COLS; c++) achScreen[0][c] = aachPushed[i][c];
        ScrollScreenUp();
        for (LONG row = 0; row < SCREEN_ROWS - 1; row++) {
            acolDirtyFirst[row] = acolDirtyFirst[row + 1];
            acolDirtyEnd[row] = acolDirtyEnd[row + 1];
        }
        ClearDirty(SCREEN_ROWS - 1);
        PostMsgRetry(hwndClient, UM_SCROLLUP, MPVOID, MPVOID);
    }
    cPushed = 0;
    return TRUE;
}

static void MoveCursor(PVOID pv, LONG row, LONG col) {
    (void)pv;
    rowCursor = row;
    colCursor = col;
    fCursorMoved = TRUE;
}

// A program's title, as UTF-8 without control characters, invalid
// sequences shown as '?', at most ANSI_TITLE_MAX characters.
static void SanitiseTitle(PCSZ psz, char *pszOut) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(psz);
    char *q = pszOut;
    int cChars = 0;
    while (*p && cChars < ANSI_TITLE_MAX) {
        unsigned char b = *p;
        int cb = b < 0x80             ? 1
                 : (b & 0xE0) == 0xC0 ? 2
                 : (b & 0xF0) == 0xE0 ? 3
                 : (b & 0xF8) == 0xF0 ? 4
                                      : 0;
        ULONG u = cb == 1 ? b : cb == 2 ? b & 0x1F : cb == 3 ? b & 0x0F : b & 0x07;
        int i = 1;
        for (; i < cb; i++) {
            if ((p[i] & 0xC0) != 0x80) break;
            u = u << 6 | (p[i] & 0x3F);
        }
        static const ULONG aulMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cb == 0 || i < cb || u < aulMin[cb] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
            *q++ = '?';
            p += i > 1 ? i : 1;
        } else {
            if (u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)) {
                memcpy(q, p, (size_t)cb);
                q += cb;
            } else {
                --cChars;  // a control character is left out
            }
            p += cb;
        }
        cChars++;
    }
    *q = 0;
}

static void Prop(PVOID pv, ULONG ulProp, LONG lValue, PCSZ pszText) {
    (void)pv;
    switch (ulProp) {
    case VTP_CURSORVISIBLE:
        fCursorHidden = !lValue;
        fCursorMoved = TRUE;
        break;
    case VTP_ALTSCREEN: fAltScreen = lValue != 0; break;
    case VTP_TITLE: {
        std::lock_guard<ModelLock> g(mtxModel);
        SanitiseTitle(pszText, szTitle);
        fTitleChanged = TRUE;
        break;
    }
    }
}

static void Bell(PVOID pv) {
    (void)pv;
    fBell = TRUE;
}

// The grid's byte for a code point: ASCII as it is, the rest as code page
// 437 has it.
static inline char CellByte(ULONG u) {
    return u >= 0x20 && u < 0x7F ? (char)u : u == 0 ? ' ' : VtCellByte(u);
}

static void PushLine(PVOID pv, LONG cCols, const ULONG *aulChars) {
    (void)pv;
    if (cPushed >= SCREEN_ROWS) return;
    for (LONG c = 0; c < SCREEN_COLS; c++)
        aachPushed[cPushed][c] = c < cCols ? CellByte(aulChars[c]) : ' ';
    cPushed++;
}

// Answers go to the line, and only there: in test mode the bytes sent
// come back as received ones, and an answer would be taken for a request.
static void Answer(PVOID pv, const BYTE *pb, ULONG cb) {
    (void)pv;
    if (fLoopback) return;
    ULONG cbWritten = 0;
    WriteLine(pb, cb, &cbWritten);
}

static const VTCALLBACKS vtcb = {Damage, MoveRect, MoveCursor, Prop, Bell, PushLine, Answer};

// ---- The receive thread ----

// Copies the changed cells into the model and the grid, and tells the
// window: one notification per stretch of changed rows.
static void TellChanges(HVT hvt) {
    LONG rowFirst = -1, colFirst = SCREEN_COLS, colEnd = 0;
    for (LONG row = 0; row <= SCREEN_ROWS; row++) {
        BOOL fDirty = row < SCREEN_ROWS && acolDirtyFirst[row] < acolDirtyEnd[row];
        if (fDirty) {
            ANSICELL ac[SCREEN_COLS];
            VTCELL avc[SCREEN_COLS];
            LONG c0 = acolDirtyFirst[row], c1 = acolDirtyEnd[row];
            // A wide character's halves change together.
            if (c0 > 0) c0--;
            if (c1 < SCREEN_COLS) c1++;
            if (!VtQueryCells(hvt, row, c0, c1, avc)) memset(avc, 0, sizeof avc);
            for (LONG c = c0; c < c1; c++) {
                const VTCELL &vc = avc[c - c0];
                ac[c].ulChar = vc.aulChars[0];
                ac[c].rgbFore = vc.rgbFore;
                ac[c].rgbBack = vc.rgbBack;
                ac[c].flAttrs = (USHORT)vc.flAttrs;
                ac[c].cxWidth = (USHORT)vc.cxWidth;
                achScreen[row][c] = vc.cxWidth > 0 ? CellByte(vc.aulChars[0]) : ' ';
            }
            {
                std::lock_guard<ModelLock> g(mtxModel);
                memcpy(&aacModel[aiModelRow[row]][c0], &ac[c0],
                       sizeof(ANSICELL) * (size_t)(c1 - c0));
            }
            ClearDirty(row);
            if (rowFirst < 0) rowFirst = row;
            if (c0 < colFirst) colFirst = c0;
            if (c1 > colEnd) colEnd = c1;
        } else if (rowFirst >= 0) {
            PostMsgRetry(hwndClient, UM_UPDATERUN, MPFROM2SHORT(colFirst, colEnd - 1),
                         MPFROM2SHORT(rowFirst, row - 1));
            rowFirst = -1;
            colFirst = SCREEN_COLS;
            colEnd = 0;
        }
    }
}

// While the line holds more bytes, the changes of a block are told with
// those of the blocks after it, up to this many: a flood then copies and
// repaints each row once per stretch instead of once per block, and costs
// the window a wakeup per stretch (the drain's bound was the hand-off). A
// row that scrolls away meanwhile is never copied at all.
#define BLOCKS_TOLD_TOGETHER 64
static LONG cBlocksUntold;

static BOOL LineHoldsMore(void) {
    ULONG cbHeld = 0;
    return !fLoopback &&
           PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_GETHELDBYTES, NULL, 0, &cbHeld, sizeof cbHeld) ==
               NO_ERROR &&
           cbHeld > 0;
}

static void StartAfresh(HVT hvt) {
    for (LONG row = 0; row < SCREEN_ROWS; row++) ClearDirty(row);
    cBlocksUntold = 0;
    cPushed = 0;
    fAltScreen = FALSE;
    fCursorHidden = FALSE;
    VtReset(hvt);
    // The reset told every cell as changed; they are blank already.
    for (LONG row = 0; row < SCREEN_ROWS; row++) ClearDirty(row);
    fCursorMoved = FALSE;
    rowCursor = colCursor = 0;
}

BOOL AnsiReceived(const BYTE *pb, ULONG cb) {
    if (!AnsiModeOn()) {
        if (fGridResetPending.exchange(0, std::memory_order_acq_rel)) {
            // Whatever the other mode left in the grid goes before this block.
            ResetInterpreter();
            ClearScreen();
            PostMsgRetry(hwndClient, UM_UPDATERUN, MPFROM2SHORT(0, SCREEN_COLS - 1),
                         MPFROM2SHORT(0, SCREEN_ROWS - 1));
        }
        return FALSE;
    }
    HVT hvt = hvtAnsi.load(std::memory_order_acquire);
    if (hvt == NULLHANDLE) return FALSE;
    if (fResetPending.exchange(0, std::memory_order_acq_rel)) StartAfresh(hvt);
    VtWrite(hvt, pb, cb);
    cPushed = 0;
    if (++cBlocksUntold < BLOCKS_TOLD_TOGETHER && LineHoldsMore()) return TRUE;
    cBlocksUntold = 0;
    TellChanges(hvt);
    if (fCursorMoved) {
        fCursorMoved = FALSE;
        fCaretHidden.store(fCursorHidden, std::memory_order_relaxed);
        xCursor = colCursor < 0 ? 0 : colCursor >= SCREEN_COLS ? SCREEN_COLS - 1 : colCursor;
        yCursor = rowCursor < 0 ? 0 : rowCursor >= SCREEN_ROWS ? SCREEN_ROWS - 1 : rowCursor;
        PostMsgRetry(hwndClient, UM_SETCURSOR, MPVOID, MPVOID);
    }
    if (fTitleChanged) {
        fTitleChanged = FALSE;
        PostMsgRetry(hwndClient, UM_ANSINOTE, MPFROMLONG(ANSI_NOTE_TITLE), MPVOID);
    }
    if (fBell) {
        fBell = FALSE;
        PostMsgRetry(hwndClient, UM_ANSINOTE, MPFROMLONG(ANSI_NOTE_BELL), MPVOID);
    }
    return TRUE;
}

// ---- The window thread ----

HVT AnsiTerminal(void) { return hvtAnsi.load(std::memory_order_acquire); }

void SetAnsiMode(BOOL fOn) {
    if (fOn && hvtAnsi.load(std::memory_order_acquire) == NULLHANDLE) {
        HVT hvt = VtCreate(SCREEN_ROWS, SCREEN_COLS, &vtcb, NULL);
        if (hvt == NULLHANDLE) return;  // no memory: the mode stays off
        hvtAnsi.store(hvt, std::memory_order_release);
    }
    BlankModel();
    fCaretHidden.store(0, std::memory_order_relaxed);
    ClearScreen();
    if (fOn) {
        fResetPending.store(1, std::memory_order_release);
        fGridResetPending.store(0, std::memory_order_release);
    } else {
        fGridResetPending.store(1, std::memory_order_release);
    }
    fModeOn.store(fOn ? 1 : 0, std::memory_order_release);
    WinSetExtendedKeys(hwndClient, fOn);
    UpdateTitleText();
    if (hwndClient != NULLHANDLE) {
        WinInvalidateRect(hwndClient, NULL, FALSE);
        PlaceCursor(hwndClient);
    }
}

void QueryAnsiRow(LONG row, ANSICELL *acell) {
    if (row < 0 || row >= SCREEN_ROWS) return;
    std::lock_guard<ModelLock> g(mtxModel);
    memcpy(acell, aacModel[aiModelRow[row]], sizeof aacModel[0]);
}

void QueryAnsiTitle(char *pszTitle, ULONG cchMax) {
    if (cchMax == 0) return;
    pszTitle[0] = 0;
    if (!AnsiModeOn()) return;
    std::lock_guard<ModelLock> g(mtxModel);
    strncpy(pszTitle, szTitle, cchMax - 1);
    pszTitle[cchMax - 1] = 0;
}

MRESULT ClientAnsiNote(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    (void)hwnd;
    (void)mp2;
    switch (LONGFROMMP(mp1)) {
    case ANSI_NOTE_TITLE: UpdateTitleText(); break;
    case ANSI_NOTE_BELL: DosBeep(1000, 50); break;
    }
    return 0;
}

// The caret goes while a program hid the cursor (DECTCEM).
static BOOL AnsiCaretHidden(void) {
    return AnsiModeOn() && fCaretHidden.load(std::memory_order_relaxed) != 0;
}
[[maybe_unused]] static const BOOL fAnsiHooked = HookCaretHidden(AnsiCaretHidden);

// Bytes for the screen come here before the grid's interpreter, after the
// watchers and the transfers.
static const LINETAP tapAnsi = {TAP_ANSI, AnsiReceived, NULL};
[[maybe_unused]] static const BOOL fAnsiTapped = TapLine(&tapAnsi);

// Arbitrary bytes from the line, in arbitrary block splits, through the
// receive thread's interpreter. After every block the cursor must name a
// cell of the grid and the pending run must start inside a row (column 80
// is the one-past-the-end that a filled row may leave for an instant).
//
// How the input is cut into blocks: tests/fuzz/blocks.h.
#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define MORVEX_LEAK_CHECK 1
#endif
#endif

#include "platform/pm/calls.h"
#include "core/interpret.h"
#include "morvex.h"
#include "tests/fuzz/blocks.h"

namespace {

HMQ hmqFuzz;

MRESULT SinkProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Every notification must be taken off the queue: a full queue would make
// PostMsgRetry wait for ever. Their values are checked on the way: runs
// name columns 0..80 and rows 0..24, first before last.
void DrainQueue(void) {
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) {
        if (q.msg != UM_UPDATERUN) continue;
        USHORT xFirst = SHORT1FROMMP(q.mp1), xLast = SHORT2FROMMP(q.mp1);
        USHORT yTop = SHORT1FROMMP(q.mp2), yBottom = SHORT2FROMMP(q.mp2);
        if (xFirst > SCREEN_COLS || xLast > SCREEN_COLS || yTop >= SCREEN_ROWS ||
            yBottom >= SCREEN_ROWS || xFirst > xLast || yTop > yBottom) {
            fprintf(stderr, "run out of the grid: columns %u-%u rows %u-%u\n", xFirst, xLast, yTop,
                    yBottom);
            abort();
        }
    }
}

void CheckState(void) {
    LONG x = xCursor, y = yCursor, xRun = QueryRunStart();
    if (x < 0 || x > SCREEN_COLS - 1 || y < 0 || y > SCREEN_ROWS - 1 || xRun < 0 ||
        xRun > SCREEN_COLS) {
        fprintf(stderr, "state out of the grid: cursor (%ld, %ld), run start %ld\n", (long)x,
                (long)y, (long)xRun);
        abort();
    }
}

#ifdef MORVEX_LEAK_CHECK
// The exit-time leak check runs after static destructors, when the message
// core's table of queue records is gone and the records (kept for the whole
// process on purpose) look lost. Checking from an exit handler registered
// now runs it before those destructors, while the table still holds them.
void LeakCheckBeforeDestructors(void) { __lsan_do_leak_check(); }
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The message core sits on Qt; no display is needed for an object window.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    hab = WinInitialize(0);
    hmqFuzz = WinCreateMsgQueue(hab, 0);
    if (!hab || !hmqFuzz || !WinRegisterClass(hab, "FuzzSink", SinkProc, 0, 0)) abort();
    hwndClient = WinCreateWindow(HWND_OBJECT, "FuzzSink", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1,
                                 nullptr, nullptr);
    if (!(HWND)hwndClient) abort();
#ifdef MORVEX_LEAK_CHECK
    atexit(LeakCheckBeforeDestructors);
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pbData, size_t cbData) {
    // Each input starts from a fresh thread state, so a crash replays alone.
    ClearScreen();
    ResetInterpreter();
    DrainQueue();

    ForEachBlock(pbData, cbData, [](const uint8_t *pbBlock, size_t cbBlock) {
        InterpretBlock(pbBlock, (ULONG)cbBlock);
        CheckState();
        DrainQueue();
    });
    return 0;
}

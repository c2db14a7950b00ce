// Arbitrary bytes from the line, in arbitrary block splits, through the
// ANSI terminal's screen as the line tap hands them on. After every block
// the cursor must name a cell of the grid, every notification must name
// cells of it, and the model's cells and the title must be sane.
//
// How the input is cut into blocks: tests/fuzz/blocks.h.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ansi/ansi.h"
#include "core/tap.h"
#include "morvex.h"
#include "platform/pm/calls.h"
#include "tests/support/sink.h"
#include "tests/fuzz/blocks.h"

namespace {

void Fail(const char *pszWhat) {
    fprintf(stderr, "%s\n", pszWhat);
    abort();
}

// Every notification is taken off the queue (a full one would make the
// tap wait for ever), its cells checked on the way.
void DrainQueue(void) {
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) {
        if (q.msg != UM_UPDATERUN) continue;
        // Columns and rows inside the grid, each range in order.
        const USHORT a[4] = {SHORT1FROMMP(q.mp1), SHORT2FROMMP(q.mp1), SHORT1FROMMP(q.mp2),
                             SHORT2FROMMP(q.mp2)};
        if (a[1] >= SCREEN_COLS || a[3] >= SCREEN_ROWS || a[0] > a[1] || a[2] > a[3])
            Fail("a notification names cells outside the grid");
    }
}

void CheckState(void) {
    LONG x = xCursor, y = yCursor;
    if (x < 0 || x >= SCREEN_COLS || y < 0 || y >= SCREEN_ROWS) Fail("cursor outside the grid");
    for (LONG row = 0; row < SCREEN_ROWS; row++) {
        ANSICELL ac[SCREEN_COLS];
        QueryAnsiRow(row, ac);
        for (LONG col = 0; col < SCREEN_COLS; col++) {
            if (ac[col].cxWidth > 2) Fail("a cell wider than two columns");
            if (ac[col].ulChar > 0x10FFFF) Fail("a cell holds no code point");
            if (ac[col].rgbFore > 0xFFFFFF || ac[col].rgbBack > 0xFFFFFF)
                Fail("a colour out of range");
        }
    }
    char szTitle[ANSI_TITLE_MAX * 4 + 8];
    memset(szTitle, 0, sizeof szTitle);
    QueryAnsiTitle(szTitle, sizeof szTitle);
    if (strlen(szTitle) > ANSI_TITLE_MAX * 4) Fail("title too long");
    for (const char *p = szTitle; *p; p++)
        if ((unsigned char)*p < 0x20 || *p == 0x7F) Fail("a control character in the title");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    HMQ hmq;
    if (!OpenSinkWindow("FuzzSink", &hmq)) abort();
    fLoopback = 1;  // no line: the answers asked for go nowhere
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pbData, size_t cbData) {
    // Each input starts from a fresh screen, so a crash replays alone.
    SetAnsiMode(TRUE);
    DrainQueue();
    static FILE *pfLog = getenv("ANSI_FUZZ_LOG") ? fopen(getenv("ANSI_FUZZ_LOG"), "wb") : NULL;
    if (pfLog) {
        uint32_t n = 0xFFFFFFFF;
        fwrite(&n, 4, 1, pfLog);
    }
    ForEachBlock(pbData, cbData, [&](const uint8_t *pbBlock, size_t cbBlock) {
        if (pfLog) {
            uint32_t n = (uint32_t)cbBlock;
            fwrite(&n, 4, 1, pfLog);
            fwrite(pbBlock, 1, cbBlock, pfLog);
            fflush(pfLog);
        }
        if (!TapReceived(pbBlock, (ULONG)cbBlock)) Fail("the mode did not take a block");
        CheckState();
        DrainQueue();
    });
    return 0;
}

// The monitor's ring: the line's traffic as rows of bytes, each with its
// direction and the wall-clock time of its first byte. The receive thread
// and the senders write it, one short lock a block; the window thread and
// the timed log read it by row number (rows are numbered from 0 for ever,
// the ring keeps the last MON_ROWS of them).
#pragma once

#include <cstdint>

#include "morvex.h"

#define MON_ROWS 100000
#define MON_ROW_BYTES 16
#define MON_RECEIVED 0
#define MON_SENT 1
#define MON_SILENCE_DEFAULT 20

typedef struct _MONROW {
    int64_t llTime;   // ms since 1970 (the clock's), of the row's first byte
    BYTE bDirection;  // MON_RECEIVED or MON_SENT
    BYTE cb;
    BYTE ab[MON_ROW_BYTES];
} MONROW;

typedef struct _MONPOS {
    uint64_t iRow;
    ULONG iByte;
} MONPOS;

// Non-zero while someone reads the ring (the window or the timed log): the
// taps add nothing to it otherwise, and cost one test a block.
extern SHARED<ULONG> cMonitorReaders;

// The clock rows are stamped with; NULL gives back the wall clock.
void SetMonitorClock(int64_t (*pfnNow)(void));
int64_t MonitorNow(void);
// A silence this long (ms) ends a row; 0: only a full row or a turn ends it.
void SetMonitorSilence(ULONG ulMs);
ULONG QueryMonitorSilence(void);

// Grows with every change of the rows (bytes added, a clear).
extern SHARED<ULONG> cMonitorChanges;

void MonitorBytes(ULONG ulDirection, const BYTE *pb, ULONG cb);
// The rows kept are [*piFirst, *piEnd).
void QueryMonitorRows(uint64_t *piFirst, uint64_t *piEnd);
// Rows before the returned number take no more bytes, as of llNow.
uint64_t QueryMonitorClosed(int64_t llNow);
// Copies up to cRows rows from iFirst on (rows no longer kept are skipped
// from the front); the number copied, *piCopied the first one's number.
ULONG CopyMonitorRows(uint64_t iFirst, ULONG cRows, MONROW *prow, uint64_t *piCopied);
// The next byte starts a row of its own (after a clear of the view).
void BreakMonitorRow(void);
// Forgets every row (tests, and a fresh start).
void ResetMonitor(void);
// The first occurrence of the bytes at or after *pposFrom within one
// direction's run of rows (a match may span rows, never a turn); TRUE and
// *pposFound set when there is one before row iEnd.
BOOL FindMonitorBytes(const BYTE *pbPattern, ULONG cbPattern, const MONPOS *pposFrom, uint64_t iEnd,
                      MONPOS *pposFound);
// A search text as bytes: pairs of hex digits ("0d 0A", "1b5b") are bytes,
// a text in double quotes or anything else is its characters. The count.
ULONG ParseMonitorPattern(PCSZ pszText, BYTE *pb, ULONG cbMax);

#define MONFMT_GAP 0x0001    // "+s.mmm" since llPrevious after the time
#define MONFMT_DATE 0x0002   // the date before the time
#define MONFMT_NAMES 0x0004  // control bytes by name ("<CR>") among the characters
// The longest row text there is, its zero included.
#define CCH_MONITOR_ROW (11 + 13 + 11 + 3 + MON_ROW_BYTES * 3 + 1 + MON_ROW_BYTES * 5 + 1)
// A row as text: time, [gap,] direction, hex, characters ('.' for what
// does not print). The length written (no more than cch - 1).
ULONG FormatMonitorRow(const MONROW *prow, int64_t llPrevious, ULONG fl, char *psz, ULONG cch);
// The column where a row's hex starts, for the formats above.
ULONG MonitorHexColumn(ULONG fl);

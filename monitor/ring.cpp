// The monitor's ring. Its rows are allocated once, with the program; a
// block of bytes costs one lock and one clock reading, not one a byte.
#include "monitor/ring.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/tap.h"

// Holds the line's traffic in a fixed circular array of rows that go by growing numbers, and turns
// rows into text. The two tap functions at the end pass blocks to MonitorBytes while
// cMonitorReaders is not zero; it cuts them into rows, and a full row, a turn, a silence or
// BreakMonitorRow makes the next byte begin a new one. Readers ask for the range of numbers, copy
// rows out under mtxRing and format the copies after it is released. A row may leave the ring in
// between; copying then starts at the oldest one kept.
SHARED<ULONG> cMonitorReaders;
SHARED<ULONG> cMonitorChanges;

static MONROW arow[MON_ROWS];
static uint64_t iRowEnd;    // rows begun so far
static BOOL fRowOpen;       // the last row may take more bytes
static int64_t llLastByte;  // when the last row's last byte came
static SHARED<ULONG> ulSilence(MON_SILENCE_DEFAULT);
static int64_t (*pfnClock)(void);
// Guards the rows, iRowEnd, fRowOpen and llLastByte; Slot and FirstKept take no lock and count on
// the caller holding it.
static std::mutex mtxRing;

static int64_t WallClock(void) {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SetMonitorClock(int64_t (*pfnNow)(void)) { pfnClock = pfnNow; }
int64_t MonitorNow(void) { return pfnClock != NULL ? pfnClock() : WallClock(); }
void SetMonitorSilence(ULONG ulMs) { ulSilence = ulMs; }
ULONG QueryMonitorSilence(void) { return ulSilence; }

// Row 100000 lands in slot 0 and overwrites row 0, so a number is good for reading only while it
// lies in [FirstKept(), iRowEnd).
static MONROW *Slot(uint64_t iRow) { return &arow[iRow % MON_ROWS]; }

// Goes on with the newest row if it is open, then fills and begins rows until the block is used
// up. A block of 40 bytes after a turn makes rows of 16, 16 and 8 bytes with the same time, and
// the last stays open for the next block.
void MonitorBytes(ULONG ulDirection, const BYTE *pb, ULONG cb) {
    int64_t llNow = MonitorNow();
    ULONG ulQuiet = ulSilence;
    std::lock_guard<std::mutex> lock(mtxRing);
    MONROW *prow = fRowOpen ? Slot(iRowEnd - 1) : NULL;
    // Measured from the last byte, not from the row's start: at the default 20 ms, bytes 19 ms
    // apart share a row and a pause of exactly 20 ms splits them.
    if (prow != NULL && ulQuiet != 0 && llNow - llLastByte >= (int64_t)ulQuiet) prow = NULL;
    if (prow != NULL && prow->bDirection != ulDirection) prow = NULL;
    while (cb > 0) {
        if (prow == NULL || prow->cb == MON_ROW_BYTES) {
            prow = Slot(iRowEnd++);
            prow->llTime = llNow;
            prow->bDirection = (BYTE)ulDirection;
            prow->cb = 0;
        }
        ULONG cbTake = MON_ROW_BYTES - prow->cb;
        if (cbTake > cb) cbTake = cb;
        memcpy(prow->ab + prow->cb, pb, cbTake);
        prow->cb = (BYTE)(prow->cb + cbTake);
        pb += cbTake;
        cb -= cbTake;
    }
    fRowOpen = TRUE;
    llLastByte = llNow;
    cMonitorChanges = cMonitorChanges + 1;  // the lock makes this the one writer
}

static uint64_t FirstKept(void) { return iRowEnd > MON_ROWS ? iRowEnd - MON_ROWS : 0; }

void QueryMonitorRows(uint64_t *piFirst, uint64_t *piEnd) {
    std::lock_guard<std::mutex> lock(mtxRing);
    *piFirst = FirstKept();
    *piEnd = iRowEnd;
}

// Only the newest row can still grow, so the answer is iRowEnd - 1 while that row is open, not
// full and not silent for long enough, and iRowEnd otherwise.
uint64_t QueryMonitorClosed(int64_t llNow) {
    std::lock_guard<std::mutex> lock(mtxRing);
    if (!fRowOpen || iRowEnd == 0) return iRowEnd;
    if (Slot(iRowEnd - 1)->cb == MON_ROW_BYTES) return iRowEnd;
    ULONG ulQuiet = ulSilence;
    // The same comparison as in MonitorBytes; if the two differed, a row could be handed out as
    // closed and still take bytes.
    if (ulQuiet != 0 && llNow - llLastByte >= (int64_t)ulQuiet) return iRowEnd;
    return iRowEnd - 1;
}

ULONG CopyMonitorRows(uint64_t iFirst, ULONG cRows, MONROW *prow, uint64_t *piCopied) {
    std::lock_guard<std::mutex> lock(mtxRing);
    uint64_t iKept = FirstKept();
    // Asked for row 3 when row 5 is the oldest left, the copy starts at 5; a caller goes on from
    // *piCopied plus the count, not from its own number.
    if (iFirst < iKept) iFirst = iKept;
    *piCopied = iFirst;
    ULONG c = 0;
    for (uint64_t i = iFirst; i < iRowEnd && c < cRows; i++) prow[c++] = *Slot(i);
    return c;
}

void BreakMonitorRow(void) {
    std::lock_guard<std::mutex> lock(mtxRing);
    fRowOpen = FALSE;
}

void ResetMonitor(void) {
    std::lock_guard<std::mutex> lock(mtxRing);
    iRowEnd = 0;
    fRowOpen = FALSE;
    cMonitorChanges = cMonitorChanges + 1;
}

BOOL FindMonitorBytes(const BYTE *pbPattern, ULONG cbPattern, const MONPOS *pposFrom, uint64_t iEnd,
                      MONPOS *pposFound) {
    if (cbPattern == 0) return FALSE;
    std::lock_guard<std::mutex> lock(mtxRing);
    if (iEnd > iRowEnd) iEnd = iRowEnd;
    uint64_t iRow = pposFrom->iRow;
    ULONG iByte = pposFrom->iByte;
    if (iRow < FirstKept()) {
        iRow = FirstKept();
        iByte = 0;
    }
    for (; iRow < iEnd; iRow++, iByte = 0) {
        const MONROW *prowStart = Slot(iRow);
        for (; iByte < prowStart->cb; iByte++) {
            // Compare on, row after row, while the direction holds.
            uint64_t jRow = iRow;
            ULONG jByte = iByte;
            const MONROW *prow = prowStart;
            ULONG k = 0;
            while (k < cbPattern) {
                if (jByte == prow->cb) {
                    if (++jRow >= iEnd) break;
                    prow = Slot(jRow);
                    jByte = 0;
                    // Only the direction is compared, so a match runs on over rows that a silence
                    // split: 0D at the end of one received row and 0A at the start of the next are
                    // found as 0D 0A.
                    if (prow->bDirection != prowStart->bDirection || prow->cb == 0) break;
                }
                if (prow->ab[jByte] != pbPattern[k]) break;
                jByte++;
                k++;
            }
            if (k == cbPattern) {
                pposFound->iRow = iRow;
                pposFound->iByte = iByte;
                return TRUE;
            }
        }
    }
    return FALSE;
}

static int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Without quotes, "be" is the byte BE and "abc" is three characters, its last digit having no
// partner; quotes force characters where the text would pass as hex.
ULONG ParseMonitorPattern(PCSZ pszText, BYTE *pb, ULONG cbMax) {
    size_t cch = strlen(pszText);
    if (cch >= 2 && pszText[0] == '"' && pszText[cch - 1] == '"') {
        ULONG cb = 0;
        for (size_t i = 1; i + 1 < cch && cb < cbMax; i++) pb[cb++] = (BYTE)pszText[i];
        return cb;
    }
    // Hex when it is nothing but pairs of digits, apart from blanks.
    ULONG cb = 0;
    BOOL fHex = TRUE;
    for (size_t i = 0; i < cch && fHex;) {
        if (pszText[i] == ' ') {
            i++;
            continue;
        }
        int hi = HexDigit(pszText[i]);
        int lo = i + 1 < cch ? HexDigit(pszText[i + 1]) : -1;
        if (hi < 0 || lo < 0 || cb == cbMax) {
            fHex = FALSE;
            break;
        }
        pb[cb++] = (BYTE)(hi * 16 + lo);
        i += 2;
    }
    if (fHex && cb > 0) return cb;
    cb = 0;
    for (size_t i = 0; i < cch && cb < cbMax; i++) pb[cb++] = (BYTE)pszText[i];
    return cb;
}

// Must agree with FormatMonitorRow: 13 for "HH:MM:SS.mmm ", 3 for "RX ", 11 each for date and gap
// with their blanks. With the gap alone the hex starts at column 27.
ULONG MonitorHexColumn(ULONG fl) {
    return (fl & MONFMT_DATE ? 11 : 0) + 13 + (fl & MONFMT_GAP ? 11 : 0) + 3;
}

static const PCSZ apszControl[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                     "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                     "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                     "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

ULONG FormatMonitorRow(const MONROW *prow, int64_t llPrevious, ULONG fl, char *psz, ULONG cch) {
    static std::mutex mtxTime;  // localtime's result is shared
    char szTime[32];
    {
        time_t t = (time_t)(prow->llTime / 1000);
        // Held until strftime is done, because ptm points into storage that the next localtime
        // call overwrites.
        std::lock_guard<std::mutex> lock(mtxTime);
        const struct tm *ptm = localtime(&t);
        if (ptm == NULL)
            snprintf(szTime, sizeof szTime, "%s",
                     fl & MONFMT_DATE ? "0000-00-00 00:00:00" : "00:00:00");
        else
            strftime(szTime, sizeof szTime, fl & MONFMT_DATE ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S",
                     ptm);
    }
    char szGap[24] = "";
    if (fl & MONFMT_GAP) {
        if (llPrevious < 0)
            snprintf(szGap, sizeof szGap, "%10s ", "");
        else {
            int64_t llGap = prow->llTime - llPrevious;
            if (llGap < 0) llGap = 0;
            if (llGap > 99999999LL) llGap = 99999999LL;  // ten columns at most
            snprintf(szGap, sizeof szGap, "%10s ", "");
            char szValue[16];
            snprintf(szValue, sizeof szValue, "+%lld.%03lld", (long long)(llGap / 1000),
                     (long long)(llGap % 1000));
            // Sets the value flush right in the ten columns: 1234 ms is "+1.234", six characters
            // copied to offset 4, and the blank at offset 10 stays.
            memcpy(szGap + 10 - strlen(szValue), szValue, strlen(szValue));
        }
    }
    char szHex[MON_ROW_BYTES * 3 + 1];
    char szChars[MON_ROW_BYTES * 5 + 1];
    memset(szHex, ' ', sizeof szHex - 1);
    szHex[sizeof szHex - 1] = '\0';
    static const char achDigits[] = "0123456789ABCDEF";
    ULONG cb = prow->cb > MON_ROW_BYTES ? MON_ROW_BYTES : prow->cb;
    for (ULONG i = 0; i < cb; i++) {
        BYTE b = prow->ab[i];
        szHex[i * 3] = achDigits[b >> 4];
        szHex[i * 3 + 1] = achDigits[b & 15];
    }
    ULONG cchChars = 0;
    for (ULONG i = 0; i < cb; i++) {
        BYTE b = prow->ab[i];
        if ((fl & MONFMT_NAMES) && (b < 0x20 || b == 0x7F)) {
            PCSZ pszName = b == 0x7F ? "DEL" : apszControl[b];
            cchChars +=
                (ULONG)snprintf(szChars + cchChars, sizeof szChars - cchChars, "<%s>", pszName);
        } else {
            szChars[cchChars++] = b >= 0x20 && b < 0x7F ? (char)b : '.';
        }
    }
    szChars[cchChars] = '\0';
    int cchOut =
        snprintf(psz, cch, "%s.%03lld %s%s %s %s", szTime, (long long)(prow->llTime % 1000), szGap,
                 prow->bDirection == MON_SENT ? "TX" : "RX", szHex, szChars);
    if (cchOut < 0) return 0;
    return (ULONG)cchOut < cch ? (ULONG)cchOut : cch - 1;
}

// Both directions, as they were on the line; a watcher never takes them.
static BOOL MonitorReceived(const BYTE *pb, ULONG cb) {
    if (cMonitorReaders) MonitorBytes(MON_RECEIVED, pb, cb);
    return FALSE;
}
static void MonitorSent(const BYTE *pb, ULONG cb) {
    if (cMonitorReaders) MonitorBytes(MON_SENT, pb, cb);
}
static const LINETAP tapMonitor = {TAP_MONITOR, MonitorReceived, MonitorSent};
// The initialiser calls TapLine while the program's statics are set up, so no start call is needed
// here.
static const BOOL fTapped = TapLine(&tapMonitor);

// The timestamped log: the monitor's rows as text lines in a file of the
// user's choice, beside the raw log, which it leaves as it is. The clock
// thread writes the rows as they close; the layer puts them on disk within
// a tenth of a second, and a write that failed is told by the window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "monitor/monitor.h"
#include "monitor/ring.h"

SHARED<ULONG> fTimedLogFailed;
SHARED<HWND> hwndMonitorClient;

static std::mutex mtxTimedLog;  // the file and the next row, between the threads
static HFILE hfTimedLog = 0;
static BOOL fTimedLogOpen;
static uint64_t iNextRow;
static int64_t llPreviousRow = -1;
static char szLastTimedLog[CCHMAXPATH] = "TIMED.LOG";

#define TIMED_LOG_FLAGS (MONFMT_DATE | MONFMT_GAP)
#define ROWS_A_WRITE 64

static BOOL WriteRowsLocked(uint64_t iEnd) {
    MONROW arow[ROWS_A_WRITE];
    char szLine[CCH_MONITOR_ROW + 1];
    char achOut[ROWS_A_WRITE * sizeof szLine];
    BOOL fOk = TRUE;
    while (iNextRow < iEnd) {
        uint64_t iCopied = 0;
        ULONG cWant = iEnd - iNextRow > ROWS_A_WRITE ? ROWS_A_WRITE : (ULONG)(iEnd - iNextRow);
        ULONG c = CopyMonitorRows(iNextRow, cWant, arow, &iCopied);
        if (c == 0) break;
        ULONG cch = 0;
        for (ULONG i = 0; i < c; i++) {
            ULONG cchLine = FormatMonitorRow(&arow[i], llPreviousRow, TIMED_LOG_FLAGS, szLine,
                                             sizeof szLine - 1);
            szLine[cchLine++] = '\n';
            memcpy(achOut + cch, szLine, cchLine);
            cch += cchLine;
            llPreviousRow = arow[i].llTime;
        }
        ULONG cbWritten = 0;
        if (DosWrite(hfTimedLog, achOut, cch, &cbWritten) != NO_ERROR || cbWritten != cch)
            fOk = FALSE;
        iNextRow = iCopied + c;
    }
    // A write of nothing reports a failure of the lazy writes before it.
    ULONG cbNone = 0;
    if (DosWrite(hfTimedLog, NULL, 0, &cbNone) != NO_ERROR) fOk = FALSE;
    if (!fOk) fTimedLogFailed = 1;
    return fOk;
}

BOOL WriteTimedRows(BOOL fAll) {
    std::lock_guard<std::mutex> lock(mtxTimedLog);
    if (!fTimedLogOpen) return TRUE;
    uint64_t iFirst, iEnd;
    QueryMonitorRows(&iFirst, &iEnd);
    return WriteRowsLocked(fAll ? iEnd : QueryMonitorClosed(MonitorNow()));
}

BOOL TimedLogOpen(void) { return fTimedLogOpen; }

ULONG OpenTimedLog(PCSZ pszName) {
    HFILE hf = 0;
    if (OpenLogHandle(pszName, &hf) != NO_ERROR) return 0;
    ULONG ulPos = 0;
    DosSetFilePtr(hf, 0, FILE_END, &ulPos);
    {
        std::lock_guard<std::mutex> lock(mtxTimedLog);
        hfTimedLog = hf;
        fTimedLogOpen = TRUE;
        fTimedLogFailed = 0;
        // From what comes next: the rows before were not chosen for this file.
        BreakMonitorRow();
        uint64_t iFirst;
        QueryMonitorRows(&iFirst, &iNextRow);
        llPreviousRow = -1;
    }
    cMonitorReaders = cMonitorReaders + 1;
    StartMonitorClock();
    return 1;
}

void CloseTimedLog(void) {
    std::lock_guard<std::mutex> lock(mtxTimedLog);
    if (!fTimedLogOpen) return;
    uint64_t iFirst, iEnd;
    QueryMonitorRows(&iFirst, &iEnd);
    WriteRowsLocked(iEnd);
    if (DosClose(hfTimedLog) != NO_ERROR) fTimedLogFailed = 1;
    hfTimedLog = 0;
    fTimedLogOpen = FALSE;
    cMonitorReaders = cMonitorReaders - 1;
}

void ChooseTimedLog(HWND hwnd) {
    if (fTimedLogOpen) {
        CloseTimedLog();
        return;
    }
    FILEDLG fdl;
    memset(&fdl, 0, sizeof fdl);
    fdl.cbSize = sizeof(FILEDLG);
    fdl.fl = FDS_CENTER | FDS_SAVEAS_DIALOG;
    fdl.pszTitle = (PSZ) "Timestamped log file name";
    snprintf(fdl.szFullFile, sizeof fdl.szFullFile, "%s", szLastTimedLog);
    if (WinFileDlg(HWND_DESKTOP, hwnd, &fdl) == NULLHANDLE || fdl.lReturn != DID_OK) return;
    fdl.szFullFile[CCHMAXPATH - 1] = '\0';
    if (fdl.szFullFile[0] == '\0' || strpbrk(fdl.szFullFile, "*?") != NULL) return;
    snprintf(szLastTimedLog, sizeof szLastTimedLog, "%s", fdl.szFullFile);
    MonitorClient();  // where a failed write is told from
    if (!OpenTimedLog(fdl.szFullFile))
        WinMessageBox(HWND_DESKTOP, hwnd, "The timestamped log file could not be opened.",
                      "Timestamped log", 0, MB_OK | MB_WARNING | MB_MOVEABLE);
}

USHORT TimedLogState(void) { return fTimedLogOpen ? MIA_CHECKED : 0; }

// ---- The clock thread: writes closed rows, tells the window ----
#define MS_TICK 50
static LONG tidClock = -1;
static SHARED<ULONG> fStopClock;

static void MonitorClock(ULONG) {
    ULONG cSeen = 0;
    while (!fStopClock) {
        DosSleep(MS_TICK);
        if (cMonitorReaders == 0) continue;
        WriteTimedRows(FALSE);
        ULONG cNow = cMonitorChanges;
        HWND hwnd = hwndMonitorClient;
        // At most one post a tick: the window paints what is new by then.
        if (hwnd != 0 && (cNow != cSeen || fTimedLogFailed)) {
            if (WinPostMsg(hwnd, UM_MONITORTICK, MPVOID, MPVOID)) cSeen = cNow;
        }
    }
    DosExit(EXIT_THREAD, 0);
}

// However the program ends, the thread stops before the layer goes, and
// the log gets its last rows, the open one too.
static void StopMonitorClock(void) {
    if (tidClock >= 0) {
        TID tid = (TID)tidClock;
        fStopClock = 1;
        DosWaitThread(&tid, DCWW_WAIT);
        tidClock = -1;
    }
    CloseTimedLog();
}

void StartMonitorClock(void) {
    if (tidClock >= 0) return;
    TID tid = 0;
    if (DosCreateThread(&tid, MonitorClock, 0, CREATE_READY | STACK_COMMITTED, 65536) == NO_ERROR)
        tidClock = (LONG)tid;
    if (tidClock >= 0) atexit(StopMonitorClock);
}

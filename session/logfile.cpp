// The session log: every received block appended raw to a file the user
// chose. One lock is shared by the receive thread's test-and-write and the
// window thread's close-and-clear, so a close never overlaps a write.
// Neither thread waits for the disk: the layer writes the file lazily, and
// a file that cannot be opened at once (a FIFO nobody reads) fails to open.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "morvex.h"

static LOGSTREAM lsLog;
LOGSTREAM *pLogFile;
std::mutex mtxLogFile;
char szLogFile[256] = "SESSION.LOG";
ULONG fLogging;
char szLastLogName[256] = "SESSION.LOG";
SHARED<ULONG> fLogWriteFailed;

#define CCH_NAME_MAX 255

static BOOL IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

// The parts of a chosen path and what they say about it.
typedef struct _LOGPATH {
    char szDrive[3];
    char szDir[CCHMAXPATH];
    char szBase[CCHMAXPATH];
    char szExt[CCHMAXPATH];
    BOOL fWildcard;
} LOGPATH;

static void SplitLogPath(const char *pszPath, LOGPATH *plp) {
    memset(plp, 0, sizeof(*plp));
    const char *p = pszPath;
    if (p[0] && p[1] == ':') {
        plp->szDrive[0] = p[0];
        plp->szDrive[1] = ':';
        p += 2;
    }
    const char *pszLast = p;
    for (const char *q = p; *q; ++q)
        if (IsSeparator(*q)) pszLast = q + 1;
    if (strcmp(pszLast, ".") == 0 || strcmp(pszLast, "..") == 0) pszLast += strlen(pszLast);
    memcpy(plp->szDir, p, (size_t)(pszLast - p));
    plp->szDir[pszLast - p] = 0;
    plp->fWildcard = strpbrk(pszLast, "*?") != NULL;
    const char *pszDot = strrchr(pszLast, '.');
    if (pszDot) {
        memcpy(plp->szBase, pszLast, (size_t)(pszDot - pszLast));
        plp->szBase[pszDot - pszLast] = 0;
        strcpy(plp->szExt, pszDot);
    } else {
        strcpy(plp->szBase, pszLast);
    }
}

ULONG OpenLogFile(HWND hwndOwner) {
    FILEDLG fdl;
    for (;;) {
        memset(&fdl, 0, sizeof(fdl));
        fdl.cbSize = sizeof(FILEDLG);
        fdl.fl = FDS_CENTER | FDS_SAVEAS_DIALOG;
        fdl.pszTitle = (PSZ) "Logfile name";
        strcpy(fdl.szFullFile, szLastLogName);
        if (WinFileDlg(HWND_DESKTOP, hwndOwner, &fdl) == NULLHANDLE || fdl.lReturn != DID_OK)
            return 0;
        fdl.szFullFile[CCHMAXPATH - 1] = 0;

        LOGPATH lp;
        SplitLogPath(fdl.szFullFile, &lp);
        if (lp.fWildcard) continue;
        // The names hold 255 characters; a longer choice is asked for again
        // rather than cut into a different file name.
        if (strlen(fdl.szFullFile) > CCH_NAME_MAX) continue;
        // The next dialog starts from the name as the user wrote it, not
        // upper-cased: on a case-sensitive file system that is another file.
        strcpy(szLastLogName, fdl.szFullFile);
        if (!lp.szBase[0] || !lp.szExt[0]) continue;

        strcpy(szLogFile, fdl.szFullFile);
        return OpenLogStream(szLogFile);
    }
}

APIRET OpenLogHandle(PCSZ pszName, HFILE *phf) {
    ULONG ulAction = 0;
    return DosOpen(pszName, phf, &ulAction, 0, FILE_NORMAL,
                   OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_FLAGS_NOINHERIT | OPEN_SHARE_DENYNONE | OPEN_ACCESS_WRITEONLY, NULL);
}

ULONG OpenLogStream(PCSZ pszName) {
    HFILE hf = 0;
    if (OpenLogHandle(pszName, &hf) != NO_ERROR) return 0;
    // Held from before the move to the end: a block that arrives once the
    // file is open waits for it and is logged, rather than slip past.
    std::lock_guard<std::mutex> lock(mtxLogFile);
    // Appended to; a pipe or a device has no end to go to and takes the
    // bytes as they come.
    ULONG ulPos = 0;
    DosSetFilePtr(hf, 0, FILE_END, &ulPos);
    lsLog.hf = hf;
    pLogFile = &lsLog;
    return 1;
}

void CloseLogFile(void) {
    std::lock_guard<std::mutex> lock(mtxLogFile);
    if (pLogFile) {
        // The close writes what still waits; a failure there loses bytes
        // just as a failed write does.
        if (DosClose(pLogFile->hf) != NO_ERROR) fLogWriteFailed = 1;
        pLogFile = NULL;
    }
}

ULONG CheckLogFile(void) {
    std::lock_guard<std::mutex> lock(mtxLogFile);
    if (!pLogFile) return 0;
    // A write of nothing reports a failure of the writes before it.
    ULONG cbWritten = 0;
    if (DosWrite(pLogFile->hf, NULL, 0, &cbWritten) == NO_ERROR) return 0;
    ULONG fNew = fLogWriteFailed ? 0 : 1;
    fLogWriteFailed = 1;
    return fNew;
}

void LogReceivedBlock(const BYTE *pbBlock, ULONG cb) {
    std::lock_guard<std::mutex> lock(mtxLogFile);
    if (!pLogFile) return;
    ULONG cbWritten = 0;
    if (DosWrite(pLogFile->hf, pbBlock, cb, &cbWritten) != NO_ERROR || cbWritten != cb) {
        // Remember the loss for the window; the next block is tried again.
        fLogWriteFailed = 1;
    }
}

// The title bar: made here, and only here, from the state it shows (the
// log, a failed log write, a lost line); whoever changes that state asks
// for it to be made again.
#include <cstdio>
#include <cstring>

#include "ansi/ansi.h"
#include "morvex.h"
#include "serial/line.h"
#include "transfer/transfer.h"

static const char szWriteFailed[] = " (log write failed)";
static const char szLineLost[] = " (line lost)";

void UpdateTitleText(void) {
    // Formatted in full first; a title longer than the 255 characters of the
    // title buffer keeps its first 255 (the end of the log file name goes).
    // A lost log write is told by a suffix that is never cut away.
    char szFull[sizeof szLogFile + 64];
    if (fLogging)
        snprintf(szFull, sizeof szFull, "%s logging to %s", pszAppName,
                 pLogFile != NULL ? szLogFile : "nothing");
    else
        snprintf(szFull, sizeof szFull, "%s", pszAppName);
    // A title that a program on the line set comes after the name, never
    // in its place.
    char szProgram[ANSI_TITLE_MAX * 4 + 1];
    QueryAnsiTitle(szProgram, sizeof szProgram);
    if (szProgram[0] != 0) {
        size_t cch = strlen(szFull);
        snprintf(szFull + cch, sizeof szFull - cch, " - %s", szProgram);
    }
    // A transfer that runs is told after the name, before the suffixes.
    char szTransfer[128];
    QueryTransferTitle(szTransfer, sizeof szTransfer);
    strncat(szFull, szTransfer, sizeof szFull - strlen(szFull) - 1);
    char szTitle[256];
    int cchKeep = (int)(sizeof szTitle - 1);
    if (fLogWriteFailed) cchKeep -= (int)strlen(szWriteFailed);
    if (fLineLost) cchKeep -= (int)strlen(szLineLost);
    snprintf(szTitle, sizeof szTitle, "%.*s%s%s", cchKeep, szFull,
             fLogWriteFailed ? szWriteFailed : "", fLineLost ? szLineLost : "");
    WinSetWindowText(hwndTitleBar, szTitle);
}

// A log write that failed on the receive thread (a full disk) must not pass
// silently: the window thread tells it once, in the title and in a box.
static ULONG fLogFailureTold;

void TellLogFailure(void) {
    if (!fLogWriteFailed) {
        fLogFailureTold = 0;  // a new log starts with a clean slate
        return;
    }
    if (fLogFailureTold) return;
    fLogFailureTold = 1;
    UpdateTitleText();
    WinMessageBox(HWND_DESKTOP, hwndFrame ? hwndFrame : HWND_DESKTOP,
                  "Writing the session log failed (is the disk full?). "
                  "Received data is missing from the log file.",
                  "Session log", 0, MB_OK | MB_WARNING | MB_MOVEABLE);
}

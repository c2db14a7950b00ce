// Private to the transfers: the state one transfer keeps, shared by the
// relay (threads and the line tap), the progress window and the commands.
#pragma once

#include <string>

#include "morvex.h"

// What runs: nothing, a ZMODEM start offered to the user, a program of
// lrzsz relayed, or a raw send of Morvex's own.
#define XS_IDLE 0
#define XS_OFFER 1
#define XS_RELAY 2
#define XS_RAW 3
extern SHARED<ULONG> ulXferState;

// Messages to the transfers' window.
#define UM_XFEROFFER (WM_USER + 0x260)     // the far end started a ZMODEM send
#define UM_XFERPROGRESS (WM_USER + 0x261)  // new figures to show
#define UM_XFERDONE (WM_USER + 0x262)      // the transfer ended

// The figures the progress window shows; written by the transfer's
// threads, read by the window thread.
typedef struct _XFERFIGURES {
    SHARED<ULONG> cbDone;
    SHARED<ULONG> cbTotal;  // 0: not known
    SHARED<ULONG> cRetries;
    SHARED<ULONG> cbLine;   // bytes that went over the line, both ways
    SHARED<ULONG> fPosted;  // a UM_XFERPROGRESS waits to be handled
} XFERFIGURES;
extern XFERFIGURES xfig;

// The transfer's texts (the file's name, the protocol's last word), under
// their lock.
void SetXferName(const std::string &name);
std::string XferName(void);
void SetXferNote(const std::string &note);
std::string XferNote(void);

// How a transfer ended, for its window.
#define XR_DONE 0
#define XR_FAILED 1
#define XR_CANCELLED 2
#define XR_LINELOST 3

// Starts lrzsz's program with its arguments (in pszDir; NULL: here) and
// relays it; FALSE when it cannot start. The bytes kept since a ZMODEM
// start was offered are the first it gets.
BOOL StartRelay(PCSZ const *apszArgs, PCSZ pszDir, BOOL fSending);
// Starts a raw send of the file, paced by ulDelayMs after each byte (fPerByte)
// or each line end.
BOOL StartRawSend(PCSZ pszFile, ULONG ulDelayMs, BOOL fPerByte);
// Stops the transfer at once: the program ends, the far end gets the cancel.
void CancelXfer(void);
// The window thread, once UM_XFERDONE came: the threads are waited for and
// the handles closed; gives how it ended and the program's last word.
ULONG FinishXfer(std::string *pNote);
// The ZMODEM start that was offered is refused: the bytes kept since are
// dropped, the far end gets the cancel, and the watch starts again.
void RefuseOffer(void);

// Progress lines of lrzsz (its standard error): updates the figures; TRUE
// when it was news for the window.
BOOL ParseProgressLine(const char *pszLine, BOOL fSending);

// The window of the transfers (hidden while none runs).
extern SHARED<HWND> hwndXfer;
void ShowProgressWindow(PCSZ pszWhat);

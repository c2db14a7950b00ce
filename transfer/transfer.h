// File transfers over the line: raw sends of Morvex's own, and X/Y/ZMODEM
// by lrzsz's programs, whose bytes Morvex relays between them and the line.
// One transfer at a time; the window thread starts and ends it.
#pragma once

#include "morvex.h"

// Sets up the transfers' window and line tap (the window thread, once the
// client window exists).
void InitTransfers(void);

// The context menu's "Send File..." and "Receive Files..." (window thread).
void SendFileCommand(HWND hwndOwner);
void ReceiveFilesCommand(HWND hwndOwner);
// Whether lrzsz's programs are there (the menu items say so when not).
BOOL TransferProgramsThere(void);

// Whether a transfer runs now (any thread).
BOOL TransferRunning(void);
// The main window is closing: TRUE when it may. A transfer that runs is
// asked about first (fAsk) or cancelled at once (a signal asked for the end).
BOOL TransferMayClose(HWND hwndOwner, BOOL fAsk);

// What the title shows while a transfer runs ("" when none): " (sending
// name 45%)".
void QueryTransferTitle(char *psz, ULONG cb);

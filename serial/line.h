// The line as the program holds it: open, or lost until it is reopened.
// It has one owner, the window thread: only that thread replaces hfPort or
// changes the state, under one lock that every write to the line also
// holds. The receive thread reads the line and watches it, and asks the
// window for each change; so it never reads a handle that is being closed,
// and keys never go to a number reused meanwhile.
#pragma once

#include "morvex.h"

// Set while the line is gone: the title says so, typed bytes are dropped.
extern SHARED<ULONG> fLineLost;
// Where no line is open; no call takes it for a device.
#define HFILE_NONE ((HFILE)0xFFFFFFFF)

// Whether the line is lost now, as the owner last made it (any thread).
BOOL LineLostNow(void);
// The window thread: closes the line that went away. FALSE when it was
// lost already.
BOOL DropLine(void);
// The window thread: hf is the line again, with what it had (the control
// block, the bit rate and the line control chosen last).
void TakeLine(HFILE hf);
// Bytes to the line (any thread); ERROR_WRITE_FAULT, nothing written, while
// it is lost. A line that is slow to take them may take only *pcbWritten.
APIRET WriteLine(const BYTE *pb, ULONG cb, PULONG pcbWritten);

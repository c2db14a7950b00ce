// The bit-rate and line-control dialogs, and their state for the tests that
// look at it.
#pragma once

#include "platform/platform.h"

#define RATE_ROWS 10
#define PARITY_ROWS 5
#define DATABITS_ROWS 4
#define STOPBITS_ROWS 3

typedef struct _RATEROW {
    USHORT idButton;
    ULONG ulRate;
} RATEROW;

typedef struct _LINEROW {
    USHORT idButton;
    BYTE bValue;
} LINEROW;

extern ULONG ulPendingRate;  // (ULONG)-1: nothing chosen
extern LINECONTROL lcWork;
extern ULONG fLineChanged;
extern const RATEROW arrRate[RATE_ROWS];
extern const LINEROW alrParity[PARITY_ROWS];
extern const LINEROW alrDataBits[DATABITS_ROWS];
extern const LINEROW alrStopBits[STOPBITS_ROWS];

// A rate chosen (the dialog's OK, the line panel's field): set on the line
// and kept for its name, or the refusal told; TRUE when the line took it.
BOOL ChooseBitRate(HWND hwndOwner, ULONG ulRate);
MRESULT BitRateDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT LineControlDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

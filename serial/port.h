// Port control records and the driver call wrapper, for the code (and the
// tests) that need more than morvex.h gives.
#pragma once

#include "morvex.h"

extern DCBINFO dcbPort;
extern DCBINFO dcbSaved;
extern BitRateInfo briRead;
extern LINECONTROL lcRead;
extern ULONG ulOpenAction;

APIRET PortIoctl(HFILE hf, ULONG ulCategory, ULONG ulFunction, PVOID pParms, USHORT cbParms,
                 PVOID pData, USHORT cbData);

// The one rule for a line this program may use, at the start and whenever a
// lost line's name is tried again: OpenPort takes it for this program alone,
// and it must be a serial line. A regular file, a FIFO, /dev/null or
// /dev/zero opens too, but answers no control block query; it is closed
// again at once.
#define LINE_OPENED 0      // *phf is the line
#define LINE_NOT_OPENED 1  // missing, busy, or not to be opened
#define LINE_NOT_SERIAL 2  // opened, but no serial line
ULONG OpenSerialLine(PCSZ pszName, HFILE *phf);

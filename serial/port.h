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

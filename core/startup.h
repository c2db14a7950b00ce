// Start-up helpers of the entry function, apart so that tests can drive them.
#pragma once

#include "morvex.h"

// The forms of the one command-line argument.
#define ARG_USAGE 0   // neither form, or not exactly one argument
#define ARG_HANDLE 1  // a port handle passed on by the starting process
#define ARG_DEVICE 2  // "-P" and a device name of at most 9 characters

// Takes the argument apart: fills hfPort or szPortName and returns the form;
// an address across the network is the third form (serial/netport.h).
// The argument is upper-cased in place, as the device name is used in upper
// case. A name too long for szPortName is refused (ARG_USAGE).
ULONG ParseCommandLine(int argc, char *argv[]);

// Copies the program's own full path into szProgramPath, falling back to a
// pszArgv0 with a directory part when the platform cannot tell it. A path
// longer than 255 characters leaves szProgramPath empty (no profile).
void SetProgramPath(PCSZ pszArgv0);

// The text of the usage box.
extern const char szUsage[];

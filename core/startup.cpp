// Program identity, start-up globals and the fatal error box.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/startup.h"
#include "morvex.h"
#include "serial/netport.h"

const char *pszAppName = "Morvex";

HAB hab = 0;
char szProgramPath[256] = "";
LONG tidReceive = -1;

const char szUsage[] = "Usage: MORVEX -pCOM# | <porthandle>";

ULONG FatalMessage(PCSZ pszText) {
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, pszText, "morvex.exe", 0,
                  MB_OK | MB_ERROR | MB_MOVEABLE);
    // Before the frame exists this goes to the thread's own queue, which a
    // failed start-up drops unread.
    return WinPostMsg(hwndFrame, WM_QUIT, MPVOID, MPVOID);
}

void SetProgramPath(PCSZ pszArgv0) {
    char szPath[256];
    APIRET rc;

    szProgramPath[0] = '\0';
    memset(szPath, 0, sizeof szPath);
    rc = DosQueryModuleName(0, sizeof szPath, szPath);
    if (rc == NO_ERROR && szPath[0] != '\0') {
        strcpy(szProgramPath, szPath);
        return;
    }
    // A path longer than the buffer leaves none: a cut one names another
    // file. Where the system cannot tell, the start name serves if it says
    // where the program lies (a bare name was found along the search path,
    // not in the current directory), taken as a full path.
    if (rc == ERROR_BUFFER_OVERFLOW || pszArgv0 == NULL || strchr(pszArgv0, '/') == NULL) return;
    if (DosQueryPathInfo(pszArgv0, FIL_QUERYFULLNAME, szPath, sizeof szPath) == NO_ERROR)
        strcpy(szProgramPath, szPath);
}

ULONG ParseCommandLine(int argc, char *argv[]) {
    char *pszArg;
    char *psz;

    if (argc != 2 || argv[1] == NULL) return ARG_USAGE;
    pszArg = argv[1];

    if (pszArg[0] >= '0' && pszArg[0] <= '9') {
        unsigned int uHandle = 0;
        sscanf(pszArg, "%u", &uHandle);
        hfPort = (HFILE)uHandle;
        szPortName[0] = '\0';
        return ARG_HANDLE;
    }
    // An address across the network keeps its case: host names may have it.
    if (NetworkAddressKind(pszArg) != NET_NONE)
        return TakeNetworkAddress(pszArg) ? ARG_NETWORK : ARG_USAGE;

    for (psz = pszArg; *psz; psz++) *psz = (char)toupper((unsigned char)*psz);

    psz = strstr(pszArg, "-P");
    if (psz != pszArg || strlen(pszArg) <= 2) return ARG_USAGE;
    // szPortName holds 9 characters: a longer name would not fit.
    if (strlen(pszArg + 2) > sizeof szPortName - 1) return ARG_USAGE;
    strcpy(szPortName, pszArg + 2);
    return ARG_DEVICE;
}

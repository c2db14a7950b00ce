// Program identity, start-up globals and the fatal error box.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/startup.h"
#include "morvex.h"

const char *pszAppName = "Morvex";

HAB hab = 0;
char szProgramPath[256] = "";
LONG tidReceive = -1;

const char szUsage[] = "Usage: MORVEX -pCOM# | <porthandle>";

ULONG FatalMessage(PCSZ pszText)
{
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, pszText, "morvex.exe", 0,
                  MB_OK | MB_ERROR | MB_MOVEABLE);
    // Before the frame exists this goes to the thread's own queue, which a
    // failed start-up drops unread.
    return WinPostMsg(hwndFrame, WM_QUIT, MPVOID, MPVOID);
}

void SetProgramPath(PCSZ pszArgv0)
{
    char szPath[256];

    memset(szPath, 0, sizeof szPath);
    if (DosQueryModuleName(0, sizeof szPath, szPath) != NO_ERROR || szPath[0] == '\0') {
        snprintf(szPath, sizeof szPath, "%s", pszArgv0 ? pszArgv0 : "");
    }
    szPath[sizeof szPath - 1] = '\0';
    strcpy(szProgramPath, szPath);
}

ULONG ParseCommandLine(int argc, char *argv[])
{
    char *pszArg;
    char *psz;

    if (argc != 2 || argv[1] == NULL)
        return ARG_USAGE;
    pszArg = argv[1];

    if (pszArg[0] >= '0' && pszArg[0] <= '9') {
        unsigned int uHandle = 0;
        sscanf(pszArg, "%u", &uHandle);
        hfPort = (HFILE)uHandle;
        szPortName[0] = '\0';
        return ARG_HANDLE;
    }

    for (psz = pszArg; *psz; psz++)
        *psz = (char)toupper((unsigned char)*psz);

    psz = strstr(pszArg, "-P");
    if (psz != pszArg || strlen(pszArg) <= 2)
        return ARG_USAGE;
    // szPortName holds 9 characters: a longer name would not fit.
    if (strlen(pszArg + 2) > sizeof szPortName - 1)
        return ARG_USAGE;
    strcpy(szPortName, pszArg + 2);
    return ARG_DEVICE;
}

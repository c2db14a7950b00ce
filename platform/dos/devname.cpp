// The device a handle is, from what the kernel says the descriptor names.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/dos/device.h"

APIRET DosQueryHandleDevice(HFILE hf, ULONG cbName, PCHAR pch) {
    if (pch == nullptr || cbName == 0) return ERROR_INVALID_PARAMETER;
    const char *pszName;
    char szLink[64];
    char szPath[4096];
    if (dos::device::IsDevice(hf)) {
        pszName = "scripted";
    } else {
        snprintf(szLink, sizeof szLink, "/proc/self/fd/%d", (int)hf);
        ssize_t n = readlink(szLink, szPath, sizeof szPath - 1);
        if (n <= 0) return ERROR_INVALID_HANDLE;
        szPath[n] = '\0';
        pszName = strncmp(szPath, "/dev/", 5) == 0 ? szPath + 5 : szPath;
    }
    if (strlen(pszName) >= cbName) return ERROR_BUFFER_OVERFLOW;
    strcpy(pch, pszName);
    return NO_ERROR;
}

// The device a handle is, from what the kernel says the descriptor names.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/dos/device.h"

APIRET DosQueryHandleDevice(HFILE hf, ULONG cbName, PCHAR pch) {
    if (pch == nullptr || cbName == 0) return ERROR_INVALID_PARAMETER;
    // A device object (a line across the network) is no file.
    if (dos::device::IsDevice(hf)) return ERROR_BAD_COMMAND;
    char szLink[64];
    char szPath[4096];
    snprintf(szLink, sizeof szLink, "/proc/self/fd/%d", (int)hf);
    ssize_t n = readlink(szLink, szPath, sizeof szPath - 1);
    if (n <= 0) return ERROR_INVALID_HANDLE;
    szPath[n] = '\0';
    const char *pszName = strncmp(szPath, "/dev/", 5) == 0 ? szPath + 5 : szPath;
    if (strlen(pszName) >= cbName) return ERROR_BUFFER_OVERFLOW;
    strcpy(pch, pszName);
    return NO_ERROR;
}

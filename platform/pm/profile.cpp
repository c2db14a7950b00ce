// Profiles: a text INI file, written whole and renamed into place.
#include "platform/platform.h"

HINI PrfOpenProfile(HAB hab, PCSZ pszFileName) {
    (void)hab; (void)pszFileName;
    return NULLHANDLE;
}

BOOL PrfCloseProfile(HINI hini) {
    (void)hini;
    return FALSE;
}

ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax) {
    (void)hini; (void)pszApp; (void)pszKey; (void)pszDefault; (void)pBuffer; (void)cchBufferMax;
    return 0;
}

BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData) {
    (void)hini; (void)pszApp; (void)pszKey; (void)pszData;
    return FALSE;
}

BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBufferLength) {
    (void)hini; (void)pszApp; (void)pszKey; (void)pBuffer; (void)pulBufferLength;
    return FALSE;
}

BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void *pData, ULONG cbDataLen) {
    (void)hini; (void)pszApp; (void)pszKey; (void)pData; (void)cbDataLen;
    return FALSE;
}

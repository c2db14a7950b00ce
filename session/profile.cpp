// The settings profile beside the program: window placement, font face, log
// file name and flag, and the ten macros. Read once at start, written only
// when the user confirms Save preferences.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "morvex.h"

char szIniFile[256];

#define CCH_PROFILE_PATH 255   // szIniFile and szProgramPath hold 255 characters
#define CCH_FONT_FACE 31

// Upper-cases the path and gives its last component the extension in place
// of its own. Only the last component's last dot counts: a dot in a directory
// name (/home/u/.local/bin) or a leading dot (a hidden file) is no extension,
// and a name without one gets the extension appended. A result that would not
// fit 255 characters leaves the path empty: no profile is better than one in
// a place that was never meant.
void MakeSiblingFileName(char *pszPath, PCSZ pszExtension) {
    for (char *pch = pszPath; *pch != '\0'; pch++)
        if (*pch >= 'a' && *pch <= 'z')
            *pch = (char)(*pch - 'a' + 'A');
    char *pszName = pszPath;
    for (char *pch = pszPath; *pch != '\0'; pch++)
        if (*pch == '/' || *pch == '\\')
            pszName = pch + 1;
    char *pchDot = strrchr(pszName, '.');
    if (pchDot != NULL && pchDot != pszName)
        *pchDot = '\0';
    if (strlen(pszPath) + strlen(pszExtension) > CCH_PROFILE_PATH) {
        pszPath[0] = '\0';
        return;
    }
    strcat(pszPath, pszExtension);
}

// One decimal number the way "%d" reads it: white space skipped, an optional
// sign, digits. Out-of-range numbers are clamped instead of overflowing.
static BOOL ParseInt(const char **ppsz, LONG *pl) {
    const char *psz = *ppsz;
    while (*psz == ' ' || (*psz >= '\t' && *psz <= '\r'))
        psz++;
    const char *pchDigits = psz;
    if (*pchDigits == '+' || *pchDigits == '-')
        pchDigits++;
    if (*pchDigits < '0' || *pchDigits > '9')
        return FALSE;
    errno = 0;
    char *pszEnd;
    long long ll = strtoll(psz, &pszEnd, 10);
    if (ll > INT32_MAX)
        ll = INT32_MAX;
    if (ll < INT32_MIN)
        ll = INT32_MIN;
    *pl = (LONG)ll;
    *ppsz = pszEnd;
    return TRUE;
}

// "%d %d": both numbers or none.
static BOOL ParsePair(const char *psz, LONG *pl1, LONG *pl2) {
    LONG l1, l2;
    if (!ParseInt(&psz, &l1) || !ParseInt(&psz, &l2))
        return FALSE;
    *pl1 = l1;
    *pl2 = l2;
    return TRUE;
}

static void MacroKey(char *pszKey, size_t cb, int iSlot) {
    snprintf(pszKey, cb, "F%hu", (unsigned short)iSlot);
}

void LoadProfile(void) {
    if (szIniFile[0] == '\0')
        return;
    HINI hini = PrfOpenProfile(hab, szIniFile);
    if (hini == NULLHANDLE)
        return;
    char szBuffer[256];
    LONG l;

    szBuffer[0] = '\0';
    PrfQueryProfileString(hini, pszAppName, "Origin", "", szBuffer, sizeof szBuffer);
    if (!ParsePair(szBuffer, &xOrigin, &yOrigin))
        xOrigin = yOrigin = POS_UNSET;

    szBuffer[0] = '\0';
    PrfQueryProfileString(hini, pszAppName, "Size", "", szBuffer, sizeof szBuffer);
    if (!ParsePair(szBuffer, &cxWindow, &cyWindow))
        cxWindow = cyWindow = POS_UNSET;

    szBuffer[0] = '\0';
    PrfQueryProfileString(hini, pszAppName, "Maximized", "", szBuffer, sizeof szBuffer);
    const char *psz = szBuffer;
    fMaximized = ParseInt(&psz, &l) ? (ULONG)l : 0;

    // A face name longer than the 31 characters of szFontFace is cut.
    szBuffer[0] = '\0';
    PrfQueryProfileString(hini, pszAppName, "Font", "", szBuffer, sizeof szBuffer);
    snprintf(szFontFace, sizeof szFontFace, "%.*s", CCH_FONT_FACE, szBuffer);

    szBuffer[0] = '\0';
    PrfQueryProfileString(hini, pszAppName, "Logfile", "SESSION.LOG", szBuffer, sizeof szBuffer);
    if (szBuffer[0] != '\0')
        snprintf(szLogFile, sizeof szLogFile, "%s", szBuffer);

    // Stored as a flag: Toggle Log flips 0 and 1, so any other "on" value
    // becomes 1 here.
    szBuffer[0] = '\0';
    PrfQueryProfileString(hini, pszAppName, "Logging", "", szBuffer, sizeof szBuffer);
    psz = szBuffer;
    fLogging = (ParseInt(&psz, &l) && l != 0) ? 1 : 0;

    // A full slot is 64 bytes; the value is read with room for its
    // terminator, so a saved full macro loads back whole. Longer values are
    // cut to the slot.
    for (int i = 0; i < MACRO_SLOTS; i++) {
        char szKey[16];
        char szMacro[MACRO_SIZE + 1];
        MacroKey(szKey, sizeof szKey, i);
        szMacro[0] = '\0';
        PrfQueryProfileString(hini, pszAppName, szKey, "", szMacro, sizeof szMacro);
        szMacro[MACRO_SIZE] = '\0';
        ULONG cb = (ULONG)strlen(szMacro);
        memset(aszMacro[i], 0, MACRO_SIZE);
        memcpy(aszMacro[i], szMacro, cb);
        acbMacro[i] = cb;
    }

    PrfCloseProfile(hini);
}

void SaveProfile(void) {
    if (szIniFile[0] == '\0')
        return;
    HINI hini = PrfOpenProfile(hab, szIniFile);
    if (hini == NULLHANDLE)
        return;
    char szBuffer[256];

    snprintf(szBuffer, sizeof szBuffer, "%d %d", (int)xOrigin, (int)yOrigin);
    PrfWriteProfileString(hini, pszAppName, "Origin", szBuffer);
    snprintf(szBuffer, sizeof szBuffer, "%d %d", (int)cxWindow, (int)cyWindow);
    PrfWriteProfileString(hini, pszAppName, "Size", szBuffer);
    snprintf(szBuffer, sizeof szBuffer, "%d", (int)fMaximized);
    PrfWriteProfileString(hini, pszAppName, "Maximized", szBuffer);
    if (szFontFace[0] != '\0')
        PrfWriteProfileString(hini, pszAppName, "Font", szFontFace);
    PrfWriteProfileString(hini, pszAppName, "Logfile", szLogFile);
    snprintf(szBuffer, sizeof szBuffer, "%d", (int)fLogging);
    PrfWriteProfileString(hini, pszAppName, "Logging", szBuffer);
    PrfWriteProfileString(hini, pszAppName, "Version", MORVEX_VERSION);

    // Only defined macros are written; an emptied one keeps its old entry.
    for (int i = 0; i < MACRO_SLOTS; i++) {
        ULONG cb = acbMacro[i] < MACRO_SIZE ? acbMacro[i] : MACRO_SIZE;
        if (cb == 0)
            continue;
        char szKey[16];
        char szMacro[MACRO_SIZE + 1];
        MacroKey(szKey, sizeof szKey, i);
        memcpy(szMacro, aszMacro[i], cb);
        szMacro[cb] = '\0';
        PrfWriteProfileString(hini, pszAppName, szKey, szMacro);
    }

    ULONG ulTime = (ULONG)time(NULL);
    BYTE abMystic[4] = {(BYTE)ulTime, (BYTE)(ulTime >> 8), (BYTE)(ulTime >> 16),
                        (BYTE)(ulTime >> 24)};
    PrfWriteProfileData(hini, pszAppName, "Mystic", abMystic, sizeof abMystic);

    PrfCloseProfile(hini);
}

MRESULT SavePrefsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: {
        // A path too long for the 255 characters loses its end.
        char szFull[sizeof szIniFile + 32];
        char szText[256];
        snprintf(szFull, sizeof szFull, "Save values in %s", szIniFile);
        snprintf(szText, sizeof szText, "%.*s", (int)(sizeof szText - 1), szFull);
        WinSetWindowText(WinWindowFromID(hwnd, IDC_SAVETEXT), szText);
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            SaveProfile();
            WinDismissDlg(hwnd, TRUE);
            return MRFROMLONG(TRUE);
        case DID_CANCEL:
            WinDismissDlg(hwnd, TRUE);
            return MRFROMLONG(TRUE);
        }
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

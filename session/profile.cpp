// The settings profile: window placement, font face, log file name and flag,
// and the ten macros. Read once at start, written only when the user
// confirms Save preferences; a save that fails is told.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "morvex.h"
#include "resources/version.h"
#include "session/profile.h"

char szIniFile[256];

#define CCH_PROFILE_PATH 255  // szIniFile and szProgramPath hold 255 characters
#define CCH_FONT_FACE 31

// Gives the path's last component the extension in place of its own and
// upper-cases that name; the directories keep their case, since on a
// case-sensitive file system an upper-cased copy of them is another place.
// Only the last component's last dot counts: a dot in a directory name
// (/home/u/.local/bin) or a leading dot (a hidden file) is no extension, and
// a name without one gets the extension appended. A result that would not
// fit 255 characters leaves the path empty: no profile is better than one in
// a place that was never meant.
void MakeSiblingFileName(char *pszPath, PCSZ pszExtension) {
    char *pszName = pszPath;
    for (char *pch = pszPath; *pch != '\0'; pch++)
        if (*pch == '/' || *pch == '\\') pszName = pch + 1;
    for (char *pch = pszName; *pch != '\0'; pch++)
        if (*pch >= 'a' && *pch <= 'z') *pch = (char)(*pch - 'a' + 'A');
    char *pchDot = strrchr(pszName, '.');
    if (pchDot != NULL && pchDot != pszName) *pchDot = '\0';
    if (strlen(pszPath) + strlen(pszExtension) > CCH_PROFILE_PATH) {
        pszPath[0] = '\0';
        return;
    }
    strcat(pszPath, pszExtension);
}

// The directory that SaveProfile makes when it is missing: the user's own
// profile directory, or empty for the profile beside the program.
static char szIniDir[256];
// Why there is no profile, when szIniFile is empty.
static PCSZ pszNoProfile = "";

// Takes the name of an existing file of any case (MORVEX.INI finds
// morvex.ini) into pszPath; TRUE when there is one.
static BOOL FindProfileFile(char *pszPath) {
    char szFull[CCHMAXPATH];
    FILESTATUS3 fs;
    if (DosQueryPathInfo(pszPath, FIL_QUERYFULLNAME, szFull, sizeof szFull) == NO_ERROR &&
        strlen(szFull) <= CCH_PROFILE_PATH)
        strcpy(pszPath, szFull);
    return DosQueryPathInfo(pszPath, FIL_STANDARD, &fs, sizeof fs) == NO_ERROR;
}

// Whether the program may keep its profile beside itself although none is
// there yet: the build puts a file of the program's name with the extension
// .portable beside the program it builds (found in any case, like the
// profile), and an install never copies it.
static BOOL PortableMark(void) {
    char szMark[256];
    snprintf(szMark, sizeof szMark, "%s", szProgramPath);
    MakeSiblingFileName(szMark, ".PORTABLE");
    return szMark[0] != '\0' && FindProfileFile(szMark);
}

// The profile bears the program's name. It lies beside the program when it
// is there already (a portable copy) or when the program runs where it was
// built; otherwise, wherever the program is installed and whoever may write
// its directory, it is the user's own, in the configuration directory under
// a directory of the program's name (~/.config/morvex/MORVEX.INI). Loading
// and saving use the one file chosen here.
void MakeProfileName(void) {
    char szBeside[256];
    char szConfig[256];
    char szUser[512];
    szIniFile[0] = '\0';
    szIniDir[0] = '\0';

    snprintf(szBeside, sizeof szBeside, "%s", szProgramPath);
    if (szBeside[0] != '\0') MakeSiblingFileName(szBeside, ".INI");
    if (szBeside[0] == '\0') {
        // Unknown, or too long to name a file beside it: a cut or relative
        // name would be another file.
        pszNoProfile = "the program's own path is unknown or too long for a profile name";
        return;
    }
    if (FindProfileFile(szBeside) || PortableMark()) {
        strcpy(szIniFile, szBeside);
        return;
    }

    // The program's name without its extension names the directory.
    const char *pszName = strrchr(szProgramPath, '/');
    pszName = pszName != NULL ? pszName + 1 : szProgramPath;
    int cchName = (int)strlen(pszName);
    const char *pchDot = strrchr(pszName, '.');
    if (pchDot != NULL && pchDot != pszName) cchName = (int)(pchDot - pszName);
    const char *pszFile = strrchr(szBeside, '/');
    pszFile = pszFile != NULL ? pszFile + 1 : szBeside;
    if (DosQueryUserConfigDir(sizeof szConfig, szConfig) != NO_ERROR) {
        pszNoProfile = "the home directory is not known";
        return;
    }
    snprintf(szUser, sizeof szUser, "%s/%.*s", szConfig, cchName, pszName);
    if (strlen(szUser) + 1 + strlen(pszFile) > CCH_PROFILE_PATH) {
        pszNoProfile = "the configuration directory's path is too long";
        return;
    }
    strcpy(szIniDir, szUser);
    strcat(szUser, "/");
    strcat(szUser, pszFile);
    FindProfileFile(szUser);
    strcpy(szIniFile, szUser);
}

// One decimal number the way "%d" reads it: white space skipped, an optional
// sign, digits. Out-of-range numbers are clamped instead of overflowing.
static BOOL ParseInt(const char **ppsz, LONG *pl) {
    const char *psz = *ppsz;
    while (*psz == ' ' || (*psz >= '\t' && *psz <= '\r')) psz++;
    const char *pchDigits = psz;
    if (*pchDigits == '+' || *pchDigits == '-') pchDigits++;
    if (*pchDigits < '0' || *pchDigits > '9') return FALSE;
    errno = 0;
    char *pszEnd;
    long long ll = strtoll(psz, &pszEnd, 10);
    if (ll > INT32_MAX) ll = INT32_MAX;
    if (ll < INT32_MIN) ll = INT32_MIN;
    *pl = (LONG)ll;
    *ppsz = pszEnd;
    return TRUE;
}

// "%d %d": both numbers or none.
static BOOL ParsePair(const char *psz, LONG *pl1, LONG *pl2) {
    LONG l1, l2;
    if (!ParseInt(&psz, &l1) || !ParseInt(&psz, &l2)) return FALSE;
    *pl1 = l1;
    *pl2 = l2;
    return TRUE;
}

static void MacroKey(char *pszKey, size_t cb, int iSlot) {
    snprintf(pszKey, cb, "F%hu", (unsigned short)iSlot);
}

void LoadProfile(void) {
    if (szIniFile[0] == '\0') return;
    HINI hini = PrfOpenProfile(hab, szIniFile);
    if (hini == NULLHANDLE) return;
    char szBuffer[256];
    LONG l;

    szBuffer[0] = '\0';
    PrfQueryProfileString(hini, pszAppName, "Origin", "", szBuffer, sizeof szBuffer);
    if (!ParsePair(szBuffer, &xOrigin, &yOrigin)) xOrigin = yOrigin = POS_UNSET;

    szBuffer[0] = '\0';
    PrfQueryProfileString(hini, pszAppName, "Size", "", szBuffer, sizeof szBuffer);
    if (!ParsePair(szBuffer, &cxWindow, &cyWindow)) cxWindow = cyWindow = POS_UNSET;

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
    if (szBuffer[0] != '\0') snprintf(szLogFile, sizeof szLogFile, "%s", szBuffer);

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

// The profile's own directory and the configuration directory above it,
// when missing; what cannot be made the open of the profile reports.
static void MakeProfileDir(void) {
    char szParent[256];
    const char *pchSlash = strrchr(szIniDir, '/');
    if (pchSlash != NULL && pchSlash != szIniDir) {
        snprintf(szParent, sizeof szParent, "%.*s", (int)(pchSlash - szIniDir), szIniDir);
        DosCreateDir(szParent, NULL);
    }
    DosCreateDir(szIniDir, NULL);
}

BOOL WriteProfileEntry(PCSZ pszApp, PCSZ pszKey, PCSZ pszValue) {
    if (szIniFile[0] == '\0') return FALSE;
    if (szIniDir[0] != '\0') MakeProfileDir();
    HINI hini = PrfOpenProfile(hab, szIniFile);
    if (hini == NULLHANDLE) return FALSE;
    BOOL fWritten = PrfWriteProfileString(hini, pszApp, pszKey, pszValue);
    return PrfCloseProfile(hini) && fWritten;
}

// Whether the last save found a file too large to be a profile in its place.
static BOOL fRefused = FALSE;

// Returns 0, or the system's error number of what stopped the save.
ULONG SaveProfile(void) {
    fRefused = FALSE;
    if (szIniFile[0] == '\0') return ENOENT;
    if (szIniDir[0] != '\0') MakeProfileDir();
    errno = 0;
    HINI hini = PrfOpenProfile(hab, szIniFile);
    if (hini == NULLHANDLE) {
        ULONG ulError = errno != 0 ? (ULONG)errno : EIO;
        // The open only reads: a file too large there is none this program
        // wrote, and it is not replaced.
        fRefused = ulError == EFBIG;
        return ulError;
    }
    char szBuffer[256];

    snprintf(szBuffer, sizeof szBuffer, "%d %d", (int)xOrigin, (int)yOrigin);
    PrfWriteProfileString(hini, pszAppName, "Origin", szBuffer);
    snprintf(szBuffer, sizeof szBuffer, "%d %d", (int)cxWindow, (int)cyWindow);
    PrfWriteProfileString(hini, pszAppName, "Size", szBuffer);
    snprintf(szBuffer, sizeof szBuffer, "%d", (int)fMaximized);
    PrfWriteProfileString(hini, pszAppName, "Maximized", szBuffer);
    if (szFontFace[0] != '\0') PrfWriteProfileString(hini, pszAppName, "Font", szFontFace);
    PrfWriteProfileString(hini, pszAppName, "Logfile", szLogFile);
    snprintf(szBuffer, sizeof szBuffer, "%d", (int)fLogging);
    PrfWriteProfileString(hini, pszAppName, "Logging", szBuffer);
    PrfWriteProfileString(hini, pszAppName, "Version", MORVEX_VERSION);

    // Only defined macros are written; an emptied one keeps its old entry.
    for (int i = 0; i < MACRO_SLOTS; i++) {
        ULONG cb = acbMacro[i] < MACRO_SIZE ? acbMacro[i] : MACRO_SIZE;
        if (cb == 0) continue;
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

    errno = 0;
    if (!PrfCloseProfile(hini)) return errno != 0 ? (ULONG)errno : EIO;
    return 0;
}

// A save that did not happen is told: the dialog has just named the file.
static void TellSaveFailure(HWND hwndOwner, ULONG ulError) {
    char szText[640];
    if (szIniFile[0] == '\0')
        snprintf(szText, sizeof szText, "Cannot save preferences: %s.", pszNoProfile);
    else if (fRefused)
        snprintf(szText, sizeof szText,
                 "Cannot save preferences in %s: the file is too large to be a profile and was "
                 "not read.",
                 szIniFile);
    else
        snprintf(szText, sizeof szText, "Cannot save preferences in %s: %s.", szIniFile,
                 strerror((int)ulError));
    WinMessageBox(HWND_DESKTOP, hwndOwner, szText, "morvex.exe", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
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
        case DID_OK: {
            ULONG ulError = SaveProfile();
            if (ulError != 0) TellSaveFailure(hwnd, ulError);
            WinDismissDlg(hwnd, TRUE);
            return MRFROMLONG(TRUE);
        }
        case DID_CANCEL: WinDismissDlg(hwnd, TRUE); return MRFROMLONG(TRUE);
        }
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

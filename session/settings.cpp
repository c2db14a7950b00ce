// The additions' profile sections. The profile is opened for each call: the
// calls are few (a choice in a menu, a start), and a value written at once
// survives whatever happens to the program afterwards.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "morvex.h"
#include "session/settings.h"

// Reads and writes text and integer settings in named profile sections. Program-wide calls use one
// fixed section; line calls build theirs from szLineName at the moment of the call, so the name
// must be set before them. Reads go through Query, which opens and closes the profile itself,
// while writes end in WriteProfileEntry. Integers travel as decimal text.
char szLineName[CCH_LINE_NAME];

static PCSZ pszAdditions = "Morvex Additions";

static void LineSection(char *pszApp, size_t cb) {
    snprintf(pszApp, cb, "Morvex Line %s", szLineName);
}

static ULONG Query(PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, char *pszValue, ULONG cbValue) {
    if (cbValue == 0) return 0;
    // The default goes in first, so both early returns below leave a terminated value and report
    // its length as stored, after any cut to cbValue.
    snprintf(pszValue, cbValue, "%s", pszDefault);
    if (szIniFile[0] == '\0') return (ULONG)strlen(pszValue);
    HINI hini = PrfOpenProfile(hab, szIniFile);
    if (hini == NULLHANDLE) return (ULONG)strlen(pszValue);
    ULONG cb = PrfQueryProfileString(hini, pszApp, pszKey, pszDefault, pszValue, cbValue);
    PrfCloseProfile(hini);
    return cb;
}

static LONG QueryInt(PCSZ pszApp, PCSZ pszKey, LONG lDefault) {
    char szValue[32];
    Query(pszApp, pszKey, "", szValue, sizeof szValue);
    char *pchEnd = NULL;
    long l = strtol(szValue, &pchEnd, 10);
    // The whole text must be a number: "12" gives 12, but "12x" stops at the x and gives lDefault,
    // as an empty value does.
    return (szValue[0] == '\0' || pchEnd == NULL || *pchEnd != '\0') ? lDefault : (LONG)l;
}

ULONG QuerySetting(PCSZ pszKey, PCSZ pszDefault, char *pszValue, ULONG cbValue) {
    return Query(pszAdditions, pszKey, pszDefault, pszValue, cbValue);
}
LONG QuerySettingInt(PCSZ pszKey, LONG lDefault) {
    return QueryInt(pszAdditions, pszKey, lDefault);
}
BOOL WriteSetting(PCSZ pszKey, PCSZ pszValue) {
    return WriteProfileEntry(pszAdditions, pszKey, pszValue);
}
BOOL WriteSettingInt(PCSZ pszKey, LONG lValue) {
    char szValue[32];
    snprintf(szValue, sizeof szValue, "%ld", (long)lValue);
    return WriteSetting(pszKey, szValue);
}

ULONG QueryLineSetting(PCSZ pszKey, PCSZ pszDefault, char *pszValue, ULONG cbValue) {
    if (szLineName[0] == '\0') {
        if (cbValue > 0) snprintf(pszValue, cbValue, "%s", pszDefault);
        return cbValue > 0 ? (ULONG)strlen(pszValue) : 0;
    }
    // "Morvex Line " takes 12 characters and a name at most 63, so with the terminator 76 of the
    // 80 bytes are used and no name is cut.
    char szApp[CCH_LINE_NAME + 16];
    LineSection(szApp, sizeof szApp);
    return Query(szApp, pszKey, pszDefault, pszValue, cbValue);
}
LONG QueryLineSettingInt(PCSZ pszKey, LONG lDefault) {
    if (szLineName[0] == '\0') return lDefault;
    char szApp[CCH_LINE_NAME + 16];
    LineSection(szApp, sizeof szApp);
    return QueryInt(szApp, pszKey, lDefault);
}
BOOL WriteLineSetting(PCSZ pszKey, PCSZ pszValue) {
    if (szLineName[0] == '\0') return FALSE;
    char szApp[CCH_LINE_NAME + 16];
    LineSection(szApp, sizeof szApp);
    return WriteProfileEntry(szApp, pszKey, pszValue);
}
BOOL WriteLineSettingInt(PCSZ pszKey, LONG lValue) {
    char szValue[32];
    snprintf(szValue, sizeof szValue, "%ld", (long)lValue);
    return WriteLineSetting(pszKey, szValue);
}

// The settings of the additions to the classic terminal. They live in
// profile sections of their own, so that the classic entries keep their form
// and a profile written before the additions reads the same: one section for
// the program ("Morvex Additions") and one per line ("Morvex Line <name>").
// Each change is written at once. Window thread only.
#pragma once

#include "morvex.h"

// The line's name as its settings and the title know it ("ttyUSB0"); empty
// while it has none, and then the line's own settings are neither read nor
// written.
#define CCH_LINE_NAME 64
extern char szLineName[CCH_LINE_NAME];

// The value's length; pszDefault's when the entry is missing.
ULONG QuerySetting(PCSZ pszKey, PCSZ pszDefault, char *pszValue, ULONG cbValue);
LONG QuerySettingInt(PCSZ pszKey, LONG lDefault);
BOOL WriteSetting(PCSZ pszKey, PCSZ pszValue);
BOOL WriteSettingInt(PCSZ pszKey, LONG lValue);
ULONG QueryLineSetting(PCSZ pszKey, PCSZ pszDefault, char *pszValue, ULONG cbValue);
LONG QueryLineSettingInt(PCSZ pszKey, LONG lDefault);
BOOL WriteLineSetting(PCSZ pszKey, PCSZ pszValue);
BOOL WriteLineSettingInt(PCSZ pszKey, LONG lValue);

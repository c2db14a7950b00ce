// The user's choices for the ANSI terminal: the mode itself (the context
// menu's "ANSI terminal", kept per line), F1..F10 as macros or as keys
// (the menu, kept for all lines) and what Backspace sends (the menu, kept
// for all lines: "AnsiBackspace=BS" in the additions' section, DEL otherwise).
#include <cstring>

#include "ansi/ansi.h"
#include "session/settings.h"

void LoadAnsiChoices(void) {
    char szBackspace[8];
    QuerySetting("AnsiBackspace", "DEL", szBackspace, sizeof szBackspace);
    fAnsiBackspaceBS = strcmp(szBackspace, "BS") == 0 || strcmp(szBackspace, "bs") == 0;
    fAnsiMacroKeys = QuerySettingInt("AnsiMacros", 1) != 0;
    if (QueryLineSettingInt("Ansi", 0) != 0) SetAnsiMode(TRUE);
}

void AnsiModeChosen(HWND hwnd) {
    (void)hwnd;
    BOOL fOn = !AnsiModeOn();
    SetAnsiMode(fOn);
    WriteLineSettingInt("Ansi", fOn ? 1 : 0);
}

USHORT AnsiModeState(void) { return AnsiModeOn() ? MIA_CHECKED : 0; }

void AnsiMacrosChosen(HWND hwnd) {
    (void)hwnd;
    fAnsiMacroKeys = !fAnsiMacroKeys;
    WriteSettingInt("AnsiMacros", fAnsiMacroKeys ? 1 : 0);
}

// Only the mode's keys change with it.
USHORT AnsiMacrosState(void) {
    return (USHORT)((fAnsiMacroKeys ? MIA_CHECKED : 0) | (AnsiModeOn() ? 0 : MIA_DISABLED));
}

void AnsiBackspaceChosen(HWND hwnd) {
    (void)hwnd;
    fAnsiBackspaceBS = !fAnsiBackspaceBS;
    WriteSetting("AnsiBackspace", fAnsiBackspaceBS ? "BS" : "DEL");
}

USHORT AnsiBackspaceState(void) {
    return (USHORT)((fAnsiBackspaceBS ? 0 : MIA_CHECKED) | (AnsiModeOn() ? 0 : MIA_DISABLED));
}

// Menu bar 1000 of the main window: the bar, its submenus and the Function
// Macro submenu of Options, in the order they are shown.
#include "platform/platform.h"
#include "resources/ids.h"

extern const MENUTEMPLATE amenuProgram[];
extern const ULONG cmenuProgram;

#define SEPARATOR(level)                                                                           \
    { level, IDM_SEPARATOR, MIS_SEPARATOR, MIA_DISABLED, "" }

static const MENUITEMTEMPLATE amitMainMenu[] = {
    {0, IDM_FILE, MIS_TEXT | MIS_SUBMENU, 0, "~File"},
    {1, IDM_OPENLOG, MIS_TEXT, 0, "~Open Logfile..."},
    {1, IDM_CLOSELOG, MIS_TEXT, MIA_DISABLED, "Clo~se Logfile"},
    {1, IDM_TOGGLELOG, MIS_TEXT, MIA_DISABLED, "Toggle ~Log\tAlt+L"},
    SEPARATOR(1),
    {1, IDM_CLEARSCREEN, MIS_TEXT, 0, "Cl~ear Screen\tAlt+E"},
    SEPARATOR(1),
    {1, IDM_EXIT, MIS_TEXT, 0, "E~xit\tAlt+X"},

    {0, IDM_CONFIGURE, MIS_TEXT | MIS_SUBMENU, 0, "~Configure"},
    {1, IDM_BITRATE, MIS_TEXT, 0, "~Bitrate...\tAlt+B"},
    {1, IDM_LINECONTROL, MIS_TEXT, 0, "Line ~Control...\tAlt+C"},
    {1, IDM_DTRDROP, MIS_TEXT, 0, "~DTR drop\tAlt+D"},

    {0, IDM_OPTIONS, MIS_TEXT | MIS_SUBMENU, 0, "~Options"},
    {1, IDM_SAVEPREFS, MIS_TEXT, 0, "Save ~Preferences..."},
    SEPARATOR(1),
    {1, IDM_FONT, MIS_TEXT, 0, "Select ~Font..."},
    SEPARATOR(1),
    {1, IDM_TEST, MIS_TEXT, 0, "~Test"},
    SEPARATOR(1),
    {1, IDM_MACROMENU, MIS_TEXT | MIS_SUBMENU, 0, "Function ~Macro"},
    {2, IDM_F1, MIS_TEXT, 0, "F~1"},
    {2, IDM_F2, MIS_TEXT, 0, "F~2"},
    {2, IDM_F3, MIS_TEXT, 0, "F~3"},
    {2, IDM_F4, MIS_TEXT, 0, "F~4"},
    {2, IDM_F5, MIS_TEXT, 0, "F~5"},
    {2, IDM_F6, MIS_TEXT, 0, "F~6"},
    {2, IDM_F7, MIS_TEXT, 0, "F~7"},
    {2, IDM_F8, MIS_TEXT, 0, "F~8"},
    {2, IDM_F9, MIS_TEXT, 0, "F~9"},
    {2, IDM_F10, MIS_TEXT, 0, "F1~0"},

    {0, IDM_HELP, MIS_TEXT | MIS_SUBMENU, 0, "~Help"},
    {1, IDM_GENERALHELP, MIS_TEXT, MIA_DISABLED, "~General help..."},
    SEPARATOR(1),
    {1, IDM_PRODUCTINFO, MIS_TEXT, 0, "Product ~information..."},
};

const MENUTEMPLATE amenuProgram[] = {
    {ID_RESOURCE, sizeof(amitMainMenu) / sizeof(amitMainMenu[0]), amitMainMenu},
};

const ULONG cmenuProgram = sizeof(amenuProgram) / sizeof(amenuProgram[0]);

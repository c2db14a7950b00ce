// Menu bar 1000 of the main window: the bar, its submenus and the Function
// Macro submenu of Options, in the order they are shown; and the client's
// context menu.
#include "platform/platform.h"
#include "resources/ids.h"

extern const MENUTEMPLATE amenuProgram[];
extern const ULONG cmenuProgram;

// The separators share one id, 65535, so a search by id cannot tell one from another. They are
// disabled and carry no text.
#define SEPARATOR(level)                                                                           \
    { level, IDM_SEPARATOR, MIS_SEPARATOR, MIA_DISABLED, "" }

// Level 0 is the bar itself. Items of level 1 belong to the MIS_SUBMENU item of level 0 before
// them: IDM_F1 at level 2 sits in IDM_MACROMENU, which sits in IDM_OPTIONS. The tilde precedes the
// mnemonic letter, which should be unique within one menu; F10 takes the 0 because F1 has the 1.
// What follows the tab is just the text of the shortcut and binds no key.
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

// The client's context menu. Features not there yet stay disabled.
static const MENUITEMTEMPLATE amitContextMenu[] = {
    {0, IDM_CTX_COPY, MIS_TEXT, 0, "~Copy"},
    {0, IDM_CTX_PASTE, MIS_TEXT, 0, "~Paste"},
    SEPARATOR(0),
    {0, IDM_CTX_LINEPANEL, MIS_TEXT, MIA_DISABLED, "~Line panel"},
    {0, IDM_CTX_BREAK, MIS_TEXT, MIA_DISABLED, "Send ~Break"},
    {0, IDM_CTX_DTR, MIS_TEXT, MIA_DISABLED, "~DTR"},
    {0, IDM_CTX_RTS, MIS_TEXT, MIA_DISABLED, "~RTS"},
    {0, IDM_CTX_FLOW, MIS_TEXT | MIS_SUBMENU, MIA_DISABLED, "~Flow control"},
    {1, IDM_CTX_FLOWNONE, MIS_TEXT, 0, "~None"},
    {1, IDM_CTX_FLOWRTSCTS, MIS_TEXT, 0, "~RTS/CTS"},
    {1, IDM_CTX_FLOWXONXOFF, MIS_TEXT, 0, "~XON/XOFF"},
    {0, IDM_CTX_TITLELINE, MIS_TEXT, MIA_DISABLED, "Port i~n Title"},
    SEPARATOR(0),
    {0, IDM_CTX_ANSI, MIS_TEXT, MIA_DISABLED, "~ANSI terminal"},
    {0, IDM_CTX_ANSIMACROS, MIS_TEXT, MIA_DISABLED, "F1-F10 as macr~os"},
    {0, IDM_CTX_ANSIBACKSPACE, MIS_TEXT, MIA_DISABLED, "Bac~kspace sends DEL"},
    {0, IDM_CTX_LINEENDS, MIS_TEXT | MIS_SUBMENU, MIA_DISABLED, "Line ~ends"},
    {1, IDM_CTX_RECVLF, MIS_TEXT, 0, "Receive ~LF as CR LF"},
    {1, IDM_CTX_RECVCR, MIS_TEXT, 0, "Receive ~CR as CR LF"},
    SEPARATOR(1),
    {1, IDM_CTX_ENTERCR, MIS_TEXT, 0, "Enter sends C~R"},
    {1, IDM_CTX_ENTERCRLF, MIS_TEXT, 0, "Enter sends CR L~F"},
    {1, IDM_CTX_ENTERLF, MIS_TEXT, 0, "Enter sends LF ~only"},
    {0, IDM_CTX_ECHO, MIS_TEXT, MIA_DISABLED, "Local ec~ho"},
    SEPARATOR(0),
    {0, IDM_CTX_SENDFILE, MIS_TEXT, MIA_DISABLED, "~Send File..."},
    {0, IDM_CTX_RECVFILES, MIS_TEXT, MIA_DISABLED, "Recei~ve Files..."},
    SEPARATOR(0),
    {0, IDM_CTX_MONITOR, MIS_TEXT, MIA_DISABLED, "~Monitor"},
    {0, IDM_CTX_TIMEDLOG, MIS_TEXT, MIA_DISABLED, "~Timestamped Log..."},
};

// In the context menu, level 0 holds the entries of the popup, not titles on a bar. Its 17
// mnemonics at that level are all different, so a new entry needs a letter still free. The item
// counts are taken here, where the sizes of the arrays are known.
const MENUTEMPLATE amenuProgram[] = {
    {ID_RESOURCE, sizeof(amitMainMenu) / sizeof(amitMainMenu[0]), amitMainMenu},
    {ID_CONTEXTMENU, sizeof(amitContextMenu) / sizeof(amitContextMenu[0]), amitContextMenu},
};

// Other files see an array of unknown size and cannot count it themselves, hence this constant. A
// menu added to the table is counted without further change.
const ULONG cmenuProgram = sizeof(amenuProgram) / sizeof(amenuProgram[0]);

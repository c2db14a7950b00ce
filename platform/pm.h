// Windowing calls: message queues and loop, windows and classes, frames,
// menus, painting, caret, dialogs, message boxes, standard dialogs, fonts
// and text, profiles. Implemented on Qt 6.
#pragma once

#include "platform/base.h"

// ---- Well-known handles and ids ----
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

#define FID_TITLEBAR 0x8003
#define FID_MENU 0x8005
#define FID_CLIENT 0x8008

#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xFFFF

#define QW_PARENT 5

// ---- Messages ----
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_SETFOCUS 0x000F
#define WM_COMMAND 0x0020
#define WM_PAINT 0x0023
#define WM_CLOSE 0x0029
// WM_CLOSE's mp1 when a signal (SIGTERM, SIGINT, SIGHUP) asked for the end.
#define CLOSE_SIGNAL 1
#define WM_QUIT 0x002A
#define WM_CONTROL 0x0030
#define WM_INITDLG 0x003B
#define WM_ERASEBACKGROUND 0x004F
#define WM_CHAR 0x007A
#define WM_USER 0x1000

#define CMDSRC_OTHER 0
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2

#define BM_QUERYCHECKINDEX 0x0121
#define BM_QUERYCHECK 0x0124
#define BM_SETCHECK 0x0125
#define BN_CLICKED 1

#define EM_SETTEXTLIMIT 0x0143
// WC_PROGRESS: mp1 is how much is done, in thousandths.
#define PBM_SETPOS 0x0370

#define MM_SETITEMATTR 0x0192
#define MM_QUERYITEMATTR 0x0193

// ---- WM_CHAR: mp1 bits 0-15 flags, 16-23 repeat, 24-31 scan code;
//      mp2 bits 0-15 character code, 16-31 virtual key ----
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080

#define VK_ESC 0x0F
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_INSERT 0x1A
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F6 0x25
#define VK_F7 0x26
#define VK_F8 0x27
#define VK_F9 0x28
#define VK_F10 0x29
// Only for a window that asked for extended keys (WinSetExtendedKeys):
// the keys below as virtual keys, and characters outside code page 437 as
// KC_CHAR | KC_UNICODE with their UTF-16 code. Other windows get no
// WM_CHAR for them, as ever.
#define KC_UNICODE 0x1000
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_DELETE 0x1B
#define VK_F11 0x2A
#define VK_F12 0x2B
BOOL WinSetExtendedKeys(HWND hwnd, BOOL fOn);

// ---- Styles ----
#define WS_VISIBLE 0x80000000UL
#define WS_DISABLED 0x40000000UL
#define WS_CLIPSIBLINGS 0x10000000UL
#define WS_SAVEBITS 0x04000000UL
#define WS_GROUP 0x00010000UL
#define WS_TABSTOP 0x00020000UL

#define CS_MOVENOTIFY 0x00000001UL

#define FS_DLGBORDER 0x00000080UL

#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_MENU 0x00000004UL
#define FCF_SIZEBORDER 0x00000008UL
#define FCF_MINBUTTON 0x00000010UL
#define FCF_MAXBUTTON 0x00000020UL
#define FCF_TASKLIST 0x00000800UL
#define FCF_ICON 0x00004000UL

// Control kinds of dialog templates (the "window class" of an item).
#define WC_BUTTON 3
#define WC_STATIC 5
#define WC_ENTRYFIELD 6
// A bar that shows how much of something is done (a control of this layer's own).
#define WC_PROGRESS 0x26

#define BS_PUSHBUTTON 0x0000
#define BS_AUTORADIOBUTTON 0x0004
#define BS_DEFAULT 0x0400

#define SS_TEXT 0x0001
#define SS_GROUPBOX 0x0002
#define SS_ICON 0x0003
#define SS_BKGNDFRAME 0x0008

#define DT_LEFT 0x0000
#define DT_TOP 0x0000
#define DT_MNEMONIC 0x2000

#define ES_LEFT 0x0000
#define ES_AUTOSCROLL 0x0004
#define ES_MARGIN 0x0008

// ---- Menus ----
#define MIS_TEXT 0x0001
#define MIS_SEPARATOR 0x0004
#define MIS_SUBMENU 0x0010
#define MIA_CHECKED 0x2000
#define MIA_DISABLED 0x4000
// A popup menu made from a template of module 0: level 0 items are its own,
// level 1 items those of a submenu. Chosen items reach the owner (or a
// frame's client) as WM_COMMAND; MM_SETITEMATTR sets their marks.
HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu);
// Shows the popup menu at (x, y) of hwndParent (program coordinates) and
// returns at once; it has the keyboard (arrows, mnemonics, Escape) while it
// is shown. idItem and fs are reserved (0).
BOOL WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y, LONG idItem,
                  ULONG fs);
// Sent to a client when its context menu is asked for: the right button
// (mp1 the pointer's position, mp2's high word TRUE) or Shift+F10 and the
// Menu key (mp2's high word FALSE). Shift+F10 is then no WM_CHAR.
#define WM_CONTEXTMENU 0x0085

// ---- Message and task records ----
typedef MRESULT (*PFNWP)(HWND, ULONG, MPARAM, MPARAM);

typedef struct _QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
    ULONG reserved;
} QMSG, *PQMSG;

// Window position record, 36 bytes.
typedef struct _SWP {
    ULONG fl;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    HWND hwndInsertBehind;
    HWND hwnd;
    ULONG ulReserved1;
    ULONG ulReserved2;
} SWP, *PSWP;
static_assert(sizeof(SWP) == 36, "SWP is 36 bytes");

#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_ACTIVATE 0x0080
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000

#define SV_CXSIZEBORDER 4
#define SV_CYSIZEBORDER 5
#define SV_CYTITLEBAR 30
#define SV_CXFULLSCREEN 36
#define SV_CYFULLSCREEN 37

// ---- Anchor blocks, queues, loop ----
HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
// cmsg 0 gives the default size. Posting to a full queue fails.
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
// Posting to window 0 posts to the calling thread's own queue.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
HAB WinQueryAnchorBlock(HWND hwnd);

// ---- Classes and windows ----
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
HWND WinWindowFromID(HWND hwndParent, ULONG id);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);

// ---- Placement; screen coordinates from the lower left ----
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
// Fills the shell's suggested placement for a new task window; 0 on success.
ULONG WinQueryTaskSizePos(HAB hab, ULONG idProcess, PSWP pswp);
BOOL WinGetMaxPosition(HWND hwnd, PSWP pswp);

// ---- Painting ----
BOOL WinInvalidateRect(HWND hwnd, const RECTL *prcl, BOOL fIncludeChildren);
BOOL WinUpdateWindow(HWND hwnd);
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);
LONG WinScrollWindow(HWND hwnd, LONG dx, LONG dy, const RECTL *prclScroll, const RECTL *prclClip,
                     HRGN hrgnUpdate, PRECTL prclUpdate, ULONG rgfsw);
BOOL WinFillRect(HPS hps, const RECTL *prcl, LONG lColor);

// ---- Caret ----
#define CURSOR_FLASH 0x0004
#define CURSOR_SETPOS 0x8000
BOOL WinCreateCursor(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy, ULONG fs, const RECTL *prclClip);
BOOL WinShowCursor(HWND hwnd, BOOL fShow);
BOOL WinDestroyCursor(HWND hwnd);

// ---- Message boxes ----
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_YESNO 0x0004  // Yes and No; Escape answers No
#define MB_QUERY 0x0010
#define MB_ICONEXCLAMATION 0x0020
#define MB_WARNING MB_ICONEXCLAMATION
#define MB_ICONHAND 0x0040
#define MB_ERROR MB_ICONHAND
#define MB_MOVEABLE 0x4000
#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_YES 6
#define MBID_NO 7
#define MBID_ERROR 0xFFFF
// Application modal; the thread's queue keeps being dispatched meanwhile.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);

// ---- Resources of the program's own module (hmod 0) ----
typedef struct _MENUITEMTEMPLATE {
    USHORT level;  // 0 the bar, 1 a submenu of the bar, 2 a submenu of a submenu
    USHORT id;
    USHORT afStyle;
    USHORT afAttribute;
    PCSZ pszText;  // "~" marks the mnemonic, "\t" starts the key hint
} MENUITEMTEMPLATE;

typedef struct _MENUTEMPLATE {
    ULONG id;
    ULONG cItems;
    const MENUITEMTEMPLATE *pItems;
} MENUTEMPLATE;

// Dialog items and frames in dialog units, origin at the lower left of the
// dialog's client area (of the screen for the frame).
typedef struct _DLGITEMTEMPLATE {
    ULONG kind;  // WC_BUTTON, WC_STATIC, WC_ENTRYFIELD
    ULONG id;
    PCSZ pszText;
    ULONG flStyle;
    SHORT x, y, cx, cy;
} DLGITEMTEMPLATE;

typedef struct _DLGTEMPLATE {
    ULONG id;
    PCSZ pszTitle;
    ULONG flStyle;
    ULONG flCreate;
    SHORT x, y, cx, cy;
    ULONG cItems;
    const DLGITEMTEMPLATE *pItems;
} DLGTEMPLATE;

typedef struct _ICONTEMPLATE {
    ULONG id;
    USHORT cx, cy;
    PCSZ pszPalette;       // pairs: a pixel character, then "#rrggbb" (space is transparent)
    const PCSZ *apszRows;  // cy rows of cx pixel characters, top row first
} ICONTEMPLATE;

typedef struct _RESOURCETABLE {
    const MENUTEMPLATE *pMenus;
    ULONG cMenus;
    const DLGTEMPLATE *pDialogs;
    ULONG cDialogs;
    const ICONTEMPLATE *pIcons;
    ULONG cIcons;
} RESOURCETABLE;

// Hands the program's resource table to the layer: what module 0 holds
// (menu bars, dialog templates, icons) from then on; nullptr empties it.
// Called once at start, right after WinInitialize.
BOOL WinSetResources(const RESOURCETABLE *pResources);

// ---- Dialogs ----
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
// A dialog that is not modal: made from its template, WM_INITDLG sent,
// shown (as its template's WS_VISIBLE says) and the handle returned at once;
// its owner keeps taking input. WinDestroyWindow ends it.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG lMaxText, PSZ pszText);

// ---- Standard file dialog ----
#define CCHMAXPATH 260
#define FDS_CENTER 0x00000001UL
#define FDS_SAVEAS_DIALOG 0x00000200UL

typedef struct _FILEDLG {
    ULONG cbSize;
    ULONG fl;
    ULONG ulUser;
    LONG lReturn;
    LONG lSRC;
    PSZ pszTitle;
    PSZ pszOKButton;
    PFNWP pfnDlgProc;
    PSZ pszIType;
    HMODULE hMod;
    CHAR szFullFile[CCHMAXPATH];  // in: start name; out: chosen fully qualified name
    ULONG ulFQFCount;
    USHORT usDlgId;
    SHORT x, y;
} FILEDLG, *PFILEDLG;

// Returns the dialog's window handle (non-zero) when it was shown.
HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild);

// ---- Graphics: colours, presentation spaces, fonts, text ----
#define CLR_DEFAULT (-3)
#define CLR_WHITE (-2)
#define CLR_BLACK (-1)
#define CLR_BLUE 1
#define CLR_RED 2
#define CLR_YELLOW 6
#define CLR_DARKBLUE 9
#define CLR_DARKRED 10
#define CLR_DARKGREEN 12
#define CLR_BROWN 14
// Any colour, as 0xRRGGBB: the ANSI terminal's 16, 256 and true colours.
#define CLR_RGB(rgb) ((LONG)(0x01000000UL | ((rgb)&0xFFFFFFUL)))

#define PU_PELS 0x0008
#define GPIF_LONG 0x0200
#define GPIT_NORMAL 0x0000
#define GPIA_NOASSOC 0x0000
#define GPIA_ASSOC 0x4000

#define GPI_ERROR 0
#define GPI_OK 1
#define GPI_ALTERROR (-1)

#define QF_PUBLIC 0x0001
#define LCID_DEFAULT 0
#define LCID_SCREENFONT 1

#define CHS_VECTOR 0x0002
#define CHS_CLIP 0x0010

// Font attributes, 56 bytes.
typedef struct _FATTRS {
    USHORT usRecordLength;
    USHORT fsSelection;
    LONG lMatch;
    CHAR szFacename[32];
    USHORT idRegistry;
    USHORT usCodePage;
    LONG lMaxBaselineExt;
    LONG lAveCharWidth;
    USHORT fsType;
    USHORT fsFontUse;
} FATTRS, *PFATTRS;
static_assert(sizeof(FATTRS) == 56, "FATTRS is 56 bytes");

#define FM_TYPE_FIXED 0x0001

// Font metrics, 228 bytes. Sizes are pixels of the screen device.
typedef struct _FONTMETRICS {
    CHAR szFamilyname[32];
    CHAR szFacename[32];
    USHORT idRegistry;
    USHORT usCodePage;
    LONG lEmHeight;
    LONG lXHeight;
    LONG lMaxAscender;
    LONG lMaxDescender;
    LONG lInternalLeading;
    LONG lExternalLeading;
    LONG lAveCharWidth;
    LONG lMaxCharInc;
    LONG lMaxBaselineExt;
    SHORT sXDeviceRes;
    SHORT sYDeviceRes;
    SHORT sNominalPointSize;  // tenths of a point
    USHORT fsType;            // FM_TYPE_FIXED for a fixed-pitch face
    USHORT fsDefn;
    USHORT fsSelection;
    LONG lMatch;  // selects exactly this font in GpiCreateLogFont
    BYTE abReserved[108];
} FONTMETRICS, *PFONTMETRICS;
static_assert(sizeof(FONTMETRICS) == 228, "FONTMETRICS is 228 bytes");

HDC WinOpenWindowDC(HWND hwnd);
HPS GpiCreatePS(HAB hab, HDC hdc, PSIZEL psizlPage, ULONG flOptions);
// Counts (with no buffer) or fills the records of the matching fonts.
LONG GpiQueryFonts(HPS hps, ULONG flOptions, PCSZ pszFacename, PLONG plReqFonts,
                   LONG lMetricsLength, PFONTMETRICS afmMetrics);
// lMatch non-zero selects exactly that font; 0 takes the face at the cell
// size given by lMaxBaselineExt and lAveCharWidth.
LONG GpiCreateLogFont(HPS hps, const char *pName, LONG lLcid, PFATTRS pfat);
BOOL GpiSetCharSet(HPS hps, LONG llcid);
BOOL GpiSetCharBox(HPS hps, const SIZEF *psizfxBox);
BOOL GpiSetColor(HPS hps, LONG lColor);
BOOL GpiSetBackColor(HPS hps, LONG lColor);
// Cell bytes are code page 437; block and box-drawing characters fill their cell.
LONG GpiCharStringPosAt(HPS hps, const POINTL *pptlStart, const RECTL *prclRect, ULONG flOptions,
                        LONG lCount, const char *pchString, const LONG *alAdx);
BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics);
// The same for Unicode text, one code point a cell (0 a blank cell): what
// code page 437 has (box drawing too) goes the cell bytes' way, the rest is
// drawn from the font (or a fallback that has the character).
LONG GpiCharStringPosAtU(HPS hps, const POINTL *pptlStart, ULONG flOptions, LONG lCount,
                         const ULONG *aulChars, const LONG *alAdx);

// ---- Standard font dialog ----
#define FNTS_CENTER 0x00000001UL

typedef struct _FONTDLG {
    ULONG cbSize;
    HPS hpsScreen;
    HPS hpsPrinter;
    PSZ pszTitle;
    PSZ pszPreview;
    PSZ pszPtSizeList;  // point sizes separated by blanks
    PFNWP pfnDlgProc;
    PSZ pszFamilyname;  // in: start face; out: chosen face
    FIXED fxPointSize;
    ULONG fl;
    ULONG flFlags;
    ULONG flType;
    ULONG flTypeMask;
    ULONG flStyle;
    ULONG flStyleMask;
    LONG clrFore;
    LONG clrBack;
    ULONG ulUser;
    LONG lReturn;
    LONG lSRC;
    LONG lEmHeight;
    LONG lXHeight;
    LONG lExternalLeading;
    HMODULE hMod;
    FATTRS fAttrs;
    SHORT sNominalPointSize;
    USHORT usWeight;
    USHORT usWidth;
    SHORT x, y;
    USHORT usDlgId;
    USHORT usFamilyBufLen;
    USHORT usReserved;
} FONTDLG, *PFONTDLG;

HWND WinFontDlg(HWND hwndParent, HWND hwndOwner, PFONTDLG pfntdlg);

// ---- Profiles: a text INI file, written whole and renamed into place ----
// The name is resolved ignoring case like DosQueryPathInfo's. The close
// writes: a new file is private to its user (0600 under the umask), an old
// one keeps its mode and owner, and one this process may not write is not
// replaced. A file larger than any profile (256 KiB or 1,000 entries) is
// refused at the open with EFBIG and left as it is. A failed open or close
// leaves errno telling why.
HINI PrfOpenProfile(HAB hab, PCSZ pszFileName);
BOOL PrfCloseProfile(HINI hini);
ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax);
BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData);
BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void *pData, ULONG cbDataLen);

// ---- The mouse ----
// Sent to the window under the pointer: mp1 the pointer's position in
// window coordinates (x low, y high short, origin lower left), mp2 high short
// the KC_SHIFT / KC_CTRL / KC_ALT state. A press, its release and moves
// between them go to the window the press was in; moves with no button held
// are not reported. A second press soon after a first one comes as
// WM_BUTTONnDBLCLK instead of WM_BUTTONnDOWN. The wheel comes as WM_VSCROLL,
// one SB_LINEUP or SB_LINEDOWN per notch (mp2 high short).
#define WM_VSCROLL 0x0031
#define WM_MOUSEMOVE 0x0070
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_BUTTON3DOWN 0x0077
#define SB_LINEUP 1
#define SB_LINEDOWN 2
// Milliseconds since some fixed moment; it tells how far apart events are.
ULONG WinGetCurrentTime(HAB hab);

// ---- Clipboard text ----
// Text goes in and out as code page 437 bytes with 0x0A between lines.
// CLIP_CLIPBOARD is the desktop's clipboard, CLIP_SELECTION the selection
// that X lets a middle click paste (where the display has one). Setting
// writes to every target named.
// With CLIP_CELLS added, a text set is terminal cells as the screen shows
// them: each byte becomes the glyph of its cell (the symbols of the control
// bytes, 0x00 and 0xFF blank), and only 0x0A, which no cell holds, ends a
// line. WinQueryClipbrdTextMem reads one source once, whole, into a memory
// object of its own that the caller gives back with DosFreeMem, its length
// in *pcch (no terminating zero); characters without a code page 437 byte
// come as '?'. NULL (and *pcch 0) for an empty or missing text or when
// memory runs out. With CLIP_UTF8 instead of CLIP_CELLS, a text set is
// UTF-8 (for screens whose characters are not all in the code page); a
// malformed sequence becomes U+FFFD.
#define CLIP_CLIPBOARD 0x0001
#define CLIP_SELECTION 0x0002
#define CLIP_CELLS 0x0004
#define CLIP_UTF8 0x0008
BOOL WinSetClipbrdText(HAB hab, ULONG flTarget, PCSZ pchText, ULONG cchText);
PCH WinQueryClipbrdTextMem(HAB hab, ULONG flSource, PULONG pcch);

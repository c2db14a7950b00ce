// Globals and operations that several subsystems of Morvex share.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"
#include "resources/ids.h"

// A value that the window thread and the receive thread both touch without a
// lock. Each read and each write is whole; nothing else is promised, which
// is all the program relies on (a repaint may show a row mid-change). There
// is no ++ or +=: a change made of a read and a write is written out as such
// by the one thread that may make it.
template <typename T> struct SHARED {
    std::atomic<T> value{};
    SHARED() = default;
    constexpr SHARED(T initial) : value(initial) {}
    SHARED(const SHARED &) = delete;
    operator T() const { return value.load(std::memory_order_relaxed); }
    SHARED &operator=(T v) {
        value.store(v, std::memory_order_relaxed);
        return *this;
    }
    SHARED &operator=(const SHARED &other) { return *this = (T)other; }
};
typedef SHARED<char> CELL;

// ---- Program identity ----
extern const char *pszAppName;  // "Morvex"
// The menu bar, dialog templates and icon (resources/), handed to the
// layer at start.
extern const RESOURCETABLE resProgram;

// ---- Start-up and shutdown ----
extern HAB hab;
extern char szProgramPath[256];
extern LONG tidReceive;            // -1: no receive thread
ULONG FatalMessage(PCSZ pszText);  // error box titled "morvex.exe", then WM_QUIT

// ---- Screen model ----
#define SCREEN_COLS 80
#define SCREEN_ROWS 25
extern CELL achScreen[SCREEN_ROWS][SCREEN_COLS];
extern SHARED<LONG> xCursor;
extern SHARED<LONG> yCursor;
extern LONG clrForeground;
extern LONG clrBackground;
void ClearScreen(void);
void ScrollScreenUp(void);
// Scrolls made so far; the window compares it with the scrolls it has shown.
extern SHARED<ULONG> cScreenScrolls;

// ---- Receive thread and its notifications ----
#define UM_UPDATERUN (WM_USER + 1)
#define UM_SCROLLUP (WM_USER + 2)
#define UM_SETCURSOR (WM_USER + 3)
#define CB_RECEIVE_BLOCK 64
extern SHARED<ULONG> fStopReceive;
extern SHARED<ULONG> fLoopback;
extern SHARED<ULONG> fDropDtr;
extern SHARED<HQUEUE> hqLoopback;
void ReceiveThread(ULONG ulArgument);
// Ends the receive thread started at the start, once it has logged every
// byte it took from the line; does nothing when there is none (any more).
void StopReceiveThread(void);
BOOL PostMsgRetry(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- Display notifications (handled by the client window) ----
void PlaceCursor(HWND hwnd);
// Painting tells which rows it drew, so rows drawn while the grid had
// scrolled ahead of the picture are drawn again once the picture caught up.
void NotePaintedRows(LONG rowFirst, LONG rowLast);

// ---- Port control ----
extern HFILE hfPort;
extern char szPortName[10];
extern ULONG fPortSettings;
extern BitRateInfo briCurrent;
extern LINECONTROL lcCurrent;
APIRET OpenPort(PCSZ pszName, HFILE *phf);
ULONG QueryPortSettings(void);
ULONG SetBitRate(ULONG ulRate);
APIRET SetLineControl(PLINECONTROL plc);
APIRET DtrOff(void);
APIRET DtrOn(void);
APIRET InitOpenedPort(void);
APIRET RestorePortSettings(void);
APIRET SetReadTimeout(USHORT usMs);
APIRET SetWriteTimeout(USHORT usMs);
APIRET ClosePort(HFILE hf);

// ---- Main window ----
extern HWND hwndFrame;
extern SHARED<HWND> hwndClient;
extern HWND hwndMenu;
extern HWND hwndTitleBar;
extern SHORT cxClient, cyClient;
extern LONG cxChar, cyChar;
extern LONG alCharInc[SCREEN_COLS];
#define POS_UNSET 0x8000
extern LONG xOrigin, yOrigin, cxWindow, cyWindow;
extern ULONG fMaximized;
ULONG CreateMainWindow(void);
MRESULT ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- Text rendering and fonts ----
// The client window's device context and presentation space.
extern HDC hdc;
extern HPS hps;
extern char szFontFace[32];
extern USHORT usPointSize;

// ---- Macros ----
#define MACRO_SLOTS 10
#define MACRO_SIZE 64
extern BYTE aszMacro[MACRO_SLOTS][MACRO_SIZE];
extern ULONG acbMacro[MACRO_SLOTS];
extern const ULONG aidMacroMenu[MACRO_SLOTS];
extern const USHORT avkMacroKey[MACRO_SLOTS];

// ---- Session log ----
// The open log: a file of the layer, which puts the bytes on disk within a
// tenth of a second (sooner when the line goes quiet) in few large writes.
typedef struct _LOGSTREAM {
    HFILE hf;
} LOGSTREAM;
extern LOGSTREAM *pLogFile;    // none while no log is open
extern std::mutex mtxLogFile;  // guards pLogFile between the threads
extern char szLogFile[256];
extern ULONG fLogging;
ULONG OpenLogFile(HWND hwndOwner);
// Opens the named file for appending as the log stream; 1 when it is open.
ULONG OpenLogStream(PCSZ pszName);
// Opens (or makes) the named file for writing, as a log is; the caller moves
// to its end.
APIRET OpenLogHandle(PCSZ pszName, HFILE *phf);
void CloseLogFile(void);
void LogReceivedBlock(const BYTE *pbBlock, ULONG cb);
// Sets fLogWriteFailed when a write of the log failed since the last block;
// 1 when that is news.
ULONG CheckLogFile(void);
extern char szLastLogName[256];  // where the log file dialog starts
// Set by the receive thread when a log write or the closing flush failed
// (disk full); the window side may show it. Cleared only by its reader.
extern SHARED<ULONG> fLogWriteFailed;
// Tells a failed log write once (title and box); a no-op while none failed.
void TellLogFailure(void);

// ---- Profile ----
extern char szIniFile[256];
void MakeSiblingFileName(char *pszPath, PCSZ pszExtension);
// Writes one entry of any section at once (the profile's directory made
// when missing); FALSE when it could not be written.
BOOL WriteProfileEntry(PCSZ pszApp, PCSZ pszKey, PCSZ pszValue);
// Chooses szIniFile: beside the program, else the user's own profile.
void MakeProfileName(void);
void LoadProfile(void);
// 0, or the system's error number of the failure.
ULONG SaveProfile(void);

// ---- Title bar ----
// The title: the program's name, the log file while logging, and a failed
// log write.
void UpdateTitleText(void);

// The ANSI terminal: a VT220/xterm screen for shells and full-screen
// programs on the line, beside the grid's own interpreter. While it is on,
// received bytes go to its screen instead of the interpreter; the grid's
// cells carry the text it shows (as code page 437 bytes), so the
// selection, the copy and the scrollback work on it as on the grid, while
// its colours and Unicode characters live in its own model here.
#pragma once

#include "morvex.h"

// mp1: what (ANSI_NOTE_*); the window thread acts on it.
#define UM_ANSINOTE (WM_USER + 24)
#define ANSI_NOTE_TITLE 1
#define ANSI_NOTE_BELL 2

// A cell of the model: one code point (0 blank), its width (0 for the
// right half of a wide one), colours as 0xRRGGBB and VTA_* attributes.
typedef struct _ANSICELL {
    ULONG ulChar;
    ULONG rgbFore;
    ULONG rgbBack;
    USHORT flAttrs;
    USHORT cxWidth;
} ANSICELL;

// Whether the mode is on (any thread).
BOOL AnsiModeOn(void);
// The window thread: turns the mode on or off; either way the screen
// starts blank with the cursor at home, and the other mode's state is
// dropped.
void SetAnsiMode(BOOL fOn);

// The receive thread: a received block. TRUE when the mode took it.
BOOL AnsiReceived(const BYTE *pb, ULONG cb);

// The mode's VT screen; NULLHANDLE before the mode was first on.
HVT AnsiTerminal(void);

// The window thread: a copy of the model's row (SCREEN_COLS cells).
void QueryAnsiRow(LONG row, ANSICELL *acell);
// Draws cells colFirst..colEnd - 1 of a row from the model, the text's
// baseline at yBaseline; FALSE (nothing drawn) when the grid's own drawing
// is wanted: the mode is off, or the view looks back into the history.
BOOL PaintAnsiRow(HPS hps, LONG row, LONG colFirst, LONG colEnd, LONG yBaseline);
// The window thread: the text of view rows rowStart..rowEnd (the first
// from colStart, the last to colEnd) as UTF-8, blanks at row ends left out,
// rows joined with 0x0A, at most cchMax bytes, its length in *pcch. FALSE
// (nothing) when the grid's own cells are the text: the mode is off or the
// view looks back into the history.
BOOL QueryAnsiText(LONG rowStart, LONG colStart, LONG rowEnd, LONG colEnd, char *pchText,
                   ULONG cchMax, PULONG pcch);
// The client's UM_ANSINOTE.
MRESULT ClientAnsiNote(HWND hwnd, MPARAM mp1, MPARAM mp2);
// The title a program set, sanitised and cut; "" for none or with the mode off.
void QueryAnsiTitle(char *pszTitle, ULONG cchMax);
#define ANSI_TITLE_MAX 60

// The window thread: a key in the mode. TRUE when it sent what the key
// means here; FALSE leaves the key to the keyboard's own handling.
BOOL AnsiChar(HWND hwnd, MPARAM mp1, MPARAM mp2);
// Backspace sends DEL (0x7F, the default) or BS (0x08).
extern ULONG fAnsiBackspaceBS;
// F1..F10 send the macros (the default) or what an xterm sends.
extern ULONG fAnsiMacroKeys;

// The choices (window thread): read from the profile at the start (the
// mode of this line, the keys), and the context menu's rows.
void LoadAnsiChoices(void);
void AnsiModeChosen(HWND hwnd);
USHORT AnsiModeState(void);
void AnsiMacrosChosen(HWND hwnd);
USHORT AnsiMacrosState(void);
void AnsiBackspaceChosen(HWND hwnd);
USHORT AnsiBackspaceState(void);

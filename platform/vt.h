// A VT220/xterm screen behind C-style calls (libvterm inside): bytes in,
// cells, cursor and changes out, keys to the bytes an xterm sends. One
// thread at a time may call into a terminal; the calls lock it, so a key
// on the window thread and a block on the receive thread take turns.
#pragma once

#include "platform/base.h"

typedef LHANDLE HVT;

// A cell as the screen shows it: up to VT_CHARS code points (a base and
// combining marks, 0 ends them early; none for a blank), its width in
// columns (2 for a wide character, whose right half is a cell of width 0
// that holds no code point), and colours as 0xRRGGBB with the pen's
// attributes. Colours are those the terminal shows: indexed ones (the 16
// and the 256) are already converted, and bold makes the 8 basic colours
// bright.
#define VT_CHARS 6
#define VTA_BOLD 0x0001
#define VTA_UNDERLINE 0x0002
#define VTA_REVERSE 0x0004
#define VTA_ITALIC 0x0008
#define VTA_BLINK 0x0010
#define VTA_STRIKE 0x0020
#define VTA_DEFFORE 0x0100  // the foreground is the terminal's default
#define VTA_DEFBACK 0x0200  // the background is the terminal's default
typedef struct _VTCELL {
    ULONG aulChars[VT_CHARS];
    LONG cxWidth;
    ULONG rgbFore;
    ULONG rgbBack;
    ULONG flAttrs;
} VTCELL, *PVTCELL;

// Properties a program sets (VtCallbacks pfnProp): lValue for the flags,
// pszText for the title.
#define VTP_CURSORVISIBLE 1
#define VTP_ALTSCREEN 2
#define VTP_TITLE 3

// Rows [rowFirst, rowEnd) by columns [colFirst, colEnd).
typedef struct _VTRECT {
    LONG rowFirst, rowEnd, colFirst, colEnd;
} VTRECT;

// What the terminal tells while it takes bytes, always from inside the
// VtWrite (or VtReset) that caused it. Any pointer may be NULL.
typedef struct _VTCALLBACKS {
    // Cells of rc now show something else.
    void (*pfnDamage)(PVOID pvUser, const VTRECT *prc);
    // The cells of rcSrc moved to rcDest (a scroll). FALSE: not taken;
    // the terminal tells the destination as damage instead.
    BOOL (*pfnMoveRect)(PVOID pvUser, const VTRECT *prcDest, const VTRECT *prcSrc);
    void (*pfnMoveCursor)(PVOID pvUser, LONG row, LONG col);
    void (*pfnProp)(PVOID pvUser, ULONG ulProp, LONG lValue, PCSZ pszText);
    void (*pfnBell)(PVOID pvUser);
    // The top row leaves the main screen by a scroll of the whole screen:
    // the first code point of each of its cells (0 for a blank one or the
    // right half of a wide one).
    void (*pfnPushLine)(PVOID pvUser, LONG cCols, const ULONG *aulChars);
    // Bytes the terminal answers with (cursor position, device attributes).
    void (*pfnAnswer)(PVOID pvUser, const BYTE *pb, ULONG cb);
} VTCALLBACKS;

// A screen of cRows by cCols in UTF-8 with the alternate screen; NULLHANDLE
// when there is no memory. The callbacks are kept by address.
HVT VtCreate(LONG cRows, LONG cCols, const VTCALLBACKS *pcb, PVOID pvUser);
void VtDestroy(HVT hvt);
// Back to the state at creation, every cell blank (told as damage).
void VtReset(HVT hvt);
// Takes received bytes and tells what changed before it returns.
void VtWrite(HVT hvt, const BYTE *pb, ULONG cb);
// A cell; FALSE outside the screen.
BOOL VtQueryCell(HVT hvt, LONG row, LONG col, PVTCELL pcell);
// Cells colFirst..colEnd - 1 of a row into acell; FALSE (nothing stored)
// when they are not all on the screen.
BOOL VtQueryCells(HVT hvt, LONG row, LONG colFirst, LONG colEnd, PVTCELL acell);

// Keys as an xterm sends them, in the terminal's present modes
// (application cursor keys, keypad). Modifiers: VTM_*.
#define VTK_ENTER 1
#define VTK_TAB 2
#define VTK_BACKSPACE 3
#define VTK_ESCAPE 4
#define VTK_UP 5
#define VTK_DOWN 6
#define VTK_LEFT 7
#define VTK_RIGHT 8
#define VTK_INS 9
#define VTK_DEL 10
#define VTK_HOME 11
#define VTK_END 12
#define VTK_PAGEUP 13
#define VTK_PAGEDOWN 14
#define VTK_F(n) (0x100 + (n))  // F1..F12
#define VTM_SHIFT 1
#define VTM_ALT 2
#define VTM_CTRL 4
// The bytes of a key, or of a character (a code point, as UTF-8); the
// number stored in pb, at most cbMax (0 for a key the terminal sends
// nothing for).
ULONG VtKey(HVT hvt, ULONG ulKey, ULONG flMods, BYTE *pb, ULONG cbMax);
ULONG VtChar(HVT hvt, ULONG ulCodePoint, ULONG flMods, BYTE *pb, ULONG cbMax);

// Code page 437 cells and Unicode: the byte whose cell shows code point
// ulChar ('?' when none does, ' ' for 0), and the code point that byte b's
// cell shows.
CHAR VtCellByte(ULONG ulChar);
ULONG VtCharOfCellByte(BYTE b);

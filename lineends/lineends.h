// Line ends and local echo, per line: received LF or CR shown as CR LF,
// what Enter sends, and typed and pasted bytes shown on the grid as they
// go out. All off (Enter sends CR), the terminal is the classic one.
#pragma once

#include "morvex.h"

#define LE_RECVLF 0x0001  // a received LF is shown as CR LF
#define LE_RECVCR 0x0002  // a received CR is shown as CR LF
#define ENTER_CR 0
#define ENTER_CRLF 1
#define ENTER_LF 2

extern SHARED<ULONG> flLineEnds;  // LE_RECVLF | LE_RECVCR
extern SHARED<ULONG> ulEnterSends;
extern SHARED<ULONG> fLocalEcho;

// The bytes with the chosen line ends, into pbOut (room for 2 * cb); the
// count.
ULONG MapLineEnds(const BYTE *pb, ULONG cb, ULONG fl, BYTE *pbOut);
// Reads this line's choices again when the line's name changed since.
void SyncLineEnds(void);
// The Enter key: TRUE when it sent what was chosen instead of CR.
BOOL SendEnter(void);
// What keys, macros and pastes sent; shown on the grid with local echo on.
void EchoSent(const BYTE *pb, ULONG cb);

// The context menu's rows.
void ChooseRecvLf(HWND hwnd);
void ChooseRecvCr(HWND hwnd);
void ChooseEnterCr(HWND hwnd);
void ChooseEnterCrLf(HWND hwnd);
void ChooseEnterLf(HWND hwnd);
void ChooseEcho(HWND hwnd);
USHORT RecvLfState(void);
USHORT RecvCrState(void);
USHORT EnterCrState(void);
USHORT EnterCrLfState(void);
USHORT EnterLfState(void);
USHORT EchoState(void);

// The bit rate and line control last used on a line name come back when
// that line is opened by name again; a setting the line refuses is told;
// and the line's part of the title.
#pragma once

#include "morvex.h"

// Names the line (szLineName) as the user knows it: the name given with -p
// as it is spelled below /dev, else the device the handle is.
void NameLine(void);
// Whether the line's own settings are kept and used again: for a port
// opened by a name that stays its own; not for a handed-over descriptor,
// nor for a pseudo-terminal's number, which the next one made takes.
BOOL LineSettingsKept(void);
// At the start of a line opened by name: the rate and frame it had last.
void ApplyLastLineSettings(void);
// The dialogs: the rate or the frame now on the line, kept for its name.
void RememberLineSettings(void);
// The dialogs: the line refused this rate (ulRate) or frame (plc, when not
// NULL); the title tells it until the next setting goes through.
void TellLineRefused(ULONG ulRate, const LINECONTROL *plc);
// Whether the title names the line ([Morvex Additions] TitleLine=1): off
// at first, so that the title stays the classic one until the user asks.
void LoadTitleChoice(void);
// The context menu's "Port in Title": switches it and keeps the choice.
void TitleLineChosen(HWND hwnd);
USHORT TitleLineState(void);

// Title parts (session/title.cpp): each writes its text and returns its
// length, 0 for none.
ULONG LineTitlePart(char *pszPart, ULONG cbPart);
ULONG RefusedTitlePart(char *pszPart, ULONG cbPart);
ULONG CtsTitlePart(char *pszPart, ULONG cbPart);

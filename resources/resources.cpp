// The program's resource table: what the windowing layer finds under
// module 0 (menu bars, dialog templates, icons), handed over at start.
#include "morvex.h"

extern const MENUTEMPLATE amenuProgram[];
extern const ULONG cmenuProgram;
extern const DLGTEMPLATE adlgProgram[];
extern const ULONG cdlgProgram;
extern const ICONTEMPLATE aiconProgram[];
extern const ULONG ciconProgram;

const RESOURCETABLE resProgram = {
    amenuProgram, cmenuProgram, adlgProgram, cdlgProgram, aiconProgram, ciconProgram,
};

// The client's context menu (right button, Shift+F10, the Menu key). Each
// item is a row: what choosing it does and what it shows now (checked,
// disabled), asked again every time the menu opens, so the marks always
// follow the state they stand for. A row without an action is a feature
// that is not there: its item stays disabled.
#include "morvex.h"
#include "ansi/ansi.h"
#include "input/paste.h"
#include "lineends/lineends.h"
#include "monitor/monitor.h"
#include "transfer/transfer.h"
#include "serial/lastline.h"
#include "window/context.h"
#include "window/linepanel.h"
#include "window/selection.h"

typedef struct _CONTEXTITEM {
    USHORT id;
    void (*pfnChoose)(HWND hwnd);
    // MIA_CHECKED and MIA_DISABLED as they are now; NULL: enabled, unchecked.
    USHORT (*pfnState)(void);
} CONTEXTITEM;

static void CopyChosen(HWND hwnd) {
    (void)hwnd;
    CopySelectionToClipboard();
}
static USHORT CopyState(void) { return HaveSelection() ? 0 : MIA_DISABLED; }

static void PasteChosen(HWND hwnd) {
    (void)hwnd;
    PasteText(CLIP_CLIPBOARD);
}

static const CONTEXTITEM actxItems[] = {
    {IDM_CTX_COPY, CopyChosen, CopyState},
    {IDM_CTX_PASTE, PasteChosen, NULL},
    {IDM_CTX_LINEPANEL, LinePanelChosen, LinePanelState},
    {IDM_CTX_BREAK, BreakChosen, BreakState},
    {IDM_CTX_DTR, DtrChosen, DtrState},
    {IDM_CTX_RTS, RtsChosen, RtsState},
    {IDM_CTX_FLOW, NULL, NULL},
    {IDM_CTX_FLOWNONE, FlowNoneChosen, FlowNoneState},
    {IDM_CTX_FLOWRTSCTS, FlowRtsCtsChosen, FlowRtsCtsState},
    {IDM_CTX_FLOWXONXOFF, FlowXonXoffChosen, FlowXonXoffState},
    {IDM_CTX_TITLELINE, TitleLineChosen, TitleLineState},
    {IDM_CTX_ANSI, AnsiModeChosen, AnsiModeState},
    {IDM_CTX_ANSIMACROS, AnsiMacrosChosen, AnsiMacrosState},
    {IDM_CTX_ANSIBACKSPACE, AnsiBackspaceChosen, AnsiBackspaceState},
    {IDM_CTX_LINEENDS, NULL, NULL},
    {IDM_CTX_RECVLF, ChooseRecvLf, RecvLfState},
    {IDM_CTX_RECVCR, ChooseRecvCr, RecvCrState},
    {IDM_CTX_ENTERCR, ChooseEnterCr, EnterCrState},
    {IDM_CTX_ENTERCRLF, ChooseEnterCrLf, EnterCrLfState},
    {IDM_CTX_ENTERLF, ChooseEnterLf, EnterLfState},
    {IDM_CTX_ECHO, ChooseEcho, EchoState},
    {IDM_CTX_SENDFILE, SendFileCommand, NULL},
    {IDM_CTX_RECVFILES, ReceiveFilesCommand, NULL},
    {IDM_CTX_MONITOR, ChooseMonitor, MonitorState},
    {IDM_CTX_TIMEDLOG, ChooseTimedLog, TimedLogState},
};
#define C_CONTEXT_ITEMS (sizeof actxItems / sizeof actxItems[0])

// A submenu's header needs no action of its own: it is enabled when one of
// its items (the rows up to the next header or top-level item) has one.
static BOOL HasActiveItem(ULONG iHeader, USHORT idFirst, USHORT idLast) {
    for (ULONG i = iHeader + 1; i < C_CONTEXT_ITEMS; i++) {
        if (actxItems[i].id < idFirst || actxItems[i].id > idLast) break;
        if (actxItems[i].pfnChoose != NULL) return TRUE;
    }
    return FALSE;
}

static HWND hwndContext = 0;

static USHORT ItemState(ULONG i) {
    const CONTEXTITEM *pci = &actxItems[i];
    BOOL fActive = pci->pfnChoose != NULL;
    if (pci->id == IDM_CTX_FLOW) fActive = HasActiveItem(i, IDM_CTX_FLOWNONE, IDM_CTX_FLOWXONXOFF);
    if (pci->id == IDM_CTX_LINEENDS) fActive = HasActiveItem(i, IDM_CTX_RECVLF, IDM_CTX_ENTERLF);
    if (!fActive) return MIA_DISABLED;
    return pci->pfnState != NULL ? pci->pfnState() : 0;
}

MRESULT ClientContextMenu(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    if (OfferHandshakeOff()) return MRFROMLONG(TRUE);
    if (hwndContext == 0) hwndContext = WinLoadMenu(hwndFrame, NULLHANDLE, ID_CONTEXTMENU);
    if (hwndContext == 0) return MRFROMLONG(FALSE);
    for (ULONG i = 0; i < C_CONTEXT_ITEMS; i++)
        WinSendMsg(hwndContext, MM_SETITEMATTR, MPFROM2SHORT(actxItems[i].id, TRUE),
                   MPFROM2SHORT(MIA_CHECKED | MIA_DISABLED, ItemState(i)));
    LONG x, y;
    if (SHORT2FROMMP(mp2)) {
        x = SHORT1FROMMP(mp1);
        y = SHORT2FROMMP(mp1);
    } else {
        // From the keyboard: below the cursor, where the eyes are.
        x = xCursor * cxChar;
        y = cyClient - yCursor * cyChar - cyChar;
    }
    WinPopupMenu(hwnd, hwnd, hwndContext, x, y, 0, 0);
    return MRFROMLONG(TRUE);
}

BOOL ContextCommand(HWND hwnd, ULONG idCommand) {
    for (ULONG i = 0; i < C_CONTEXT_ITEMS; i++) {
        if (actxItems[i].id != idCommand) continue;
        // A mark may be stale by the time the item is chosen; the state
        // decides, not the menu.
        if (actxItems[i].pfnChoose != NULL && !(ItemState(i) & MIA_DISABLED))
            actxItems[i].pfnChoose(hwnd);
        return TRUE;
    }
    return FALSE;
}

// Dialog templates 5 (About), 6 (Save preferences), 7 (Select Bitrate),
// 8 (Select Line Control) and 9 (function-key macro). Positions and sizes
// are dialog units; items are placed from the lower left of the dialog's
// client area, the frame from the lower left of the screen.
#include "morvex.h"
#include "platform/platform.h"
#include "resources/ids.h"
#include "resources/version.h"

// Describes the program's dialogs as constant data and builds no window itself. Each dialog has an
// array of items, and one row of the table at the end ties that array to a dialog id, title,
// style, position and size. Code elsewhere reaches the rows through the table and its count, and
// the items through their ids. The order of items within an array matters, because tabbing and
// radio groups follow it. The extern declarations come first because a const object at namespace
// scope is otherwise private to its source file in C++.
extern const DLGTEMPLATE adlgProgram[];
// The array above is declared without a bound, so sizeof cannot measure it from the declaration;
// this count has to travel with it.
extern const ULONG cdlgProgram;

// The parentheses matter: the progress row writes DLG_STYLE & ~WS_VISIBLE, and as & binds tighter
// than |, a bare list would have only its last flag masked and the window would stay visible.
#define DLG_STYLE (WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER)
#define DLG_CREATE (FCF_TITLEBAR | FCF_SYSMENU)

// One button in each dialog carries this, the one Enter presses: OK or its equivalent, but Cancel
// in the progress window, which has no other button.
#define DEFPUSH (WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT)
#define PUSH (WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON)
// Has no WS_GROUP, so an item before the buttons, or the first button itself, must open the group.
// An automatic radio button clears the others in its group, which runs up to the next item with
// WS_GROUP.
#define RADIO (WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON)
#define GROUPBOX (WS_VISIBLE | WS_GROUP | SS_GROUPBOX)
#define BKGND (WS_VISIBLE | WS_GROUP | SS_BKGNDFRAME)
// Labels add DT_MNEMONIC where a tilde is to mark a key and not be drawn. A label with such a key
// stands directly before its entry field, since the key leads to the item that follows.
#define LTEXT (WS_VISIBLE | SS_TEXT | DT_LEFT | DT_TOP)

// MORVEX_VERSION must be a string literal, as it is joined to "Version " at compile time. With y
// counted upwards, the version line covers 54 to 62 and the name sits on top of it from 62.
static const DLGITEMTEMPLATE aitemAbout[] = {
    {WC_STATIC, ID_RESOURCE, "#1000", WS_VISIBLE | SS_ICON, 9, 51, 20, 16},
    {WC_STATIC, IDC_NONE, "Morvex", LTEXT, 40, 62, 210, 8},
    {WC_STATIC, IDC_NONE, "Version " MORVEX_VERSION, LTEXT, 40, 54, 210, 8},
    {WC_BUTTON, DID_OK, "OK", DEFPUSH, 116, 24, 40, 14},
};

// The text item has an id of its own so that it can be found and changed; DT_MNEMONIC means a
// tilde in its text is taken as a key mark.
static const DLGITEMTEMPLATE aitemSavePrefs[] = {
    {WC_BUTTON, DID_OK, "OK", DEFPUSH, 90, 4, 51, 14},
    {WC_BUTTON, DID_CANCEL, "Cancel", PUSH, 144, 4, 51, 14},
    {WC_STATIC, IDC_SAVETEXT, "Save ", LTEXT | DT_MNEMONIC, 5, 23, 275, 10},
};

// A button's offset from IDC_RATE_FIRST is its place in the list, so a rate put in the middle
// renumbers those after it. Offsets 0 to 4 fill the left column and 5 to 9 the right, 10 units
// apart: 57600 is offset 8, fourth in its column, at y = 74 - 3 * 10 = 44. Labels are padded to
// ten characters.
static const DLGITEMTEMPLATE aitemBitRate[] = {
    {WC_BUTTON, DID_OK, "OK", DEFPUSH, 33, 7, 51, 14},
    {WC_BUTTON, DID_CANCEL, "Cancel", PUSH, 105, 7, 51, 14},
    {WC_STATIC, IDC_RATEGROUP, "DTE-DCE Bitrate", GROUPBOX, 6, 30, 173, 64},
    {WC_BUTTON, IDC_RATE_FIRST + 0, "   300 bps", RADIO, 18, 74, 63, 10},
    {WC_BUTTON, IDC_RATE_FIRST + 1, "   600 bps", RADIO, 18, 64, 63, 10},
    {WC_BUTTON, IDC_RATE_FIRST + 2, "  1200 bps", RADIO, 18, 54, 63, 10},
    {WC_BUTTON, IDC_RATE_FIRST + 3, "  2400 bps", RADIO, 18, 44, 63, 10},
    {WC_BUTTON, IDC_RATE_FIRST + 4, "  4800 bps", RADIO, 18, 34, 63, 10},
    {WC_BUTTON, IDC_RATE_FIRST + 5, "  9600 bps", RADIO, 105, 74, 63, 10},
    {WC_BUTTON, IDC_RATE_FIRST + 6, " 19200 bps", RADIO, 105, 64, 63, 10},
    {WC_BUTTON, IDC_RATE_FIRST + 7, " 38400 bps", RADIO, 105, 54, 63, 10},
    {WC_BUTTON, IDC_RATE_FIRST + 8, " 57600 bps", RADIO, 105, 44, 63, 10},
    {WC_BUTTON, IDC_RATE_FIRST + 9, "115200 bps", RADIO, 105, 34, 63, 10},
};

// The three frames that start the parity, data-bits and stop-bits groups
// each hold their row and no more, one above the other inside the group
// box; "1.5 bits" ends where "2 bits" begins.
static const DLGITEMTEMPLATE aitemLineControl[] = {
    {WC_BUTTON, DID_OK, "OK", DEFPUSH, 33, 7, 51, 14},
    {WC_BUTTON, DID_CANCEL, "Cancel", PUSH, 111, 7, 51, 14},
    {WC_STATIC, IDC_LINEGROUP, "Line Control", GROUPBOX, 5, 32, 270, 54},

    {WC_STATIC, IDC_NONE, "", BKGND, 9, 65, 264, 14},
    {WC_STATIC, IDC_NONE, "Parity:", LTEXT | DT_MNEMONIC, 12, 66, 30, 8},
    {WC_BUTTON, IDC_LINEPARITY_FIRST + 0, "none", RADIO, 61, 65, 30, 10},
    {WC_BUTTON, IDC_LINEPARITY_FIRST + 1, "odd", RADIO, 104, 65, 30, 10},
    {WC_BUTTON, IDC_LINEPARITY_FIRST + 2, "even", RADIO, 147, 65, 30, 10},
    {WC_BUTTON, IDC_LINEPARITY_FIRST + 3, "mark", RADIO, 190, 65, 35, 10},
    {WC_BUTTON, IDC_LINEPARITY_FIRST + 4, "space", RADIO, 233, 65, 40, 10},

    {WC_STATIC, IDC_NONE, "", BKGND, 9, 51, 222, 14},
    {WC_STATIC, IDC_NONE, "Data bits:", LTEXT | DT_MNEMONIC, 12, 53, 45, 8},
    {WC_BUTTON, IDC_LINEDATA_FIRST + 0, "5 bits", RADIO, 61, 52, 36, 10},
    {WC_BUTTON, IDC_LINEDATA_FIRST + 1, "6 bits", RADIO, 104, 52, 36, 10},
    {WC_BUTTON, IDC_LINEDATA_FIRST + 2, "7 bits", RADIO, 147, 52, 36, 10},
    {WC_BUTTON, IDC_LINEDATA_FIRST + 3, "8 bits", RADIO, 190, 52, 36, 10},

    {WC_STATIC, IDC_NONE, "", BKGND, 9, 39, 183, 12},
    {WC_STATIC, IDC_NONE, "Stop bits:", LTEXT | DT_MNEMONIC, 12, 40, 45, 8},
    {WC_BUTTON, IDC_LINESTOP_FIRST + 0, "1 bit", RADIO, 61, 39, 40, 10},
    {WC_BUTTON, IDC_LINESTOP_FIRST + 1, "1.5 bits", RADIO, 104, 39, 43, 10},
    {WC_BUTTON, IDC_LINESTOP_FIRST + 2, "2 bits", RADIO, 147, 39, 45, 10},
};

// The entry field is listed first to be the first tab stop, although the key's label is drawn
// above it. ES_AUTOSCROLL lets a macro run longer than the field is wide.
static const DLGITEMTEMPLATE aitemMacro[] = {
    {WC_ENTRYFIELD, IDC_MACROTEXT, "",
     WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_LEFT | ES_MARGIN | ES_AUTOSCROLL, 9, 31, 167, 12},
    {WC_BUTTON, DID_OK, "OK", DEFPUSH, 6, 4, 51, 14},
    {WC_BUTTON, DID_CANCEL, "Cancel", PUSH, 60, 4, 51, 14},
    {WC_STATIC, IDC_MACROKEY, "", LTEXT, 9, 52, 45, 8},
};

// File transfers: the progress window (shown when one starts), what to
// send, what to receive, and the far end's ZMODEM start.
static const DLGITEMTEMPLATE aitemXferProgress[] = {
    {WC_STATIC, IDC_XFERFILE, "", LTEXT, 8, 86, 224, 8},
    {WC_STATIC, IDC_XFERBYTES, "", LTEXT, 8, 75, 224, 8},
    {WC_PROGRESS, IDC_XFERBAR, "", WS_VISIBLE, 8, 61, 224, 10},
    {WC_STATIC, IDC_XFERRATE, "", LTEXT, 8, 49, 224, 8},
    {WC_STATIC, IDC_XFERRETRIES, "", LTEXT, 8, 39, 224, 8},
    {WC_STATIC, IDC_XFERNOTE, "", LTEXT, 8, 27, 224, 8},
    {WC_BUTTON, DID_CANCEL, "Cancel", DEFPUSH, 94, 5, 51, 14},
};

// Protocol and pacing are separate radio groups, and WS_GROUP on Send closes the second. The
// marked letters are all different, so XMODEM-1K uses 1 because X is taken.
static const DLGITEMTEMPLATE aitemXferSend[] = {
    {WC_STATIC, IDC_SENDNAME, "", LTEXT, 8, 128, 210, 8},
    {WC_STATIC, IDC_NONE, "Protocol", GROUPBOX, 6, 56, 100, 66},
    {WC_BUTTON, IDC_SENDPROTO_FIRST + 0, "~Raw", RADIO | WS_GROUP, 12, 102, 80, 10},
    {WC_BUTTON, IDC_SENDPROTO_FIRST + 1, "~XMODEM", RADIO, 12, 92, 80, 10},
    {WC_BUTTON, IDC_SENDPROTO_FIRST + 2, "XMODEM-~1K", RADIO, 12, 82, 80, 10},
    {WC_BUTTON, IDC_SENDPROTO_FIRST + 3, "~YMODEM", RADIO, 12, 72, 80, 10},
    {WC_BUTTON, IDC_SENDPROTO_FIRST + 4, "~ZMODEM", RADIO, 12, 62, 80, 10},
    {WC_STATIC, IDC_NONE, "Raw pacing", GROUPBOX, 112, 56, 106, 66},
    {WC_STATIC, IDC_NONE, "~Delay (ms):", LTEXT | DT_MNEMONIC, 118, 102, 50, 8},
    {WC_ENTRYFIELD, IDC_SENDDELAY, "0", WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_LEFT | ES_MARGIN,
     170, 101, 40, 10},
    {WC_BUTTON, IDC_PACELINE, "after each ~line", RADIO | WS_GROUP, 118, 84, 90, 10},
    {WC_BUTTON, IDC_PACEBYTE, "after each ~byte", RADIO, 118, 72, 90, 10},
    {WC_BUTTON, DID_OK, "~Send", DEFPUSH | WS_GROUP, 60, 6, 51, 14},
    {WC_BUTTON, DID_CANCEL, "Cancel", PUSH, 114, 6, 51, 14},
};

// Protocol offsets differ from the send dialog's: ZMODEM is 2 here and 4 there. WS_GROUP on
// Checksum keeps the check pair apart from the name field's group. Checksum is marked at h because
// CRC has C.
static const DLGITEMTEMPLATE aitemXferReceive[] = {
    {WC_STATIC, IDC_NONE, "Protocol", GROUPBOX, 6, 94, 212, 28},
    {WC_BUTTON, IDC_RECVPROTO_FIRST + 0, "~XMODEM", RADIO | WS_GROUP, 12, 102, 60, 10},
    {WC_BUTTON, IDC_RECVPROTO_FIRST + 1, "~YMODEM", RADIO, 80, 102, 60, 10},
    {WC_BUTTON, IDC_RECVPROTO_FIRST + 2, "~ZMODEM", RADIO, 148, 102, 60, 10},
    {WC_STATIC, IDC_NONE, "Into ~folder:", LTEXT | DT_MNEMONIC, 8, 78, 60, 8},
    {WC_ENTRYFIELD, IDC_RECVFOLDER, "",
     WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_LEFT | ES_MARGIN | ES_AUTOSCROLL, 70, 77, 100, 10},
    {WC_BUTTON, IDC_RECVBROWSE, "~Browse...", PUSH | WS_GROUP, 174, 75, 44, 14},
    {WC_STATIC, IDC_NONE, "XMODEM file ~name:", LTEXT | DT_MNEMONIC, 8, 60, 60, 8},
    {WC_ENTRYFIELD, IDC_RECVNAME, "received.bin",
     WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_LEFT | ES_MARGIN | ES_AUTOSCROLL, 70, 59, 146, 10},
    {WC_STATIC, IDC_NONE, "XMODEM check:", LTEXT, 8, 42, 60, 8},
    {WC_BUTTON, IDC_RECVCHECKSUM, "C~hecksum", RADIO | WS_GROUP, 70, 41, 60, 10},
    {WC_BUTTON, IDC_RECVCRC, "~CRC", RADIO, 136, 41, 60, 10},
    {WC_BUTTON, DID_OK, "~Receive", DEFPUSH | WS_GROUP, 60, 6, 51, 14},
    {WC_BUTTON, DID_CANCEL, "Cancel", PUSH, 114, 6, 51, 14},
};

// Refuse carries DID_CANCEL, so leaving the dialog with Esc counts as refusing.
static const DLGITEMTEMPLATE aitemXferOffer[] = {
    {WC_STATIC, IDC_NONE, "The far end is sending files by ZMODEM.", LTEXT, 8, 58, 210, 8},
    {WC_STATIC, IDC_NONE, "Receive them into ~folder:", LTEXT | DT_MNEMONIC, 8, 44, 210, 8},
    {WC_ENTRYFIELD, IDC_OFFERFOLDER, "",
     WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_LEFT | ES_MARGIN | ES_AUTOSCROLL, 10, 31, 206, 10},
    {WC_BUTTON, DID_OK, "~Receive", DEFPUSH | WS_GROUP, 60, 6, 51, 14},
    {WC_BUTTON, DID_CANCEL, "Refuse", PUSH, 114, 6, 51, 14},
};

// Expands to two initializers, the count and then the pointer, so it cannot be wrapped in
// parentheses. It needs a real array: with a pointer the division would give a wrong count.
#define ITEMS(a) sizeof(a) / sizeof(a[0]), a

// Width and height must hold the items: the send dialog's top line ends at 128 + 8 = 136, within
// its 140. The progress window alone starts hidden and has to be shown by code.
const DLGTEMPLATE adlgProgram[] = {
    {IDD_ABOUT, "About Morvex", DLG_STYLE, DLG_CREATE, 4, 9, 273, 77, ITEMS(aitemAbout)},
    {IDD_SAVEPREFS, "Save preferences", DLG_STYLE, DLG_CREATE, 20, 46, 285, 40,
     ITEMS(aitemSavePrefs)},
    {IDD_BITRATE, "Select Bitrate", DLG_STYLE, DLG_CREATE, 46, 21, 186, 103, ITEMS(aitemBitRate)},
    {IDD_LINECONTROL, "Select Line Control", DLG_STYLE, DLG_CREATE, 23, 28, 281, 95,
     ITEMS(aitemLineControl)},
    {IDD_MACRO, "define function key ...", DLG_STYLE, DLG_CREATE, 14, 12, 185, 67,
     ITEMS(aitemMacro)},
    {IDD_XFERPROGRESS, "File transfer", DLG_STYLE & ~WS_VISIBLE, DLG_CREATE, 30, 30, 240, 100,
     ITEMS(aitemXferProgress)},
    {IDD_XFERSEND, "Send File: Protocol", DLG_STYLE, DLG_CREATE, 30, 30, 224, 140,
     ITEMS(aitemXferSend)},
    {IDD_XFERRECEIVE, "Receive Files", DLG_STYLE, DLG_CREATE, 30, 30, 224, 128,
     ITEMS(aitemXferReceive)},
    {IDD_XFEROFFER, "ZMODEM transfer", DLG_STYLE, DLG_CREATE, 30, 30, 224, 72,
     ITEMS(aitemXferOffer)},
};

// Follows the table by itself when a row is added; with the present rows it is 9.
const ULONG cdlgProgram = sizeof(adlgProgram) / sizeof(adlgProgram[0]);

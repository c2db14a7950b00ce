// Resource, command and control ids shared by the code and the templates.
#pragma once

#define ID_RESOURCE 1000  // icon and menu bar of the main window

// Menu commands
#define IDM_FILE 100
#define IDM_OPENLOG 101
#define IDM_CLOSELOG 102
#define IDM_TOGGLELOG 103
#define IDM_CLEARSCREEN 104
#define IDM_EXIT 105
#define IDM_OPTIONS 110
#define IDM_SAVEPREFS 111
#define IDM_FONT 112
#define IDM_TEST 114
#define IDM_MACROMENU 115
#define IDM_CONFIGURE 120
#define IDM_BITRATE 121
#define IDM_LINECONTROL 122
#define IDM_DTRDROP 123
#define IDM_HELP 130
#define IDM_GENERALHELP 131
#define IDM_PRODUCTINFO 132
#define IDM_F1 201
#define IDM_F2 202
#define IDM_F3 203
#define IDM_F4 204
#define IDM_F5 205
#define IDM_F6 206
#define IDM_F7 207
#define IDM_F8 208
#define IDM_F9 209
#define IDM_F10 210
#define IDM_SEPARATOR 65535

// The client's context menu: what the terminal adds to the classic one.
#define ID_CONTEXTMENU 1100
#define IDM_CTX_FIRST 300
#define IDM_CTX_COPY 300
#define IDM_CTX_PASTE 301
#define IDM_CTX_LINEPANEL 302
#define IDM_CTX_BREAK 303
#define IDM_CTX_DTR 304
#define IDM_CTX_RTS 305
#define IDM_CTX_FLOW 306  // the submenu
#define IDM_CTX_FLOWNONE 307
#define IDM_CTX_FLOWRTSCTS 308
#define IDM_CTX_FLOWXONXOFF 309
#define IDM_CTX_ANSI 310
#define IDM_CTX_LINEENDS 311  // the submenu
#define IDM_CTX_RECVLF 312    // received LF as CR LF
#define IDM_CTX_RECVCR 313    // received CR as CR LF
#define IDM_CTX_ENTERCR 314   // Enter sends CR
#define IDM_CTX_ENTERCRLF 315
#define IDM_CTX_ENTERLF 316
#define IDM_CTX_ECHO 317
#define IDM_CTX_SENDFILE 318
#define IDM_CTX_RECVFILES 319
#define IDM_CTX_MONITOR 320
#define IDM_CTX_TIMEDLOG 321
#define IDM_CTX_ANSIMACROS 322     // F1-F10 keep the macros in ANSI mode
#define IDM_CTX_TITLELINE 323      // the title names the line
#define IDM_CTX_ANSIBACKSPACE 324  // Backspace sends DEL (else BS) in ANSI mode
#define IDM_CTX_LAST 339           // ids up to here belong to the context menu

// Dialogs
#define IDD_ABOUT 5
#define IDD_SAVEPREFS 6
#define IDD_BITRATE 7
#define IDD_LINECONTROL 8
#define IDD_MACRO 9

// Dialog controls
#define IDC_NONE 65535
#define IDC_SAVETEXT 113
#define IDC_LINEPARITY_FIRST 800  // 800-804 parity none, odd, even, mark, space
#define IDC_LINEDATA_FIRST 805    // 805-808 data bits 5..8
#define IDC_LINESTOP_FIRST 809    // 809-811 stop bits 1, 1.5, 2
#define IDC_LINEGROUP 812
#define IDC_RATE_FIRST 901  // 901-910 the ten rates
#define IDC_RATEGROUP 911
#define IDC_MACROKEY 912
#define IDC_MACROTEXT 913

// File transfers: their dialogs and controls
#define IDD_XFERPROGRESS 2600
#define IDD_XFERSEND 2601
#define IDD_XFERRECEIVE 2602
#define IDD_XFEROFFER 2603
#define IDC_XFERFILE 2610
#define IDC_XFERBYTES 2611
#define IDC_XFERBAR 2612
#define IDC_XFERRATE 2613
#define IDC_XFERRETRIES 2614
#define IDC_XFERNOTE 2615
#define IDC_SENDNAME 2620
#define IDC_SENDPROTO_FIRST 2621  // 2621-2625 raw, XMODEM, XMODEM-1K, YMODEM, ZMODEM
#define IDC_SENDDELAY 2626
#define IDC_PACELINE 2627
#define IDC_PACEBYTE 2628
#define IDC_RECVPROTO_FIRST 2630  // 2630-2632 XMODEM, YMODEM, ZMODEM
#define IDC_RECVFOLDER 2633
#define IDC_RECVNAME 2634
#define IDC_OFFERFOLDER 2640

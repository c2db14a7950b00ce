// Control-program calls: files and serial devices, threads, queues, memory,
// sleep and beep. Implemented on Linux (termios, POSIX threads).
#pragma once

#include "platform/base.h"

// ---- Completion codes (0 is success) ----
#define NO_ERROR 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_BAD_COMMAND 22
#define ERROR_WRITE_FAULT 29
#define ERROR_READ_FAULT 30
#define ERROR_GEN_FAILURE 31
#define ERROR_SHARING_VIOLATION 32
#define ERROR_INVALID_PARAMETER 87
#define ERROR_OPEN_FAILED 110
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_INVALID_THREADID 309
#define ERROR_QUE_DUPLICATE 332
#define ERROR_QUE_EMPTY 342
#define ERROR_QUE_INVALID_HANDLE 343
#define ERROR_SEEK_ON_DEVICE 132
#define ERROR_NOT_SUPPORTED 50
#define ERROR_BAD_NETPATH 53
#define ERROR_TIMEOUT 640

// ---- DosOpen ----
#define FILE_NORMAL 0x0000
#define OPEN_ACTION_FAIL_IF_EXISTS 0x0000
#define OPEN_ACTION_OPEN_IF_EXISTS 0x0001
#define OPEN_ACTION_FAIL_IF_NEW 0x0000
#define OPEN_ACTION_CREATE_IF_NEW 0x0010
#define OPEN_ACCESS_READONLY 0x0000
#define OPEN_ACCESS_WRITEONLY 0x0001
#define OPEN_ACCESS_READWRITE 0x0002
#define OPEN_SHARE_DENYREADWRITE 0x0010
#define OPEN_SHARE_DENYNONE 0x0040
#define OPEN_FLAGS_NOINHERIT 0x0080
#define OPEN_FLAGS_FAIL_ON_ERROR 0x2000
#define FILE_EXISTED 1
#define FILE_CREATED 2

// An open that may create (OPEN_ACTION_CREATE_IF_NEW) names a file: a path
// as it stands, relative to the current directory. Otherwise the name is a
// device, resolved case-insensitively below /dev ("ttyUSB0", "pts/3");
// COM1..COM9 map to /dev/ttyS0..8 unless /dev has that name.
// Deny-read-write sharing is exclusive access: a busy port fails.
// Opening a file never waits unbounded: a FIFO without a reader fails at
// once, and an open that hangs (a network file system gone) fails after
// two seconds.
// A device named "rfc2217://HOST:PORT" or "tcp://HOST:PORT" is a line across
// the network (a serial port served by ser2net or alike), connected within a
// few seconds: ERROR_BAD_NETPATH for a malformed name or an unknown host,
// ERROR_TIMEOUT when the host does not answer, ERROR_OPEN_FAILED when it
// refuses. Over rfc2217 the category 1 functions reach the server's port;
// over tcp the serial ones fail with ERROR_NOT_SUPPORTED (the timeouts of
// the control block hold). A dropped connection is a gone line.
APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PVOID peaop2);
// Closing a file opened for writing first writes what waits for it; a disk
// that does not take it within two seconds makes the close fail.
APIRET DosClose(HFILE hFile);
// On a serial handle a read waits at most the read timeout of the device
// control block and may return 0 bytes; a write waits at most the write timeout.
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
// A file opened for writing is written lazily: the bytes reach the file
// within a tenth of a second (sooner when the writes pause), a stream of
// small writes in a few large ones, and the call never waits for the disk.
// A write that failed meanwhile fails the next call (ERROR_WRITE_FAULT),
// also one of 0 bytes, which asks just that.
APIRET DosWrite(HFILE hFile, const void *pBuffer, ULONG cbWrite, PULONG pcbActual);

#define FILE_END 2
// Moves the file pointer of a file. Set to the end (0 from FILE_END), the
// file stays appended to: every write goes to its end, also when another
// process writes to it meanwhile. A pipe or device has no pointer
// (ERROR_SEEK_ON_DEVICE). Like an open, it fails rather than wait more than
// two seconds for a file system.
APIRET DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG pibActual);

// ---- Serial driver, category 1 ----
#define IOCTL_ASYNC 0x0001
#define ASYNC_SETLINECTRL 0x0042
#define ASYNC_EXTSETBAUDRATE 0x0043
#define ASYNC_SETBREAKOFF 0x0045
#define ASYNC_SETMODEMCTRL 0x0046
#define ASYNC_SETBREAKON 0x004B
#define ASYNC_SETDCBINFO 0x0053
#define ASYNC_GETLINECTRL 0x0062
#define ASYNC_EXTGETBAUDRATE 0x0063
#define ASYNC_GETMODEMOUTPUT 0x0066
#define ASYNC_GETMODEMINPUT 0x0067
#define ASYNC_GETDCBINFO 0x0073
#define ASYNC_SETBREAKOFF 0x0045
#define ASYNC_SETBREAKON 0x004B
// Data: one BYTE, bit 4 CTS, bit 5 DSR, bit 6 RI, bit 7 DCD.
#define ASYNC_GETMODEMINPUT 0x0067

// Data of ASYNC_GETMODEMOUTPUT and ASYNC_GETMODEMINPUT, one BYTE each. A
// line without modem lines (a pseudo-terminal) answers both with
// ERROR_INVALID_FUNCTION.
#define DTR_ON 0x01
#define RTS_ON 0x02
#define CTS_ON 0x10
#define DSR_ON 0x20
#define RI_ON 0x40
#define DCD_ON 0x80

#pragma pack(push, 1)
// Device control block, 11 bytes.
typedef struct _DCBINFO {
    USHORT usWriteTimeout;  // hundredths of a second
    USHORT usReadTimeout;   // hundredths of a second
    BYTE fbCtlHndShake;     // bits 0-1 DTR mode, bit 3 CTS out, bit 4 DSR out, bit 5 DCD out, bit 6
                            // DSR in
    BYTE fbFlowReplace;     // bit 0 XON/XOFF tx, bit 1 XON/XOFF rx, ..., bits 6-7 RTS mode
    BYTE fbTimeout;
    BYTE bErrorReplacementChar;
    BYTE bBreakReplacementChar;
    BYTE bXONChar;
    BYTE bXOFFChar;
} DCBINFO;

// Extended bit rate record, 15 bytes (data packet of 0x63).
typedef struct _BitRateInfo {
    ULONG ulCurrentRate;
    BYTE bCurrentFraction;
    ULONG ulMinRate;
    BYTE bMinFraction;
    ULONG ulMaxRate;
    BYTE bMaxFraction;
} BitRateInfo;

// Parameter packet of 0x43, 5 bytes.
typedef struct _BITRATEPARM {
    ULONG ulRate;
    BYTE bFraction;
} BITRATEPARM;

// Line control, 4 bytes.
typedef struct _LINECONTROL {
    BYTE bDataBits;  // 5..8
    BYTE bParity;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    BYTE bStopBits;  // 0 = 1, 1 = 1.5, 2 = 2
    BYTE fTransBreak;
} LINECONTROL, *PLINECONTROL;

// Parameter packet of 0x46, 2 bytes.
typedef struct _MODEMSTATUS {
    BYTE fbModemOn;   // bit 0 DTR, bit 1 RTS: raise
    BYTE fbModemOff;  // AND mask: a 0 bit lowers
} MODEMSTATUS;
#pragma pack(pop)

static_assert(sizeof(DCBINFO) == 11, "DCBINFO is 11 bytes");
static_assert(sizeof(BitRateInfo) == 15, "BitRateInfo is 15 bytes");
static_assert(sizeof(BITRATEPARM) == 5, "bit rate parameter is 5 bytes");
static_assert(sizeof(LINECONTROL) == 4, "LINECONTROL is 4 bytes");
static_assert(sizeof(MODEMSTATUS) == 2, "MODEMSTATUS is 2 bytes");

#define MODE_DTR_CONTROL 0x01
#define MODE_CTS_HANDSHAKE 0x08
#define MODE_AUTO_TRANSMIT 0x01
#define MODE_AUTO_RECEIVE 0x02
#define MODE_RTS_CONTROL 0x40
#define MODE_RTS_HANDSHAKE 0x80
#define MODE_TRANSMIT_TOGGLE 0xC0

APIRET DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function, PVOID pParams, ULONG cbParmLenMax,
                   PULONG pcbParmLen, PVOID pData, ULONG cbDataLenMax, PULONG pcbDataLen);

// ---- Threads ----
typedef void (*PFNTHREAD)(ULONG);
#define CREATE_READY 0
#define STACK_COMMITTED 2
#define DCWW_WAIT 0
#define DCWW_NOWAIT 1
#define EXIT_THREAD 0

// The stack is at least what the C library needs, whatever is asked.
APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flag, ULONG cbStack);
// Waits until the thread has ended (DCWW_WAIT).
APIRET DosWaitThread(PTID ptid, ULONG option);
// Ends the calling thread (EXIT_THREAD).
void DosExit(ULONG action, ULONG result);
APIRET DosSleep(ULONG msec);

// ---- Queues (an in-process FIFO registered under its name) ----
#define QUE_FIFO 0
#define QUE_NOCONVERT_ADDRESS 0

typedef struct _REQUESTDATA {
    PID pid;
    ULONG ulData;
} REQUESTDATA, *PREQUESTDATA;

APIRET DosCreateQueue(PHQUEUE phq, ULONG priority, PCSZ pszName);
APIRET DosCloseQueue(HQUEUE hq);
APIRET DosQueryQueue(HQUEUE hq, PULONG pcbEntries);
// An element carries the writer's address and length, not a copy.
APIRET DosWriteQueue(HQUEUE hq, ULONG ulRequest, ULONG cbData, PVOID pbData, ULONG ulPriority);
APIRET DosReadQueue(HQUEUE hq, PREQUESTDATA pRequest, PULONG pcbData, PPVOID ppbuf, ULONG ulElement,
                    BOOL32 fWait, PBYTE pbPriority, HEV hsem);

// ---- Files and directories by name ----
#define FIL_STANDARD 1
#define FIL_QUERYFULLNAME 5
#define FILE_READONLY 0x0001
#define FILE_DIRECTORY 0x0010

typedef struct _FILESTATUS3 {
    ULONG attrFile;  // FILE_DIRECTORY; FILE_READONLY when this process may not
                     // write it (a directory: may not make entries in it)
} FILESTATUS3;

// Names are resolved like device names, ignoring case component by component
// where the exact name does not exist. FIL_STANDARD fills a FILESTATUS3;
// FIL_QUERYFULLNAME gives the absolute name, each existing component spelled
// as on disk (ERROR_BUFFER_OVERFLOW when it does not fit).
APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf);
// A new directory is private to the user (0700 under the umask); an existing
// name gives ERROR_ACCESS_DENIED.
APIRET DosCreateDir(PCSZ pszDirName, PVOID peaop2);
// The user's configuration directory: $XDG_CONFIG_HOME when it is an
// absolute name of a directory this process's user owns, or of none yet;
// otherwise .config in the home directory that the password database gives
// for the process's user (never taken from $HOME).
APIRET DosQueryUserConfigDir(ULONG cbName, PCHAR pch);
// The user's home directory as the desktop's user folders know it: $HOME
// when it is absolute, else the password database's.
APIRET DosQueryUserHomeDir(ULONG cbName, PCHAR pch);

// The device a handle is, as a line's name: below /dev without the
// "/dev/" ("ttyUSB0", "pts/3"), anything else by its full path.
// ERROR_BUFFER_OVERFLOW when it does not fit, ERROR_INVALID_HANDLE for a
// handle that is not open, ERROR_BAD_COMMAND for a device object (a line
// across the network, the tests' scripted device).
APIRET DosQueryHandleDevice(HFILE hf, ULONG cbName, PCHAR pch);

// ---- Modules ----
// The full path of the running program for module 0 (however it was started);
// ERROR_BUFFER_OVERFLOW when it is longer than the buffer, and another code
// when the system cannot tell.
APIRET DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch);

// ---- Memory, sound ----
#define PAG_READ 0x0001
#define PAG_WRITE 0x0002
#define PAG_COMMIT 0x0010

APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag);
APIRET DosFreeMem(PVOID pb);
// The display bell.
APIRET DosBeep(ULONG frequency, ULONG duration);

// Category 1, a function of this layer's own: whether the device behind a
// handle is still there. Data: one BYTE, LINE_PRESENT, or LINE_GONE once
// the line hung up (the far end of a pseudo-terminal closed, a USB adapter
// pulled); a gone line never comes back on the same handle.
#define ASYNC_GETLINESTATE 0x00E0
#define LINE_PRESENT 0
#define LINE_GONE 1
// Category 1, a function of this layer's own: how many bytes the layer has
// already taken from the line that no DosRead has had yet. A reader that
// stops reads that many more and loses nothing of what left the line.
// Data: one ULONG.
#define ASYNC_GETHELDBYTES 0x00E1
// Category 1, a function of this layer's own: waits until the modem inputs
// differ from the BYTE given as parameter (CTS_ON, DSR_ON, RI_ON, DCD_ON)
// or the line hangs up, and gives them (one BYTE). Waits on the driver's
// change notice where it has one, else looks every 20 ms; never returns on
// its own otherwise. A line across the network waits for the server's
// notice up to a second, then gives the inputs unchanged.
// ERROR_INVALID_FUNCTION: the line has no modem lines.
#define ASYNC_WAITMODEMINPUT 0x00E2
// Category 1, a function of this layer's own: puts the line's mode back as
// the layer keeps it (raw, the flow control of the control block) where
// another program changed it. The two ends of a pseudo-terminal share one
// set of settings, so a program on the far end (lrzsz's sz turns on
// XON/XOFF) changes this line's: the kernel then looks at every byte for
// flow control, eats XON and XOFF, and is several times slower. A line
// that kept its mode is not touched. Data (may be NULL): one BYTE, 1 when
// the mode had to be put back. A line across the network: ERROR_BAD_COMMAND.
#define ASYNC_KEEPMODE 0x00E3

// ---- Programs that talk over a line of their own ----
#define ERROR_CHILD_NOT_COMPLETE 129
typedef PID *PPID;
#define CCHMAXPATHCOMP 256
#define TC_EXIT 0
#define TC_KILLED 1
#define DKP_PROCESS 0

typedef struct _RESULTCODES {
    ULONG codeTerminate;  // TC_EXIT, or TC_KILLED by a signal
    ULONG codeResult;     // the exit status, or the signal's number
} RESULTCODES, *PRESULTCODES;

// Starts the program named by apszArgs[0] (looked up on PATH) with the
// arguments apszArgs[1..] up to a NULL, never through a shell, in the
// directory pszDir (NULL: the current one). Its standard input and output
// are one end of a socket pair, whose other end is *phfLine; what it writes
// to standard error is read from *phfErr (NULL: it goes nowhere). Both are
// read and written with DosRead and DosWrite, with the default timeouts.
// Its environment holds PATH, HOME, XDG_CONFIG_HOME and the locale's LANG
// and LC_ALL, as this process has them, and nothing else.
// ERROR_FILE_NOT_FOUND when no such program is on PATH.
APIRET DosStartPeer(PCSZ const *apszArgs, PCSZ pszDir, PHFILE phfLine, PHFILE phfErr, PPID ppid);
// Whether a program of that name is on PATH (NO_ERROR) or not.
APIRET DosSearchProgram(PCSZ pszName);
// Ends a program started by DosStartPeer at once.
APIRET DosKillProcess(ULONG action, PID pid);
// Waits for it (DCWW_WAIT) or only looks (DCWW_NOWAIT: ERROR_CHILD_NOT_COMPLETE
// while it runs); once it has ended, its result is given once.
APIRET DosWaitChild(ULONG action, ULONG option, PRESULTCODES pres, PPID ppidOut, PID pid);

// ---- More file work ----
// Renames a file or directory; never replaces: an existing new name gives
// ERROR_ACCESS_DENIED.
APIRET DosMove(PCSZ pszOld, PCSZ pszNew);
APIRET DosDelete(PCSZ pszFile);
// Removes an empty directory.
APIRET DosDeleteDir(PCSZ pszDir);
// The size of a regular file (ERROR_ACCESS_DENIED for anything else).
APIRET DosQueryFileSize(PCSZ pszFile, PULONG pcb);
// The room left for this process on the disk that holds the path, in KB
// (the layer's own; capped at ULONG's largest).
APIRET DosQueryFreeSpace(PCSZ pszPath, PULONG pckbFree);

// Lists a directory: the entries other than "." and "..", one a call.
#define HDIR_CREATE ((HDIR)0xFFFFFFFF)
#define ERROR_NO_MORE_FILES 18
typedef LHANDLE HDIR;
typedef struct _FILEFINDBUF3 {
    ULONG attrFile;  // FILE_DIRECTORY, or 0 for a regular file; others are skipped
    ULONG cbFile;
    CHAR achName[CCHMAXPATHCOMP];
} FILEFINDBUF3, *PFILEFINDBUF3;
APIRET DosFindFirst(PCSZ pszDir, HDIR *phdir, PFILEFINDBUF3 pfind);
APIRET DosFindNext(HDIR hdir, PFILEFINDBUF3 pfind);
APIRET DosFindClose(HDIR hdir);

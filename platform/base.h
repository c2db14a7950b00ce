// Basic types, handles and parameter helpers of the platform API.
// The program sees only this C-style surface; everything behind it is Linux and Qt.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t BYTE;
typedef uint8_t UCHAR;
typedef char CHAR;
typedef uint32_t BOOL;
typedef uint32_t BOOL32;
typedef uint32_t APIRET;

typedef ULONG *PULONG;
typedef LONG *PLONG;
typedef BYTE *PBYTE;
typedef char *PSZ;
typedef const char *PCSZ;
typedef char *PCH;
typedef char *PCHAR;
typedef void *PVOID;
typedef void **PPVOID;
typedef LONG FIXED;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define NULLHANDLE 0

// Handles are opaque 32-bit numbers into the layer's tables; 0 is none.
typedef ULONG LHANDLE;
typedef LHANDLE HFILE;
typedef HFILE *PHFILE;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HWND;
typedef HWND *PHWND;
typedef LHANDLE HPS;
typedef LHANDLE HDC;
typedef LHANDLE HINI;
typedef LHANDLE HMODULE;
typedef LHANDLE HQUEUE;
typedef HQUEUE *PHQUEUE;
typedef LHANDLE HEV;
typedef LHANDLE HRGN;
typedef ULONG TID;
typedef TID *PTID;
typedef ULONG PID;

// Message parameters and results are pointer-sized: a dialog's creation
// parameter is an address.
typedef void *MPARAM;
typedef void *MRESULT;

#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(ULONG)(h))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(s1, s2)                                                                       \
    ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s1)) | (((ULONG)(USHORT)(s2)) << 16)))
#define PVOIDFROMMP(mp) ((PVOID)(mp))
#define HWNDFROMMP(mp) ((HWND)(uintptr_t)(mp))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)(((uintptr_t)(mp)) >> 16))
#define CHAR1FROMMP(mp) ((UCHAR)(uintptr_t)(mp))
#define CHAR2FROMMP(mp) ((UCHAR)(((uintptr_t)(mp)) >> 8))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(USHORT)(s))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(uintptr_t)(mr))

#define MAKEFIXED(intpart, fractpart)                                                              \
    ((FIXED)(((ULONG)(USHORT)(intpart) << 16) | (USHORT)(fractpart)))
#define FIXEDINT(fx) ((SHORT)((fx) >> 16))

typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL;

// Rectangles include their left and bottom edges and exclude right and top;
// the origin is the lower left corner, y grows upward.
typedef struct _RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
} RECTL, *PRECTL;

typedef struct _SIZEL {
    LONG cx;
    LONG cy;
} SIZEL, *PSIZEL;

typedef struct _SIZEF {
    FIXED cx;
    FIXED cy;
} SIZEF;

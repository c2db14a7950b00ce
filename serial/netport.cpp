// A port across the network: its address, the connect and its error box,
// and what is told when a setting does not reach the server's port.
#include "serial/netport.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "serial/port.h"
#include "session/settings.h"

// Recognises a network address by its scheme, keeps it, connects to it and words the failures.
// TakeNetworkAddress has to run before OpenNetworkLine, which connects to the stored address and
// not to an argument. The kind stored with it later decides the name used for reopening and the
// text shown when a setting is refused.
char szNetAddress[256];
ULONG fPortNetwork;

static BOOL HasScheme(PCSZ pszArg, PCSZ pszScheme) {
    for (ULONG i = 0; pszScheme[i] != '\0'; i++)
        if (tolower((unsigned char)pszArg[i]) != pszScheme[i]) return FALSE;
    return TRUE;
}

ULONG NetworkAddressKind(PCSZ pszArg) {
    if (pszArg == NULL) return NET_NONE;
    if (HasScheme(pszArg, "rfc2217://")) return NET_RFC2217;
    if (HasScheme(pszArg, "tcp://")) return NET_TCP;
    return NET_NONE;
}

BOOL TakeNetworkAddress(PCSZ pszArg) {
    ULONG ulKind = NetworkAddressKind(pszArg);
    // At most 255 characters fit with the terminator. The check comes before any store, so a
    // rejected argument leaves the earlier address and kind in place; NULL already ends at
    // NET_NONE, before strlen.
    if (ulKind == NET_NONE || strlen(pszArg) > sizeof szNetAddress - 1) return FALSE;
    strcpy(szNetAddress, pszArg);
    fPortNetwork = ulKind;
    // The line's own settings are kept under its address.
    snprintf(szLineName, sizeof szLineName, "%s", pszArg);
    return TRUE;
}

BOOL OpenNetworkLine(HFILE *phf, char *pszError, ULONG cchError) {
    HFILE hf = 0;
    APIRET rc = OpenPort(szNetAddress, &hf);
    if (rc == NO_ERROR) {
        *phf = hf;
        return TRUE;
    }
    // The caller's handle stays untouched on failure, and every code without its own case gets the
    // general text.
    switch (rc) {
    case ERROR_BAD_NETPATH:
        snprintf(pszError, cchError,
                 "%s is not a network port: no such host, or not HOST:PORT "
                 "(rfc2217://HOST:PORT or tcp://HOST:PORT)",
                 szNetAddress);
        break;
    case ERROR_TIMEOUT:
        snprintf(pszError, cchError, "%s does not answer: the connection timed out", szNetAddress);
        break;
    default:
        snprintf(pszError, cchError,
                 "%s refused the connection, or its port is in use by another client%s",
                 szNetAddress,
                 fPortNetwork == NET_RFC2217 ? " (or the server does not speak RFC 2217)" : "");
        break;
    }
    return FALSE;
}

PCSZ PortReopenName(void) { return fPortNetwork != NET_NONE ? szNetAddress : szPortName; }

void TellNetworkRefusal(HWND hwndOwner, APIRET rc) {
    if (fPortNetwork == NET_NONE) return;
    PCSZ pszText;
    // For raw TCP the code makes no difference, since such a connection carries bytes and no
    // settings.
    if (fPortNetwork == NET_TCP || rc == ERROR_NOT_SUPPORTED)
        pszText = "Unavailable: a raw TCP port has no serial settings.";
    else
        pszText = "The server refused the setting; the port keeps the one it had.";
    WinMessageBox(HWND_DESKTOP, hwndOwner, pszText, szNetAddress, 0,
                  MB_OK | MB_WARNING | MB_MOVEABLE);
}

// A port across the network: the start-up argument's third form,
// "rfc2217://HOST:PORT" (a serial port served by ser2net or alike, its
// settings carried by telnet) or "tcp://HOST:PORT" (the bytes alone).
#pragma once

#include "morvex.h"

#define ARG_NETWORK 3  // an address "rfc2217://HOST:PORT" or "tcp://HOST:PORT"

#define NET_NONE 0
#define NET_RFC2217 1
#define NET_TCP 2

// The address as given, and which of the two kinds it is (NET_NONE for a
// local port).
extern char szNetAddress[256];
extern ULONG fPortNetwork;

// Which kind of address the argument is (either case of the scheme).
ULONG NetworkAddressKind(PCSZ pszArg);
// Keeps the address of the argument; FALSE when it is too long.
BOOL TakeNetworkAddress(PCSZ pszArg);
// Connects to szNetAddress. FALSE with the text of the error box when the
// host is unknown, does not answer or refuses.
BOOL OpenNetworkLine(HFILE *phf, char *pszError, ULONG cchError);
// The name a lost line is opened again by.
PCSZ PortReopenName(void);
// After a setting the port did not take: over the network, tells why (a
// plain TCP port has no settings; the server refused it). Nothing for a
// local port, whose refusals the dialogs keep silent, as they always did.
void TellNetworkRefusal(HWND hwndOwner, APIRET rc);

// Lines across the network: a name `rfc2217://HOST:PORT` (telnet with the
// serial port option, as ser2net serves it) or `tcp://HOST:PORT` (a plain
// socket) opens a device object on a handle (network.cpp, the one file that
// speaks gensio).
#pragma once

#include "platform/platform.h"

namespace dos::net {

// True when the name is one of the two network forms (any case of scheme).
bool IsNetworkName(PCSZ pszName);
// Connects, within a few seconds; the handle is a device object.
// ERROR_BAD_NETPATH: the name is malformed or the host unknown;
// ERROR_TIMEOUT: the host did not answer in time; ERROR_OPEN_FAILED: the
// connection was refused or closed at once.
APIRET Open(PCSZ pszName, PHFILE phf);

}  // namespace dos::net

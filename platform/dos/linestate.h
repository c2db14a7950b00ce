// Whether a line's device is still there (ASYNC_GETLINESTATE).
#pragma once

#include "platform/platform.h"

namespace dos::line {

APIRET QueryLineState(int fd, PVOID pData, ULONG cbDataLenMax, PULONG pcbDataLen);

}  // namespace dos::line

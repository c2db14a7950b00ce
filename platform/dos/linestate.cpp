// A hung-up terminal reports POLLHUP (or POLLERR) for as long as the
// descriptor stays open, whatever is asked for: a poll that waits for
// nothing tells it at no cost.
#include <poll.h>

#include <cerrno>

#include "platform/dos/linestate.h"

namespace dos::line {

APIRET QueryLineState(int fd, PVOID pData, ULONG cbDataLenMax, PULONG pcbDataLen) {
    if (pData == nullptr || cbDataLenMax < 1) return ERROR_INVALID_PARAMETER;
    pollfd p{fd, 0, 0};
    int n;
    do n = poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0 || (p.revents & POLLNVAL)) return ERROR_INVALID_HANDLE;
    *(BYTE *)pData = (p.revents & (POLLHUP | POLLERR)) ? LINE_GONE : LINE_PRESENT;
    if (pcbDataLen) *pcbDataLen = 1;
    return NO_ERROR;
}

}  // namespace dos::line

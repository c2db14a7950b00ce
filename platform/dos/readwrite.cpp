// DosRead and DosWrite on files and lines, within the handle's timeouts. A
// line is read through its receive buffer, as a serial driver has one; a
// hung-up line never makes a reader spin.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dos/device.h"
#include "platform/dos/filecache.h"

namespace dos::device {

namespace {

// How long a descriptor is trusted to name the same file between two checks
// on the read path (a failed read checks at once).
constexpr auto kIdentityCheck = std::chrono::milliseconds(100);

// A read straight from the descriptor: what a file or pipe gives.
APIRET ReadDirect(int fd, PVOID pBuffer, ULONG cbRead, PULONG pcbActual, USHORT timeout) {
    auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs(timeout));
    for (;;) {
        short revents = 0;
        int n = PollUntil(fd, POLLIN, deadline, &revents);
        if (n < 0) return ERROR_READ_FAULT;
        if (n == 0) return NO_ERROR;  // timeout, nothing came
        if (revents & POLLNVAL) return ERROR_INVALID_HANDLE;
        if (revents & POLLIN) {
            ssize_t got = read(fd, pBuffer, cbRead);
            if (got > 0) {
                if (pcbActual) *pcbActual = (ULONG)got;
                return NO_ERROR;
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        }
        // A hung-up line (other end closed, adapter gone) stays readable for
        // ever: wait out the timeout so that the reader does not spin.
        std::this_thread::sleep_until(deadline);
        return NO_ERROR;
    }
}

APIRET ReadBuffered(int fd, ReceiveBuffer &rx, BYTE *out, ULONG cbRead, PULONG pcbActual,
                    USHORT timeout, Clock::time_point now) {
    std::lock_guard<std::mutex> hold(rx.lock);
    if (rx.head == rx.tail) {
        rx.head = rx.tail = 0;
        auto deadline = now + std::chrono::milliseconds(TimeoutMs(timeout));
        for (;;) {
            short revents = 0;
            int n = PollUntil(fd, POLLIN, deadline, &revents);
            if (n < 0) return ERROR_READ_FAULT;
            if (n == 0) return NO_ERROR;  // timeout, nothing came
            if (revents & POLLNVAL) {
                StillSameLine(fd, rx);  // forgets the closed descriptor
                return ERROR_INVALID_HANDLE;
            }
            if (revents & POLLIN) {
                ssize_t got = read(fd, rx.bytes, sizeof rx.bytes);
                if (got > 0) {
                    rx.tail = (size_t)got;
                    break;
                }
                if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            }
            // Hung up, or the descriptor went wrong: see whether it is still
            // the line, then wait out the timeout so that the reader does not
            // spin on a dead line.
            StillSameLine(fd, rx);
            rx.checked.store(0, std::memory_order_relaxed);
            std::this_thread::sleep_until(deadline);
            return NO_ERROR;
        }
    }
    size_t n = std::min<size_t>(cbRead, rx.tail - rx.head);
    std::memcpy(out, rx.bytes + rx.head, n);
    rx.head += n;
    if (pcbActual) *pcbActual = (ULONG)n;
    return NO_ERROR;
}

}  // namespace

APIRET QueryHeldBytes(ReceiveBuffer *rx, PVOID pData, ULONG cbDataLenMax, PULONG pcbDataLen) {
    if (!ParmFits(pData, cbDataLenMax, sizeof(ULONG))) return ERROR_INVALID_PARAMETER;
    ULONG held = 0;
    if (rx) {
        std::lock_guard<std::mutex> hold(rx->lock);
        held = (ULONG)(rx->tail - rx->head);
    }
    std::memcpy(pData, &held, sizeof held);
    SetLen(pcbDataLen, sizeof held);
    return NO_ERROR;
}

}  // namespace dos::device

APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
    using namespace dos::device;
    if (pcbActual) *pcbActual = 0;
    if (!pBuffer && cbRead) return ERROR_INVALID_PARAMETER;
    if (IsDevice(hFile)) return DeviceRead(hFile, pBuffer, cbRead, pcbActual);
    int fd = (int)hFile;
    USHORT timeout;
    std::shared_ptr<ReceiveBuffer> rx;
    const auto now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(gPortsMutex);
        // A line read a moment ago is still the same line: skip the fstat.
        const Clock::rep ticks = now.time_since_epoch().count();
        Port *port = Kept(fd);
        if (!port || !port->received ||
            ticks - port->received->checked.load(std::memory_order_relaxed) >=
                std::chrono::duration_cast<Clock::duration>(kIdentityCheck).count()) {
            if ((port = Lookup(fd)) && port->received)
                port->received->checked.store(ticks, std::memory_order_relaxed);
        }
        if (!port) return ERROR_INVALID_HANDLE;
        timeout = port->dcb.usReadTimeout;
        rx = port->received;
    }
    if (!cbRead) return NO_ERROR;
    if (rx) return ReadBuffered(fd, *rx, (BYTE *)pBuffer, cbRead, pcbActual, timeout, now);
    return ReadDirect(fd, pBuffer, cbRead, pcbActual, timeout);
}

APIRET DosWrite(HFILE hFile, const void *pBuffer, ULONG cbWrite, PULONG pcbActual) {
    using namespace dos::device;
    if (pcbActual) *pcbActual = 0;
    if (!pBuffer && cbWrite) return ERROR_INVALID_PARAMETER;
    if (IsDevice(hFile)) return DeviceWrite(hFile, pBuffer, cbWrite, pcbActual);
    int fd = (int)hFile;
    APIRET rc;
    if (dos::filecache::Write(fd, pBuffer, cbWrite, pcbActual, &rc)) return rc;
    USHORT timeout;
    bool terminal;
    std::shared_ptr<ReceiveBuffer> line;
    {
        std::lock_guard<std::mutex> lock(gPortsMutex);
        Port *port = Lookup(fd);
        if (!port) return ERROR_INVALID_HANDLE;
        timeout = port->dcb.usWriteTimeout;
        terminal = port->terminal;
        if (port->opened) line = port->received;
    }
    // A large block to a line the layer opened goes out in whole writes, the
    // descriptor non-blocking meanwhile, so that each takes all the room the
    // driver has: a few hundred bytes a call would cost a wakeup of the far
    // end each. Nobody else shares the descriptor's flags; reads poll first
    // and so never see the difference.
    std::unique_lock<std::mutex> writing;
    int flags = -1;
    if (terminal && line && cbWrite > 256) {
        writing = std::unique_lock<std::mutex>(line->writing);
        flags = fcntl(fd, F_GETFL);
        if (flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) flags = -1;
    }
    struct Restore {
        int fd, flags;
        ~Restore() {
            if (flags != -1) fcntl(fd, F_SETFL, flags);
        }
    } restore{fd, flags};
    auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs(timeout));
    ULONG done = 0;
    while (done < cbWrite) {
        short revents = 0;
        int n = PollUntil(fd, POLLOUT, deadline, &revents);
        if (n <= 0 || !(revents & POLLOUT)) break;
        // A blocking descriptor takes at least this much once it polls writable,
        // so the write cannot outlast the timeout by much.
        ULONG chunk =
            terminal && flags == -1 ? std::min<ULONG>(cbWrite - done, 256) : cbWrite - done;
        ssize_t put = write(fd, (const BYTE *)pBuffer + done, chunk);
        if (put < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            if (pcbActual) *pcbActual = done;
            return ERROR_WRITE_FAULT;
        }
        done += (ULONG)put;
    }
    if (pcbActual) *pcbActual = done;
    return NO_ERROR;
}

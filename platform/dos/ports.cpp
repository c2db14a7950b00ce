// The table of the descriptors the layer has seen: a line opened by DosOpen,
// or an inherited one adopted on first sight, whose settings go back at exit
// (or at a crash) unless its descriptor now names something else.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/dos/device.h"
#include "platform/dos/line.h"
#include "platform/dos/signals.h"

namespace dos::device {

std::mutex gPortsMutex;

namespace {

std::map<int, Port> gPorts;

long ChangeStamp(const struct stat &st) {
    return (long)st.st_ctim.tv_sec * 1000000000L + st.st_ctim.tv_nsec;
}

bool SameFile(const Port &port, const struct stat &st) {
    return port.device == st.st_dev && port.inode == st.st_ino && port.changed == ChangeStamp(st);
}

// Every inherited line gets back the settings it came with, unless its
// descriptor now names something else.
void RestoreAdopted() {
    std::lock_guard<std::mutex> lock(gPortsMutex);
    struct stat st;
    for (auto &[fd, port] : gPorts)
        if (port.adopted && fstat(fd, &st) == 0 && SameFile(port, st))
            dos::line::RestoreSettings(fd, port.saved);
}

// The control block that a line has as the layer first sees it.
DCBINFO InitialControlBlock(int fd) {
    DCBINFO dcb{};
    dcb.usWriteTimeout = kDefaultTimeout;
    dcb.usReadTimeout = kDefaultTimeout;
    bool hardware = false, xonOut = false, xonIn = false;
    uint8_t xon = 0x11, xoff = 0x13;
    dos::line::GetFlow(fd, hardware, xonOut, xonIn, xon, xoff);
    unsigned lines = 1;
    dos::line::GetLines(fd, lines);
    dcb.fbCtlHndShake = (BYTE)((lines & 1) ? MODE_DTR_CONTROL : 0);
    if (hardware) dcb.fbCtlHndShake |= MODE_CTS_HANDSHAKE;
    dcb.fbFlowReplace = (BYTE)((xonOut ? MODE_AUTO_TRANSMIT : 0) | (xonIn ? MODE_AUTO_RECEIVE : 0));
    dcb.fbFlowReplace |= hardware ? MODE_RTS_HANDSHAKE : MODE_RTS_CONTROL;
    dcb.bXONChar = xon;
    dcb.bXOFFChar = xoff;
    return dcb;
}

}  // namespace

Port NewPort(int fd, bool opened, bool line) {
    Port port;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        port.device = st.st_dev;
        port.inode = st.st_ino;
        port.changed = ChangeStamp(st);
    }
    port.opened = opened;
    port.terminal = line;
    if (line) {
        dos::line::MakeRaw(fd);
        port.dcb = InitialControlBlock(fd);
        port.received = std::make_shared<ReceiveBuffer>();
    } else {
        port.dcb.usReadTimeout = kDefaultTimeout;
        port.dcb.usWriteTimeout = kDefaultTimeout;
    }
    return port;
}

void AddPort(int fd, Port port) {
    std::lock_guard<std::mutex> lock(gPortsMutex);
    gPorts[fd] = std::move(port);
}

Port *Lookup(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0 && gPorts.erase(fd)) dos::sig::ForgetLine(fd);
        return nullptr;
    }
    auto it = gPorts.find(fd);
    if (it != gPorts.end()) {
        // A descriptor closed behind the layer's back and reused names
        // another file: forget what was kept for the old one.
        if (SameFile(it->second, st)) return &it->second;
        gPorts.erase(it);
        dos::sig::ForgetLine(fd);
    }
    const bool terminal = dos::line::IsTerminal(fd);
    std::vector<uint8_t> saved;
    bool adopted = false;
    if (terminal) {
        static bool registered = false;
        if (!registered) {
            registered = true;
            std::atexit(RestoreAdopted);
        }
        adopted = dos::line::SaveSettings(fd, saved) == 0;
        // Also given back if the process dies of a crash or a signal.
        if (adopted) dos::sig::KeepLine(fd, saved, false);
    }
    Port port = NewPort(fd, false, terminal);
    port.adopted = adopted;
    port.saved = std::move(saved);
    return &gPorts.emplace(fd, std::move(port)).first->second;
}

Port *Kept(int fd) {
    auto it = gPorts.find(fd);
    return it == gPorts.end() ? nullptr : &it->second;
}

void ForgetPort(int fd) {
    std::lock_guard<std::mutex> lock(gPortsMutex);
    auto it = gPorts.find(fd);
    if (it == gPorts.end()) return;
    if (it->second.adopted) dos::line::RestoreSettings(fd, it->second.saved);
    // The line outlives this descriptor (a pseudo-terminal lives while
    // its master does): make it openable again.
    if (it->second.exclusive) ioctl(fd, TIOCNXCL);
    if (it->second.adopted || it->second.exclusive) dos::sig::ForgetLine(fd);
    gPorts.erase(it);
}

bool StillSameLine(int fd, const ReceiveBuffer &rx) {
    std::lock_guard<std::mutex> lock(gPortsMutex);
    Port *port = Lookup(fd);
    return port && port->received.get() == &rx;
}

APIRET FromErrno(int e, APIRET fallback) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBUSY:
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL:
    case ENOTTY:
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_BAD_COMMAND;
    default: return fallback;
    }
}

int PollUntil(int fd, short events, Clock::time_point deadline, short *revents) {
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, left > 0 ? (int)left : 0);
        if (n < 0 && errno == EINTR) continue;
        *revents = n > 0 ? p.revents : 0;
        return n < 0 ? -1 : n;
    }
}

}  // namespace dos::device

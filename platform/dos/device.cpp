// Files and serial devices: DosOpen, DosClose, DosRead, DosWrite and the
// category 1 (serial) device I/O control functions, over Linux descriptors.
// A handle is the file descriptor itself; a fake serial device installed by
// a test gets a handle from a range no descriptor reaches.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/filecache.h"
#include "platform/dos/paths.h"
#include "platform/dos/line.h"
#include "platform/dos/signals.h"
#include "platform/testing.h"

namespace {

constexpr HFILE kFakeBase = 0x40000000;
constexpr USHORT kDefaultTimeout = 10;  // hundredths of a second
constexpr ULONG kMinRate = 50;
constexpr ULONG kMaxRate = 4000000;
// A line's receive buffer, as a serial driver has one: reads are served
// from it and the descriptor is read only when it is empty, as much as it has.
constexpr size_t kReceiveBuffer = 16384;
// How long a descriptor is trusted to name the same file between two checks
// on the read path (a failed read checks at once).
constexpr auto kIdentityCheck = std::chrono::milliseconds(100);
// How long opening or moving in a file may take before it counts as
// failed: a network file system whose server went away must not hang the
// caller.
constexpr auto kFileWait = std::chrono::seconds(2);

using Clock = std::chrono::steady_clock;

// Bytes taken from a terminal but not yet handed to DosRead. `lock` is held
// for a whole read, so concurrent readers of one line take turns.
struct ReceiveBuffer {
    std::mutex lock;
    size_t head = 0, tail = 0;
    // When the read path last checked the descriptor's identity (steady
    // clock ticks); read without the buffer's lock.
    std::atomic<Clock::rep> checked{0};
    uint8_t bytes[kReceiveBuffer];
};

// What the layer keeps for one descriptor it has seen.
struct Port {
    dev_t device = 0;          // which file the descriptor named when first seen
    ino_t inode = 0;
    long changed = 0;          // status change time: a new pseudo-terminal may reuse an inode
    bool opened = false;       // opened by DosOpen (otherwise inherited)
    bool terminal = false;
    bool adopted = false;      // an inherited terminal whose settings go back at exit
    bool exclusive = false;    // TIOCEXCL set by the open
    std::vector<uint8_t> saved;
    DCBINFO dcb{};
    std::shared_ptr<ReceiveBuffer> received;  // terminals only
};

std::mutex g_mutex;
std::map<int, Port> g_ports;
std::map<HFILE, std::shared_ptr<platform::testing::FakeSerial>> g_fakes;
HFILE g_nextFake = kFakeBase;

long ChangeStamp(const struct stat &st) {
    return (long)st.st_ctim.tv_sec * 1000000000L + st.st_ctim.tv_nsec;
}

bool SameFile(const Port &port, int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && port.device == st.st_dev && port.inode == st.st_ino &&
           port.changed == ChangeStamp(st);
}

// Every inherited line gets back the settings it came with, unless its
// descriptor now names something else.
void RestoreAdopted() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto &[fd, port] : g_ports)
        if (port.adopted && SameFile(port, fd)) dos::line::RestoreSettings(fd, port.saved);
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

// Looks the descriptor up, adopting an inherited terminal on first sight.
// Returns nullptr for a descriptor that is not open. Caller holds g_mutex.
Port *Lookup(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0 && g_ports.erase(fd)) dos::sig::ForgetLine(fd);
        return nullptr;
    }
    auto it = g_ports.find(fd);
    if (it != g_ports.end()) {
        // A descriptor closed behind the layer's back and reused names
        // another file: forget what was kept for the old one.
        if (it->second.device == st.st_dev && it->second.inode == st.st_ino &&
            it->second.changed == ChangeStamp(st))
            return &it->second;
        g_ports.erase(it);
        dos::sig::ForgetLine(fd);
    }
    Port port;
    port.device = st.st_dev;
    port.inode = st.st_ino;
    port.changed = ChangeStamp(st);
    port.terminal = dos::line::IsTerminal(fd);
    if (port.terminal) {
        static bool registered = false;
        if (!registered) {
            registered = true;
            std::atexit(RestoreAdopted);
        }
        port.adopted = dos::line::SaveSettings(fd, port.saved) == 0;
        // Also given back if the process dies of a crash or a signal.
        if (port.adopted) dos::sig::KeepLine(fd, port.saved, false);
        dos::line::MakeRaw(fd);
        port.dcb = InitialControlBlock(fd);
        port.received = std::make_shared<ReceiveBuffer>();
    } else {
        port.dcb.usReadTimeout = kDefaultTimeout;
        port.dcb.usWriteTimeout = kDefaultTimeout;
    }
    return &g_ports.emplace(fd, std::move(port)).first->second;
}

std::shared_ptr<platform::testing::FakeSerial> FindFake(HFILE h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_fakes.find(h);
    return it == g_fakes.end() ? nullptr : it->second;
}

bool IsFakeRange(HFILE h) { return h >= kFakeBase; }

int TimeoutMs(USHORT hundredths) { return (int)hundredths * 10; }

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? (int)left : 0;
}

void SleepUntil(Clock::time_point deadline) { std::this_thread::sleep_until(deadline); }

APIRET FromErrno(int e, APIRET fallback) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBUSY:
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL:
    case ENOTTY:
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_BAD_COMMAND;
    default: return fallback;
    }
}

// ---- Category 1 on a real line ----

bool ParmFits(PVOID p, ULONG cb, ULONG need) { return p && cb >= need; }

void SetLen(PULONG pcb, ULONG value) {
    if (pcb) *pcb = value;
}

APIRET ApplyControlBlock(int fd, Port &port, const DCBINFO &dcb) {
    bool hardware = (dcb.fbCtlHndShake & MODE_CTS_HANDSHAKE) ||
                    (dcb.fbFlowReplace & MODE_TRANSMIT_TOGGLE) == MODE_RTS_HANDSHAKE;
    int rc = dos::line::SetFlow(fd, hardware, dcb.fbFlowReplace & MODE_AUTO_TRANSMIT,
                                dcb.fbFlowReplace & MODE_AUTO_RECEIVE, dcb.bXONChar, dcb.bXOFFChar);
    if (rc) return FromErrno(rc, ERROR_GEN_FAILURE);
    // DTR mode 01 raises DTR, 00 lowers it. A line without modem lines (a
    // pseudo-terminal) has no DTR to switch; the rest of the block still holds.
    int dtr = 0;
    if ((dcb.fbCtlHndShake & 0x03) == 0x01)
        dtr = dos::line::RaiseLines(fd, 1);
    else if ((dcb.fbCtlHndShake & 0x03) == 0x00)
        dtr = dos::line::LowerLines(fd, 1);
    if (dtr && dtr != EINVAL && dtr != ENOTTY && dtr != EIO) return FromErrno(dtr, ERROR_GEN_FAILURE);
    port.dcb = dcb;
    return NO_ERROR;
}

APIRET LineIoctl(int fd, Port &port, ULONG function, PVOID pParams, ULONG cbParm, PULONG pcbParm,
                 PVOID pData, ULONG cbData, PULONG pcbData) {
    switch (function) {
    case ASYNC_SETLINECTRL: {
        if (!ParmFits(pParams, cbParm, 3)) return ERROR_INVALID_PARAMETER;
        const BYTE *p = (const BYTE *)pParams;
        if (p[0] < 5 || p[0] > 8 || p[1] > 4 || p[2] > 2) return ERROR_INVALID_PARAMETER;
        // 1.5 stop bits exist only with 5 data bits. "Two" with 5 data bits
        // is taken as asked: the line's one longer stop setting, which a
        // UART sends as 1.5 bits.
        if (p[2] == 1 && p[0] != 5) return ERROR_INVALID_PARAMETER;
        int rc = dos::line::SetFrame(fd, p[0], p[1], p[2]);
        if (rc) return FromErrno(rc, ERROR_GEN_FAILURE);
        int d = 0, par = 0, s = 0;
        dos::line::GetFrame(fd, d, par, s);
        SetLen(pcbParm, 4);
        // The device may keep another frame (a pseudo-terminal always has 8N).
        if (d != p[0] || par != p[1] || (s != 0) != (p[2] != 0)) return ERROR_BAD_COMMAND;
        return NO_ERROR;
    }
    case ASYNC_EXTSETBAUDRATE: {
        if (!ParmFits(pParams, cbParm, sizeof(BITRATEPARM))) return ERROR_INVALID_PARAMETER;
        BITRATEPARM parm;
        std::memcpy(&parm, pParams, sizeof parm);
        if (parm.ulRate < kMinRate || parm.ulRate > kMaxRate) return ERROR_INVALID_PARAMETER;
        int rc = dos::line::SetRate(fd, parm.ulRate);
        SetLen(pcbParm, sizeof parm);
        return rc ? FromErrno(rc, ERROR_GEN_FAILURE) : NO_ERROR;
    }
    case ASYNC_SETMODEMCTRL: {
        if (!ParmFits(pParams, cbParm, sizeof(MODEMSTATUS))) return ERROR_INVALID_PARAMETER;
        MODEMSTATUS ms;
        std::memcpy(&ms, pParams, sizeof ms);
        SetLen(pcbParm, sizeof ms);
        if (pData && cbData >= 2) {
            std::memset(pData, 0, 2);
            SetLen(pcbData, 2);
        }
        unsigned raise = ms.fbModemOn & 0x03, lower = ~ms.fbModemOff & 0x03;
        int rc = dos::line::RaiseLines(fd, raise);
        if (!rc) rc = dos::line::LowerLines(fd, lower & ~raise);
        if (!rc && !raise && !lower) {
            unsigned lines = 0;
            rc = dos::line::GetLines(fd, lines);
        }
        if (!rc && (raise & 1)) port.dcb.fbCtlHndShake = (BYTE)((port.dcb.fbCtlHndShake & ~0x03) | 0x01);
        return rc ? FromErrno(rc, ERROR_GEN_FAILURE) : NO_ERROR;
    }
    case ASYNC_SETDCBINFO: {
        if (!ParmFits(pParams, cbParm, sizeof(DCBINFO))) return ERROR_INVALID_PARAMETER;
        DCBINFO dcb;
        std::memcpy(&dcb, pParams, sizeof dcb);
        SetLen(pcbParm, sizeof dcb);
        return ApplyControlBlock(fd, port, dcb);
    }
    case ASYNC_GETLINECTRL: {
        if (!ParmFits(pData, cbData, sizeof(LINECONTROL))) return ERROR_INVALID_PARAMETER;
        int d = 8, par = 0, s = 0;
        int rc = dos::line::GetFrame(fd, d, par, s);
        if (rc) return FromErrno(rc, ERROR_GEN_FAILURE);
        LINECONTROL lc{(BYTE)d, (BYTE)par, (BYTE)s, 0};
        std::memcpy(pData, &lc, sizeof lc);
        SetLen(pcbData, sizeof lc);
        return NO_ERROR;
    }
    case ASYNC_EXTGETBAUDRATE: {
        if (!ParmFits(pData, cbData, sizeof(BitRateInfo))) return ERROR_INVALID_PARAMETER;
        uint32_t rate = 0;
        int rc = dos::line::GetRate(fd, rate);
        if (rc) return FromErrno(rc, ERROR_GEN_FAILURE);
        BitRateInfo bri{};
        bri.ulCurrentRate = rate;
        bri.ulMinRate = kMinRate;
        bri.ulMaxRate = kMaxRate;
        std::memcpy(pData, &bri, sizeof bri);
        SetLen(pcbData, sizeof bri);
        return NO_ERROR;
    }
    case ASYNC_GETDCBINFO: {
        if (!ParmFits(pData, cbData, sizeof(DCBINFO))) return ERROR_INVALID_PARAMETER;
        std::memcpy(pData, &port.dcb, sizeof port.dcb);
        SetLen(pcbData, sizeof port.dcb);
        return NO_ERROR;
    }
    default: return ERROR_BAD_COMMAND;
    }
}

// ---- Category 1 on a fake device ----

APIRET FakeIoctl(platform::testing::FakeSerial &dev, ULONG category, ULONG function, PVOID pParams,
                 ULONG cbParm, PULONG pcbParm, PVOID pData, ULONG cbData, PULONG pcbData) {
    platform::testing::SerialCall call;
    call.category = (USHORT)category;
    call.function = (USHORT)function;
    if (pParams && cbParm) call.parm.assign((const BYTE *)pParams, (const BYTE *)pParams + cbParm);
    call.when = Clock::now();
    dev.calls.push_back(std::move(call));
    auto refused = dev.refuse.find((USHORT)function);
    if (refused != dev.refuse.end()) return refused->second;
    if (category != IOCTL_ASYNC) return ERROR_BAD_COMMAND;
    switch (function) {
    case ASYNC_SETLINECTRL:
        if (!ParmFits(pParams, cbParm, 3)) return ERROR_INVALID_PARAMETER;
        std::memcpy(&dev.lineControl, pParams, 3);
        return NO_ERROR;
    case ASYNC_EXTSETBAUDRATE: {
        if (!ParmFits(pParams, cbParm, sizeof(BITRATEPARM))) return ERROR_INVALID_PARAMETER;
        BITRATEPARM parm;
        std::memcpy(&parm, pParams, sizeof parm);
        if (parm.ulRate < dev.bitRate.ulMinRate || parm.ulRate > dev.bitRate.ulMaxRate)
            return ERROR_INVALID_PARAMETER;
        dev.bitRate.ulCurrentRate = dev.lockedRate ? dev.lockedRate : parm.ulRate;
        dev.bitRate.bCurrentFraction = parm.bFraction;
        return NO_ERROR;
    }
    case ASYNC_SETMODEMCTRL:
        if (!ParmFits(pParams, cbParm, sizeof(MODEMSTATUS))) return ERROR_INVALID_PARAMETER;
        dev.modemOn = ((const BYTE *)pParams)[0];
        dev.modemOff = ((const BYTE *)pParams)[1];
        if (pData && cbData >= 2) {
            std::memset(pData, 0, 2);
            SetLen(pcbData, 2);
        }
        return NO_ERROR;
    case ASYNC_SETDCBINFO:
        if (!ParmFits(pParams, cbParm, sizeof(DCBINFO))) return ERROR_INVALID_PARAMETER;
        std::memcpy(&dev.dcb, pParams, sizeof(DCBINFO));
        return NO_ERROR;
    case ASYNC_GETLINECTRL:
        if (!ParmFits(pData, cbData, sizeof(LINECONTROL))) return ERROR_INVALID_PARAMETER;
        std::memcpy(pData, &dev.lineControl, sizeof(LINECONTROL));
        SetLen(pcbData, sizeof(LINECONTROL));
        return NO_ERROR;
    case ASYNC_EXTGETBAUDRATE:
        if (!ParmFits(pData, cbData, sizeof(BitRateInfo))) return ERROR_INVALID_PARAMETER;
        std::memcpy(pData, &dev.bitRate, sizeof(BitRateInfo));
        SetLen(pcbData, sizeof(BitRateInfo));
        return NO_ERROR;
    case ASYNC_GETDCBINFO:
        if (!ParmFits(pData, cbData, sizeof(DCBINFO))) return ERROR_INVALID_PARAMETER;
        std::memcpy(pData, &dev.dcb, sizeof(DCBINFO));
        SetLen(pcbData, sizeof(DCBINFO));
        return NO_ERROR;
    default:
        (void)pcbParm;
        return ERROR_BAD_COMMAND;
    }
}

// ---- Files ----

// A call on a file system that may hang (a network mount whose server went
// away) runs on a thread of its own, and the caller waits a bounded time.
// A result that comes too late goes to `late`, on that thread.
template <typename Result>
struct BoundedCall {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    Result result{};
};

template <typename Result>
bool RunBounded(std::function<Result()> work, void (*late)(Result &), Result &out) {
    auto call = std::make_shared<BoundedCall<Result>>();
    auto run = [call, work, late] {
        Result result = work();
        std::lock_guard<std::mutex> lock(call->mutex);
        if (call->abandoned) {
            if (late) late(result);
            return;
        }
        call->result = result;
        call->finished = true;
        call->done.notify_all();
    };
    try {
        std::thread(run).detach();
    } catch (...) {
        run();
    }
    std::unique_lock<std::mutex> lock(call->mutex);
    if (!call->done.wait_for(lock, kFileWait, [&] { return call->finished; })) {
        call->abandoned = true;
        return false;
    }
    out = call->result;
    return true;
}

struct Opened {
    int fd = -1;
    int error = 0;
    bool existed = false;
};

// Opens a file, creating it when it does not exist (and only creating it
// when `onlyNew`). A FIFO nobody reads fails at once (ENXIO) instead of
// waiting for a reader; non-regular files stay non-blocking, so that their
// writes wait in the lazy writer, never in the caller.
Opened OpenFileNow(const std::string &path, int flags, bool onlyNew) {
    Opened o;
    o.error = ENOENT;
    if (!onlyNew) {
        o.fd = open(path.c_str(), flags, 0666);
        o.error = o.fd < 0 ? errno : 0;
    }
    o.existed = o.fd >= 0 || o.error != ENOENT;
    if (o.fd < 0 && o.error == ENOENT) {
        o.fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        o.error = o.fd < 0 ? errno : 0;
        o.existed = o.fd < 0 && o.error == EEXIST;
        if (o.existed && !onlyNew) {  // made by someone else meanwhile
            o.fd = open(path.c_str(), flags, 0666);
            o.error = o.fd < 0 ? errno : 0;
        }
    }
    struct stat st;
    if (o.fd >= 0 && fstat(o.fd, &st) == 0 && S_ISREG(st.st_mode)) {
        int fl = fcntl(o.fd, F_GETFL);
        if (fl != -1) fcntl(o.fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return o;
}

// DosOpen of a file: the name is a path as it stands (relative to the
// current directory), never a device below /dev, and a terminal opened this
// way is written as it is, not made a serial line.
APIRET OpenFile(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG fsOpenFlags, ULONG fsOpenMode) {
    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    switch (fsOpenMode & 0x0007) {
    case OPEN_ACCESS_WRITEONLY: flags |= O_WRONLY; break;
    case OPEN_ACCESS_READWRITE: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
    }
    if ((fsOpenFlags & 0x0F) == OPEN_ACTION_REPLACE_IF_EXISTS) flags |= O_TRUNC;
    const bool onlyNew = (fsOpenFlags & 0x0F) == OPEN_ACTION_FAIL_IF_EXISTS;
    const std::string path = pszFileName;
    Opened o;
    if (!RunBounded<Opened>([path, flags, onlyNew] { return OpenFileNow(path, flags, onlyNew); },
                            [](Opened &late) {
                                if (late.fd >= 0) close(late.fd);
                            },
                            o))
        return ERROR_OPEN_FAILED;
    const int fd = o.fd;
    const bool existed = o.existed;
    // A file that may be created is missing only when its directory is.
    if (fd < 0) return o.error == ENOENT ? ERROR_PATH_NOT_FOUND : FromErrno(o.error, ERROR_OPEN_FAILED);
    if ((fsOpenMode & 0x0070) == OPEN_SHARE_DENYREADWRITE && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        close(fd);
        return e == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : FromErrno(e, ERROR_OPEN_FAILED);
    }
    Port port;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        port.device = st.st_dev;
        port.inode = st.st_ino;
        port.changed = ChangeStamp(st);
    }
    port.opened = true;
    port.dcb.usReadTimeout = kDefaultTimeout;
    port.dcb.usWriteTimeout = kDefaultTimeout;
    if ((fsOpenMode & 0x0007) != OPEN_ACCESS_READONLY) dos::filecache::Attach(fd);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_ports[fd] = std::move(port);
    }
    *phf = (HFILE)fd;
    if (pulAction) *pulAction = existed ? FILE_EXISTED : FILE_CREATED;
    return NO_ERROR;
}

}  // namespace

namespace platform::testing {

HFILE InstallFakeSerial(std::shared_ptr<FakeSerial> device) {
    std::lock_guard<std::mutex> lock(g_mutex);
    HFILE h = g_nextFake++;
    g_fakes[h] = std::move(device);
    return h;
}

}  // namespace platform::testing

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PVOID peaop2) {
    (void)cbFile;
    (void)ulAttribute;
    (void)peaop2;
    if (!pszFileName || !phf || !*pszFileName) return ERROR_INVALID_PARAMETER;
    // A device is never created: an open that may create names a file.
    if ((fsOpenFlags & 0xF0) == OPEN_ACTION_CREATE_IF_NEW)
        return OpenFile(pszFileName, phf, pulAction, fsOpenFlags, fsOpenMode);
    std::string path;
    APIRET rc = dos::paths::ResolveDeviceName(pszFileName, path);
    if (rc != NO_ERROR) return rc;

    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    switch (fsOpenMode & 0x0007) {
    case OPEN_ACCESS_WRITEONLY: flags |= O_WRONLY; break;
    case OPEN_ACCESS_READWRITE: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
    }
    if ((fsOpenFlags & 0x0F) == OPEN_ACTION_REPLACE_IF_EXISTS) flags |= O_TRUNC;
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) return FromErrno(errno, ERROR_OPEN_FAILED);

    bool terminal = dos::line::IsTerminal(fd);
    bool exclusive = false;
    if ((fsOpenMode & 0x0070) == OPEN_SHARE_DENYREADWRITE) {
        // Exclusive: a second Morvex (or anyone honouring the lock) is refused.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int e = errno;
            close(fd);
            return e == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : FromErrno(e, ERROR_OPEN_FAILED);
        }
        if (terminal) exclusive = ioctl(fd, TIOCEXCL) == 0;
    }
    // The open never waited for a carrier; from here on poll() bounds the waits.
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

    Port port;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        port.device = st.st_dev;
        port.inode = st.st_ino;
        port.changed = ChangeStamp(st);
    }
    port.opened = true;
    port.terminal = terminal;
    port.exclusive = exclusive;
    if (terminal) {
        dos::line::MakeRaw(fd);
        port.dcb = InitialControlBlock(fd);
        port.received = std::make_shared<ReceiveBuffer>();
    } else {
        port.dcb.usReadTimeout = kDefaultTimeout;
        port.dcb.usWriteTimeout = kDefaultTimeout;
    }
    // Released even when the process dies of a crash or a signal.
    if (exclusive) dos::sig::KeepLine(fd, {}, true);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_ports[fd] = std::move(port);
    }
    *phf = (HFILE)fd;
    if (pulAction) *pulAction = FILE_EXISTED;
    return NO_ERROR;
}

APIRET DosClose(HFILE hFile) {
    if (IsFakeRange(hFile)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_fakes.find(hFile);
        if (it == g_fakes.end()) return ERROR_INVALID_HANDLE;
        {
            std::lock_guard<std::mutex> devLock(it->second->mutex);
            it->second->closed = true;
        }
        g_fakes.erase(it);
        return NO_ERROR;
    }
    int fd = (int)hFile;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_ports.find(fd);
        if (it != g_ports.end()) {
            if (it->second.adopted) dos::line::RestoreSettings(fd, it->second.saved);
            // The line outlives this descriptor (a pseudo-terminal lives while
            // its master does): make it openable again.
            if (it->second.exclusive) ioctl(fd, TIOCNXCL);
            if (it->second.adopted || it->second.exclusive) dos::sig::ForgetLine(fd);
            g_ports.erase(it);
        }
    }
    // A file written lazily is closed by its writer, after the last bytes.
    APIRET rc;
    if (dos::filecache::Close(fd, &rc)) return rc;
    if (close(fd) != 0) return errno == EBADF ? ERROR_INVALID_HANDLE : NO_ERROR;
    return NO_ERROR;
}

namespace {

// A read straight from the descriptor: what a file or pipe gives.
APIRET ReadDirect(int fd, PVOID pBuffer, ULONG cbRead, PULONG pcbActual, USHORT timeout) {
    auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs(timeout));
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, RemainingMs(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ERROR_READ_FAULT;
        if (n == 0) return NO_ERROR;  // timeout, nothing came
        if (p.revents & POLLNVAL) return ERROR_INVALID_HANDLE;
        if (p.revents & POLLIN) {
            ssize_t got = read(fd, pBuffer, cbRead);
            if (got > 0) {
                if (pcbActual) *pcbActual = (ULONG)got;
                return NO_ERROR;
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        }
        // A hung-up line (other end closed, adapter gone) stays readable for
        // ever: wait out the timeout so that the reader does not spin.
        SleepUntil(deadline);
        return NO_ERROR;
    }
}

// Forgets what is buffered and looks at the descriptor again; false when it
// no longer names the line the buffer belongs to.
bool StillSameLine(int fd, const ReceiveBuffer &rx) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Port *port = Lookup(fd);
    return port && port->received.get() == &rx;
}

APIRET ReadBuffered(int fd, ReceiveBuffer &rx, BYTE *out, ULONG cbRead, PULONG pcbActual,
                    USHORT timeout, Clock::time_point now) {
    (void)now;
    std::lock_guard<std::mutex> hold(rx.lock);
    if (rx.head == rx.tail) {
        rx.head = rx.tail = 0;
        auto deadline = now + std::chrono::milliseconds(TimeoutMs(timeout));
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            int n = poll(&p, 1, RemainingMs(deadline));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return ERROR_READ_FAULT;
            if (n == 0) return NO_ERROR;  // timeout, nothing came
            if (p.revents & POLLNVAL) {
                StillSameLine(fd, rx);  // forgets the closed descriptor
                return ERROR_INVALID_HANDLE;
            }
            if (p.revents & POLLIN) {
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
            SleepUntil(deadline);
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

APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
    if (pcbActual) *pcbActual = 0;
    if (!pBuffer && cbRead) return ERROR_INVALID_PARAMETER;
    if (IsFakeRange(hFile)) {
        auto dev = FindFake(hFile);
        if (!dev) return ERROR_INVALID_HANDLE;
        USHORT timeout;
        {
            std::lock_guard<std::mutex> lock(dev->mutex);
            ULONG n = 0;
            while (n < cbRead && !dev->input.empty()) {
                ((BYTE *)pBuffer)[n++] = dev->input.front();
                dev->input.pop_front();
            }
            if (n || !cbRead) {
                if (pcbActual) *pcbActual = n;
                return NO_ERROR;
            }
            timeout = dev->dcb.usReadTimeout;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, TimeoutMs(timeout))));
        return NO_ERROR;
    }
    int fd = (int)hFile;
    USHORT timeout;
    std::shared_ptr<ReceiveBuffer> rx;
    const auto now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // A line read a moment ago is still the same line: skip the fstat.
        const Clock::rep ticks = now.time_since_epoch().count();
        Port *port = nullptr;
        auto it = g_ports.find(fd);
        if (it != g_ports.end() && it->second.received &&
            ticks - it->second.received->checked.load(std::memory_order_relaxed) <
                std::chrono::duration_cast<Clock::duration>(kIdentityCheck).count())
            port = &it->second;
        else if ((port = Lookup(fd)) && port->received)
            port->received->checked.store(ticks, std::memory_order_relaxed);
        if (!port) return ERROR_INVALID_HANDLE;
        timeout = port->dcb.usReadTimeout;
        rx = port->received;
    }
    if (!cbRead) return NO_ERROR;
    if (rx) return ReadBuffered(fd, *rx, (BYTE *)pBuffer, cbRead, pcbActual, timeout, now);
    return ReadDirect(fd, pBuffer, cbRead, pcbActual, timeout);
}

APIRET DosWrite(HFILE hFile, const void *pBuffer, ULONG cbWrite, PULONG pcbActual) {
    if (pcbActual) *pcbActual = 0;
    if (!pBuffer && cbWrite) return ERROR_INVALID_PARAMETER;
    if (IsFakeRange(hFile)) {
        auto dev = FindFake(hFile);
        if (!dev) return ERROR_INVALID_HANDLE;
        std::lock_guard<std::mutex> lock(dev->mutex);
        dev->output.insert(dev->output.end(), (const BYTE *)pBuffer, (const BYTE *)pBuffer + cbWrite);
        if (pcbActual) *pcbActual = cbWrite;
        return NO_ERROR;
    }
    int fd = (int)hFile;
    APIRET rc;
    if (dos::filecache::Write(fd, pBuffer, cbWrite, pcbActual, &rc)) return rc;
    USHORT timeout;
    bool terminal;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Port *port = Lookup(fd);
        if (!port) return ERROR_INVALID_HANDLE;
        timeout = port->dcb.usWriteTimeout;
        terminal = port->terminal;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs(timeout));
    ULONG done = 0;
    while (done < cbWrite) {
        pollfd p{fd, POLLOUT, 0};
        int n = poll(&p, 1, RemainingMs(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !(p.revents & POLLOUT)) break;
        // A blocking descriptor takes at least this much once it polls writable,
        // so the write cannot outlast the timeout by much.
        ULONG chunk = terminal ? std::min<ULONG>(cbWrite - done, 256) : cbWrite - done;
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

APIRET DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function, PVOID pParams, ULONG cbParmLenMax,
                   PULONG pcbParmLen, PVOID pData, ULONG cbDataLenMax, PULONG pcbDataLen) {
    if (IsFakeRange(hDevice)) {
        auto dev = FindFake(hDevice);
        if (!dev) return ERROR_INVALID_HANDLE;
        std::lock_guard<std::mutex> lock(dev->mutex);
        return FakeIoctl(*dev, category, function, pParams, cbParmLenMax, pcbParmLen, pData,
                         cbDataLenMax, pcbDataLen);
    }
    int fd = (int)hDevice;
    std::lock_guard<std::mutex> lock(g_mutex);
    Port *port = Lookup(fd);
    if (!port) return ERROR_INVALID_HANDLE;
    if (category != IOCTL_ASYNC || !port->terminal) return ERROR_BAD_COMMAND;
    return LineIoctl(fd, *port, function, pParams, cbParmLenMax, pcbParmLen, pData, cbDataLenMax,
                     pcbDataLen);
}

APIRET DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG pibActual) {
    if (pibActual) *pibActual = 0;
    if (IsFakeRange(hFile)) return ERROR_INVALID_FUNCTION;
    int fd = (int)hFile;
    int whence;
    switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return ERROR_INVALID_FUNCTION;
    }
    // Bytes still waiting belong where the pointer was.
    APIRET rc;
    if (dos::filecache::Flush(fd, &rc) && rc != NO_ERROR) return rc;
    struct Moved {
        off_t pos = -1;
        int error = 0;
    } moved;
    if (!RunBounded<Moved>(
            [fd, ib, whence] {
                Moved m;
                m.pos = lseek(fd, (off_t)ib, whence);
                m.error = m.pos < 0 ? errno : 0;
                return m;
            },
            nullptr, moved))
        return ERROR_GEN_FAILURE;
    off_t pos = moved.pos;
    if (pos < 0) return moved.error == ESPIPE ? ERROR_SEEK_ON_DEVICE : FromErrno(moved.error, ERROR_INVALID_FUNCTION);
    // At its end a file stays appended to: every write goes to the end, also
    // when another process writes to the file meanwhile.
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, method == FILE_END && ib == 0 ? (fl | O_APPEND) : (fl & ~O_APPEND));
    if (pibActual) *pibActual = pos > 0xFFFFFFFF ? 0xFFFFFFFFu : (ULONG)pos;
    return NO_ERROR;
}

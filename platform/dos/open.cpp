// DosOpen, DosClose and DosSetFilePtr: devices by name (made raw serial
// lines, exclusive when asked) and files by path. A call on a file that may
// hang (a network file system whose server went away) is bounded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dos/device.h"
#include "platform/dos/exclusive.h"
#include "platform/dos/filecache.h"
#include "platform/dos/line.h"
#include "platform/dos/network.h"
#include "platform/dos/paths.h"
#include "platform/dos/signals.h"

namespace dos::device {

namespace {

// How long opening or moving in a file may take before it counts as
// failed: a network file system whose server went away must not hang the
// caller.
constexpr auto kFileWait = std::chrono::seconds(2);

// A call on a file system that may hang (a network mount whose server went
// away) runs on a thread of its own, and the caller waits a bounded time.
// A result that comes too late goes to `late`, on that thread.
template <typename Result> struct BoundedCall {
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

// The flags of open(2) for DosOpen's: never waiting for a carrier, never
// the process's controlling terminal.
int OpenFlags(ULONG fsOpenMode) {
    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    switch (fsOpenMode & 0x0007) {
    case OPEN_ACCESS_WRITEONLY: flags |= O_WRONLY; break;
    case OPEN_ACCESS_READWRITE: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
    }
    return flags;
}

// The answer to an open that another holds (or the lock failed otherwise):
// the descriptor is closed.
APIRET Refused(int fd, int error) {
    close(fd);
    return error == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : FromErrno(error, ERROR_OPEN_FAILED);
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
APIRET OpenFile(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG fsOpenFlags,
                ULONG fsOpenMode) {
    const int flags = OpenFlags(fsOpenMode);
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
    if (fd < 0)
        return o.error == ENOENT ? ERROR_PATH_NOT_FOUND : FromErrno(o.error, ERROR_OPEN_FAILED);
    if ((fsOpenMode & 0x0070) == OPEN_SHARE_DENYREADWRITE)
        if (int e = dos::exclusive::Lock(fd)) return Refused(fd, e);
    Port port = NewPort(fd, true, false);
    if ((fsOpenMode & 0x0007) != OPEN_ACCESS_READONLY) dos::filecache::Attach(fd);
    AddPort(fd, std::move(port));
    *phf = (HFILE)fd;
    if (pulAction) *pulAction = existed ? FILE_EXISTED : FILE_CREATED;
    return NO_ERROR;
}

}  // namespace

}  // namespace dos::device

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PVOID peaop2) {
    (void)cbFile;
    (void)ulAttribute;
    (void)peaop2;
    using namespace dos::device;
    if (!pszFileName || !phf || !*pszFileName) return ERROR_INVALID_PARAMETER;
    // A device is never created: an open that may create names a file.
    if ((fsOpenFlags & 0xF0) == OPEN_ACTION_CREATE_IF_NEW)
        return OpenFile(pszFileName, phf, pulAction, fsOpenFlags, fsOpenMode);
    if (dos::net::IsNetworkName(pszFileName)) {
        APIRET rc = dos::net::Open(pszFileName, phf);
        if (rc == NO_ERROR && pulAction) *pulAction = FILE_EXISTED;
        return rc;
    }
    std::string path;
    APIRET rc = dos::paths::ResolveDeviceName(pszFileName, path);
    if (rc != NO_ERROR) return rc;

    const int flags = OpenFlags(fsOpenMode);
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) return FromErrno(errno, ERROR_OPEN_FAILED);

    bool terminal = dos::line::IsTerminal(fd);
    bool exclusive = false;
    if ((fsOpenMode & 0x0070) == OPEN_SHARE_DENYREADWRITE) {
        // Exclusive: a second Morvex (or anyone honouring the lock) is refused.
        const int e =
            terminal ? dos::exclusive::TakeLine(fd, &exclusive) : dos::exclusive::Lock(fd);
        if (e) return Refused(fd, e);
    }
    // The open never waited for a carrier; from here on poll() bounds the waits.
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

    Port port = NewPort(fd, true, terminal);
    port.exclusive = exclusive;
    // Released even when the process dies of a crash or a signal.
    if (exclusive) dos::sig::KeepLine(fd, {}, true);
    AddPort(fd, std::move(port));
    *phf = (HFILE)fd;
    if (pulAction) *pulAction = FILE_EXISTED;
    return NO_ERROR;
}

APIRET DosClose(HFILE hFile) {
    using namespace dos::device;
    if (IsDevice(hFile)) return DeviceClose(hFile);
    int fd = (int)hFile;
    ForgetPort(fd);
    // A file written lazily is closed by its writer, after the last bytes.
    APIRET rc;
    if (dos::filecache::Close(fd, &rc)) return rc;
    if (close(fd) != 0) return errno == EBADF ? ERROR_INVALID_HANDLE : NO_ERROR;
    return NO_ERROR;
}

APIRET DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG pibActual) {
    using namespace dos::device;
    if (pibActual) *pibActual = 0;
    if (IsDevice(hFile)) return ERROR_INVALID_FUNCTION;
    int fd = (int)hFile;
    int whence;
    switch (method) {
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
    if (pos < 0)
        return moved.error == ESPIPE ? ERROR_SEEK_ON_DEVICE
                                     : FromErrno(moved.error, ERROR_INVALID_FUNCTION);
    // At its end a file stays appended to: every write goes to the end, also
    // when another process writes to the file meanwhile.
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1)
        fcntl(fd, F_SETFL, method == FILE_END && ib == 0 ? (fl | O_APPEND) : (fl & ~O_APPEND));
    if (pibActual) *pibActual = pos > 0xFFFFFFFF ? 0xFFFFFFFFu : (ULONG)pos;
    return NO_ERROR;
}

// The rule by which one process at a time has a line (or a file opened to
// deny others): an advisory lock that every Morvex takes and honours, as do
// other programs that lock their ports, and on a terminal also the kernel's
// exclusive mode, which refuses any later open outright. DosOpen takes a
// line by it and the desktop's port chooser tells "in use" by it, so the
// two always agree. Header-only: the chooser is a program of its own.
#pragma once

#include <sys/file.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace dos::exclusive {

// Takes the lock: 0, or the errno of the refusal (EWOULDBLOCK: another
// holds it).
inline int Lock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

// Takes a terminal line: the lock, then the kernel's exclusive mode, which
// lasts until the line's last close or TIOCNXCL. Returns as Lock; `kernel`
// tells whether the exclusive mode took (it may not, and the lock still
// holds the line for those who honour it).
inline int TakeLine(int fd, bool *kernel) {
    *kernel = false;
    if (int e = Lock(fd)) return e;
    *kernel = ioctl(fd, TIOCEXCL) == 0;
    return 0;
}

// Whether another process holds the line by the lock (taken and let go).
inline bool Held(int fd) {
    if (Lock(fd) != 0) return true;
    flock(fd, LOCK_UN);
    return false;
}

}  // namespace dos::exclusive

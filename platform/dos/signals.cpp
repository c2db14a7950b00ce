// Termination and crash signals. Nothing in a handler allocates, locks or
// touches the program's state: a termination signal writes one byte to a
// pipe (the self-pipe pattern) and a crash signal writes the kept terminal
// settings back with one system call per line before the signal goes on.
#include "platform/dos/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/dos/line.h"

namespace dos::sig {

namespace {

// A handful of lines at most: the program uses one.
constexpr int kLines = 8;
constexpr size_t kSavedMax = 64;

// A slot is in use while `fd` is not -1. Writers fill a slot while its fd
// is -1 and publish the fd last; a handler reads only published slots.
struct KeptLine {
    std::atomic<int> fd{-1};
    dev_t device = 0;
    ino_t inode = 0;
    uint8_t saved[kSavedMax];
    size_t size = 0;
    bool exclusive = false;
};

KeptLine gLines[kLines];
std::mutex gKeepMutex;  // between the threads that keep and forget lines

const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGQUIT};
const int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction gPrevious[NSIG];

int gPipe[2] = {-1, -1};
std::atomic<int> gRequests{0};

// Safe in a signal handler: fstat, ioctl.
void PutLinesRight() {
    for (KeptLine &line : gLines) {
        int fd = line.fd.load(std::memory_order_acquire);
        if (fd < 0) continue;
        // A descriptor that names another file by now is left alone.
        struct stat st;
        if (fstat(fd, &st) != 0 || st.st_dev != line.device || st.st_ino != line.inode) continue;
        if (line.size) dos::line::RestoreSavedBytes(fd, line.saved, line.size);
        if (line.exclusive) dos::line::ReleaseExclusive(fd);
    }
}

void OnCrash(int sig, siginfo_t *info, void *) {
    int saved = errno;
    PutLinesRight();
    // From here the signal has the course it had before: the default
    // (a core, the end) or a handler that was there first.
    sigaction(sig, &gPrevious[sig], nullptr);
    // A fault comes back by itself when the instruction runs again; a signal
    // that was sent is sent again, and arrives as soon as this returns.
    if (!info || info->si_code <= 0 || sig == SIGABRT || sig == SIGQUIT) raise(sig);
    errno = saved;
}

void OnTermination(int sig) {
    int saved = errno;
    if (gRequests.fetch_add(1, std::memory_order_relaxed) + 1 >= 3) {
        // Asked three times: the program is not ending, so the signal ends it.
        PutLinesRight();
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(sig, &dfl, nullptr);
        raise(sig);
    } else if (gPipe[1] >= 0) {
        char b = (char)sig;
        ssize_t n = write(gPipe[1], &b, 1);
        (void)n;  // a full pipe already holds a request
    }
    errno = saved;
}

// Kept for the life of the process (and seen by the leak checker).
void *gAlternateStack = nullptr;

void GiveAlternateStack() {
    // A crash by stack overflow needs another stack to run the handler on.
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    const size_t size = 64 * 1024;
    gAlternateStack = std::malloc(size);
    if (!gAlternateStack) return;
    stack_t alt;
    alt.ss_sp = gAlternateStack;
    alt.ss_size = size;
    alt.ss_flags = 0;
    sigaltstack(&alt, nullptr);
}

void InstallCrashHandlers() {
    GiveAlternateStack();
    for (int sig : kCrashSignals) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = OnCrash;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &gPrevious[sig]);
    }
}

}  // namespace

void KeepLine(int fd, const std::vector<uint8_t> &saved, bool exclusive) {
    if (fd < 0 || saved.size() > kSavedMax) return;
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    std::lock_guard<std::mutex> lock(gKeepMutex);
    static std::once_flag installed;
    std::call_once(installed, InstallCrashHandlers);
    KeptLine *slot = nullptr;
    for (KeptLine &line : gLines)
        if (line.fd.load(std::memory_order_relaxed) == fd) slot = &line;
    for (KeptLine &line : gLines)
        if (!slot && line.fd.load(std::memory_order_relaxed) < 0) slot = &line;
    if (!slot) return;
    slot->fd.store(-1, std::memory_order_release);
    slot->device = st.st_dev;
    slot->inode = st.st_ino;
    if (!saved.empty()) std::memcpy(slot->saved, saved.data(), saved.size());
    slot->size = saved.size();
    slot->exclusive = exclusive;
    slot->fd.store(fd, std::memory_order_release);
}

void ForgetLine(int fd) {
    std::lock_guard<std::mutex> lock(gKeepMutex);
    for (KeptLine &line : gLines)
        if (line.fd.load(std::memory_order_relaxed) == fd)
            line.fd.store(-1, std::memory_order_release);
}

void IgnoreWriteSignals() {
    static std::once_flag done;
    std::call_once(done, [] {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = SIG_IGN;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGPIPE, &sa, nullptr);
        sigaction(SIGXFSZ, &sa, nullptr);
    });
}

int WatchTermination() {
    static std::once_flag done;
    std::call_once(done, [] {
        IgnoreWriteSignals();
        if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            gPipe[0] = gPipe[1] = -1;
            return;
        }
        for (int sig : kTerminationSignals) {
            struct sigaction previous;
            if (sigaction(sig, nullptr, &previous) != 0) continue;
            // Started with the signal ignored (nohup, a background job):
            // it stays ignored.
            if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
            struct sigaction sa;
            std::memset(&sa, 0, sizeof sa);
            sa.sa_handler = OnTermination;
            sa.sa_flags = SA_RESTART;
            sigemptyset(&sa.sa_mask);
            for (int other : kTerminationSignals) sigaddset(&sa.sa_mask, other);
            sigaction(sig, &sa, nullptr);
        }
    });
    return gPipe[0];
}

int TakeTerminationRequests() {
    if (gPipe[0] < 0) return 0;
    int count = 0;
    char buf[64];
    for (;;) {
        ssize_t n = read(gPipe[0], buf, sizeof buf);
        if (n > 0) {
            count += (int)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return count;
    }
}

}  // namespace dos::sig

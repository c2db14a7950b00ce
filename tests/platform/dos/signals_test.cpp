// Signals in the layer, each in a child process that really gets them: a
// termination signal becomes a request on a pipe, a third one ends the
// process after all, and a crash gives an adopted line its settings back
// and then ends the process.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "platform/dos/signals.h"
#include "platform/platform.h"
#include "support/pty.h"

namespace {

// Cooked settings far from what the layer makes of a line.
void MakeCooked(int fd) {
    termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    t.c_lflag |= ECHO | ICANON | ISIG;
    t.c_oflag |= OPOST | ONLCR;
    t.c_iflag |= ICRNL | IXON;
    cfsetspeed(&t, B19200);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

bool SameSettings(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// Adopts the line as the program does with a handle it was given: the
// first control call makes it raw.
void Adopt(int fd) {
    DCBINFO dcb;
    ULONG cb = sizeof dcb;
    if (DosDevIOCtl((HFILE)fd, IOCTL_ASYNC, ASYNC_GETDCBINFO, nullptr, 0, nullptr, &dcb, cb, &cb) !=
        NO_ERROR)
        _exit(90);
    termios t;
    if (tcgetattr(fd, &t) != 0 || (t.c_lflag & ECHO)) _exit(91);  // not raw
}

// Runs `body` in a child; returns its wait status.
int InChild(const std::function<void()> &body) {
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(DosSignals, TerminationIsARequestUntilTheThirdSignal) {
    Pty pty;
    MakeCooked(pty.slave);
    termios before;
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    const int slave = pty.slave;
    int status = InChild([slave] {
        Adopt(slave);
        int fd = dos::sig::WatchTermination();
        if (fd < 0 || dos::sig::WatchTermination() != fd) _exit(92);
        // SIGTERM, SIGINT and SIGHUP ask; the process goes on.
        raise(SIGHUP);
        raise(SIGINT);
        if (dos::sig::TakeTerminationRequests() != 2) _exit(93);
        if (dos::sig::TakeTerminationRequests() != 0) _exit(94);
        // The third time it is not asked but done, the line put right first.
        raise(SIGTERM);
        _exit(95);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    termios after;
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(SameSettings(after, before));
}

TEST(DosSignals, ACrashGivesTheAdoptedLineBackAndStillEndsTheProcess) {
    // A signal sent by another process and a real fault of the program.
    struct Case {
        const char *name;
        std::function<void()> crash;
    } cases[] = {
        {"SIGABRT sent", [] { kill(getpid(), SIGABRT); }},
        {"SIGBUS sent", [] { kill(getpid(), SIGBUS); }},
        {"read-only page written",
         [] {
             void *page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             if (page != MAP_FAILED) *(volatile int *)page = 1;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        MakeCooked(pty.slave);
        termios before;
        ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
        const int slave = pty.slave;
        int status = InChild([slave, &c] {
            struct rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);
            Adopt(slave);
            c.crash();
            _exit(96);
        });
        // Ended by the signal, or by a sanitizer's handler that had it first.
        EXPECT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) >= 90))
            << "exit status " << WEXITSTATUS(status);
        termios after;
        ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
        EXPECT_TRUE(SameSettings(after, before));
    }
}

}  // namespace

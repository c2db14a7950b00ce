// Runs part of a test as another user. Root may write what a file's mode
// forbids, and the tests run as root in CI, so permissions are tried by a
// child process that gives up root. With a home directory given, the child
// also gets a mount namespace of its own in which /etc/passwd lists it with
// that home: the password database is real, and nothing of the machine's
// changes.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace testsupport {

struct OtherUser {
    uid_t uid;
    gid_t gid;
};

// nobody, whose home does not exist.
inline OtherUser Nobody() { return {65534, 65534}; }

// An id that the password database does not know yet (for a user of our own).
inline OtherUser UnknownUser() {
    uid_t uid = 64000;
    while (getpwuid(uid) != nullptr) ++uid;
    return {uid, (gid_t)uid};
}

struct UserRun {
    bool ran = false;    // false: the child could not become the user
    std::string report;  // what the piece returned, or why it could not run
};

// Runs `piece` in a child as `user` (no supplementary groups) and returns
// the text it returned. `home`, when not empty, is the user's home directory
// in the password database the child sees.
inline UserRun RunAsUser(OtherUser user, const std::string &home,
                         const std::function<std::string()> &piece) {
    UserRun result;
    std::string passwd;
    if (!home.empty()) {
        char tmpl[] = "/tmp/morvex-passwd-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0) {
            result.report = "no temporary passwd file";
            return result;
        }
        fchmod(fd, 0644);  // read by everyone, as the real one is
        close(fd);
        passwd = tmpl;
        std::ifstream in("/etc/passwd");
        std::stringstream all;
        all << in.rdbuf();
        std::ofstream out(passwd);
        out << all.str() << "morvex-test:x:" << user.uid << ":" << user.gid
            << ":Morvex test:" << home << ":/bin/sh\n";
    }
    int pipefd[2];
    if (pipe(pipefd) != 0) {
        result.report = "no pipe";
        return result;
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        std::string report;
        int code = 0;
        auto fail = [&](const char *what) {
            report = std::string(what) + ": " + strerror(errno);
            code = 77;
        };
        if (!passwd.empty()) {
            if (unshare(CLONE_NEWNS) != 0)
                fail("unshare");
            else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                fail("private mounts");
            else if (mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
                fail("bind /etc/passwd");
        }
        if (code == 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
             setresuid(user.uid, user.uid, user.uid) != 0))
            fail("change ids");
        if (code == 0) report = piece();
        size_t done = 0;
        while (done < report.size()) {
            ssize_t n = write(pipefd[1], report.data() + done, report.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        _exit(code);
    }
    close(pipefd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) result.report.append(buf, size_t(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!passwd.empty()) unlink(passwd.c_str());
    result.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!WIFEXITED(status))
        result.report = "the child ended by signal " + std::to_string(WTERMSIG(status));
    return result;
}

}  // namespace testsupport

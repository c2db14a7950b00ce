// Programs that talk over a line of their own (a socket pair).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// The program's path on PATH, or "" when there is none. A name with a
// slash is taken as it stands.
std::string FindOnPath(const char *name) {
    if (!name || !*name) return "";
    if (std::strchr(name, '/')) return access(name, X_OK) == 0 ? name : "";
    const char *path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The test is <= so that an empty last entry is searched too. For "/bin:" the size is 5: the
    // first pass takes positions 0 to 4 and sets start to 5, the second finds an empty entry,
    // looks in "." and ends the loop with start at 6.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string full = dir + "/" + name;
        struct stat st;
        // A directory can carry execute permission as well, so only a regular file counts. stat
        // follows links, so a link to a program is found.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0)
            return full;
        start = end + 1;
    }
    return "";
}

// Results of children that ended, kept until asked for once.
std::mutex gChildren;

}  // namespace

// The answer holds only for the moment of the search: the file may go before DosStartPeer looks
// for it again.
APIRET DosSearchProgram(PCSZ pszName) {
    return FindOnPath(pszName).empty() ? ERROR_FILE_NOT_FOUND : NO_ERROR;
}

// The child gets one end of a socket pair as both its input and its output; the caller gets the
// other end and must close it, as well as the read end of the error pipe if phfErr is given.
// Without phfErr the child's messages are dropped. The output parameters are written only on
// success, and the child is left for DosWaitChild to collect.
APIRET DosStartPeer(PCSZ const *apszArgs, PCSZ pszDir, PHFILE phfLine, PHFILE phfErr, PPID ppid) {
    if (!apszArgs || !apszArgs[0] || !phfLine || !ppid) return ERROR_INVALID_PARAMETER;
    const std::string program = FindOnPath(apszArgs[0]);
    if (program.empty()) return ERROR_FILE_NOT_FOUND;
    std::vector<char *> argv;
    for (size_t i = 0; apszArgs[i]; i++) argv.push_back(const_cast<char *>(apszArgs[i]));
    argv.push_back(nullptr);

    int sv[2];
    // Close-on-exec keeps both ends out of other programs this process starts. The copies that
    // dup2 puts on 0 and 1 do not carry the flag, so the child keeps those.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return ERROR_GEN_FAILURE;
    int err[2] = {-1, -1};
    if (phfErr && pipe2(err, O_CLOEXEC) != 0) {
        close(sv[0]);
        close(sv[1]);
        return ERROR_GEN_FAILURE;
    }
    // Room for a window of protocol data each way.
    int cb = 256 * 1024;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &cb, sizeof cb);
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &cb, sizeof cb);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 1);
    if (phfErr)
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    else
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (pszDir && *pszDir) posix_spawn_file_actions_addchdir_np(&fa, pszDir);
    // The child starts with the signals as a shell would give them, not
    // with this process's handlers and mask.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // The variables it may need, by name: its programs (PATH), the user's
    // folders (xdg-user-dir), the locale of its messages.
    std::vector<std::string> env;
    const char *const apszNames[] = {"PATH", "HOME", "XDG_CONFIG_HOME", "LANG", "LC_ALL"};
    const char *const apszValues[] = {std::getenv("PATH"), std::getenv("HOME"),
                                      std::getenv("XDG_CONFIG_HOME"), std::getenv("LANG"),
                                      std::getenv("LC_ALL")};
    for (size_t i = 0; i < sizeof apszNames / sizeof apszNames[0]; i++)
        if (apszValues[i]) env.push_back(std::string(apszNames[i]) + "=" + apszValues[i]);
    std::vector<char *> envp;
    // The pointers are taken only once env is complete, since a growing vector may move its
    // strings and leave envp pointing at freed memory.
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // While the parent held a copy of the child's end, reading its own end would not report end of
    // file after the child is gone. The same goes for the error pipe.
    close(sv[1]);
    if (phfErr) close(err[1]);
    // posix_spawn returns the error number itself, so rc is tested and not errno.
    if (rc != 0) {
        close(sv[0]);
        if (phfErr) close(err[0]);
        return rc == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_GEN_FAILURE;
    }
    *phfLine = (HFILE)sv[0];
    if (phfErr) *phfErr = (HFILE)err[0];
    *ppid = (PID)pid;
    return NO_ERROR;
}

APIRET DosKillProcess(ULONG action, PID pid) {
    (void)action;
    // kill takes 0 or a negative number to mean a group of processes, and a PID above INT_MAX
    // would turn negative in the cast.
    if (pid == 0 || pid > (PID)INT_MAX) return ERROR_INVALID_PARAMETER;
    return kill((pid_t)pid, SIGKILL) == 0 ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

APIRET DosWaitChild(ULONG action, ULONG option, PRESULTCODES pres, PPID ppidOut, PID pid) {
    (void)action;
    if (pid == 0 || pid > (PID)INT_MAX) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(gChildren);
    int status = 0;
    pid_t got;
    // A wait cut short by a signal is started again. With WNOHANG a result of 0 means that the
    // child still runs.
    do got = waitpid((pid_t)pid, &status, option == DCWW_NOWAIT ? WNOHANG : 0);
    while (got < 0 && errno == EINTR);
    if (got == 0) return ERROR_CHILD_NOT_COMPLETE;
    // A child that was already collected ends here too, as its status can be fetched only once.
    if (got < 0) return ERROR_INVALID_PARAMETER;
    if (pres) {
        // The exit code has a meaning only for a child that ended by itself: exit(3) gives TC_EXIT
        // and 3, while SIGKILL gives TC_KILLED and 9.
        pres->codeTerminate = WIFSIGNALED(status) ? TC_KILLED : TC_EXIT;
        pres->codeResult =
            WIFSIGNALED(status) ? (ULONG)WTERMSIG(status) : (ULONG)WEXITSTATUS(status);
    }
    if (ppidOut) *ppidOut = (PID)got;
    return NO_ERROR;
}

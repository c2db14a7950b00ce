// Files and directories by name: path information, new directories, the
// user's configuration and home directories, renames that never replace,
// removal and listings. Names are resolved as paths.h says (the lookups).
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dos/paths.h"
#include "platform/platform.h"

namespace {

APIRET PathError(int e) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case ENOTEMPTY: return ERROR_ACCESS_DENIED;
    default: return ERROR_GEN_FAILURE;
    }
}

APIRET CopyOut(const std::string &text, PVOID pBuf, ULONG cbBuf) {
    if (text.size() + 1 > cbBuf) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(pBuf, text.c_str(), text.size() + 1);
    return NO_ERROR;
}

}  // namespace

APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
    if (!pszPathName || !*pszPathName || !pInfoBuf) return ERROR_INVALID_PARAMETER;
    std::string path = pszPathName;
    switch (ulInfoLevel) {
    case FIL_QUERYFULLNAME: {
        if (path[0] != '/') {
            std::vector<char> cwd(PATH_MAX);
            if (!getcwd(cwd.data(), cwd.size())) return PathError(errno);
            path = std::string(cwd.data()) + "/" + path;
        }
        return CopyOut(dos::paths::ResolvePath(path), pInfoBuf, cbInfoBuf);
    }
    case FIL_STANDARD: {
        if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
        std::string resolved = dos::paths::ResolvePath(path);
        struct stat st;
        if (stat(resolved.c_str(), &st) != 0) return PathError(errno);
        FILESTATUS3 fs;
        std::memset(&fs, 0, sizeof fs);
        if (S_ISDIR(st.st_mode)) fs.attrFile |= FILE_DIRECTORY;
        // Whether this process may write it: its effective ids decide, as
        // they decide the open (root may write what its mode forbids).
        if (faccessat(AT_FDCWD, resolved.c_str(), W_OK, AT_EACCESS) != 0)
            fs.attrFile |= FILE_READONLY;
        std::memcpy(pInfoBuf, &fs, sizeof fs);
        return NO_ERROR;
    }
    default: return ERROR_INVALID_PARAMETER;
    }
}

APIRET DosCreateDir(PCSZ pszDirName, PVOID peaop2) {
    (void)peaop2;
    if (!pszDirName || !*pszDirName) return ERROR_INVALID_PARAMETER;
    // The program makes directories only for its user's own files.
    if (mkdir(dos::paths::ResolvePath(pszDirName).c_str(), 0700) != 0) return PathError(errno);
    return NO_ERROR;
}

// The home directory of the process's user in the password database, or "".
static std::string PasswordHome() {
    long cbMax = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(cbMax > 0 ? size_t(cbMax) : 16384);
    struct passwd pw, *ppw = nullptr;
    int rc;
    while ((rc = getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &ppw)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !ppw || !ppw->pw_dir || ppw->pw_dir[0] != '/') return "";
    std::string home = ppw->pw_dir;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home;
}

APIRET DosQueryUserConfigDir(ULONG cbName, PCHAR pch) {
    if (!pch || cbName == 0) return ERROR_INVALID_PARAMETER;
    // The user's own choice of the directory, where it is absolute (as the
    // XDG base directories want) and not somebody else's: with `sudo -E`
    // root would otherwise leave root's files in the user's directory.
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        struct stat st;
        if (stat(xdg, &st) != 0 ? errno == ENOENT : S_ISDIR(st.st_mode) && st.st_uid == geteuid()) {
            std::string dir = xdg;
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            return CopyOut(dir, pch, cbName);
        }
    }
    // The password database, not $HOME: the directory belongs to the user
    // the files will belong to, whatever the environment says.
    std::string home = PasswordHome();
    if (home.empty()) return ERROR_PATH_NOT_FOUND;
    return CopyOut(home == "/" ? "/.config" : home + "/.config", pch, cbName);
}

APIRET DosQueryUserHomeDir(ULONG cbName, PCHAR pch) {
    if (!pch || cbName == 0) return ERROR_INVALID_PARAMETER;
    // As the desktop's user folders have it (xdg-user-dir): $HOME.
    if (const char *home = std::getenv("HOME"); home && home[0] == '/') {
        std::string dir = home;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return CopyOut(dir, pch, cbName);
    }
    std::string home = PasswordHome();
    return home.empty() ? ERROR_PATH_NOT_FOUND : CopyOut(home, pch, cbName);
}

// ---- Renames that never replace, removal, listings ----
APIRET DosMove(PCSZ pszOld, PCSZ pszNew) {
    if (!pszOld || !pszNew || !*pszOld || !*pszNew) return ERROR_INVALID_PARAMETER;
    if (renameat2(AT_FDCWD, pszOld, AT_FDCWD, pszNew, RENAME_NOREPLACE) == 0) return NO_ERROR;
    if (errno != EINVAL && errno != ENOSYS) return PathError(errno);
    // A file system without the no-replace rename: a link fails on an
    // existing name, then the old name goes.
    if (link(pszOld, pszNew) != 0) return PathError(errno);
    unlink(pszOld);
    return NO_ERROR;
}

APIRET DosDelete(PCSZ pszFile) {
    if (!pszFile || !*pszFile) return ERROR_INVALID_PARAMETER;
    return unlink(pszFile) == 0 ? NO_ERROR : PathError(errno);
}

APIRET DosDeleteDir(PCSZ pszDir) {
    if (!pszDir || !*pszDir) return ERROR_INVALID_PARAMETER;
    return rmdir(pszDir) == 0 ? NO_ERROR : PathError(errno);
}

APIRET DosQueryFileSize(PCSZ pszFile, PULONG pcb) {
    if (!pszFile || !pcb) return ERROR_INVALID_PARAMETER;
    struct stat st;
    if (stat(pszFile, &st) != 0) return PathError(errno);
    if (!S_ISREG(st.st_mode) || st.st_size > (off_t)0xFFFFFFFFu) return ERROR_ACCESS_DENIED;
    *pcb = (ULONG)st.st_size;
    return NO_ERROR;
}

APIRET DosQueryFreeSpace(PCSZ pszPath, PULONG pckbFree) {
    if (!pszPath || !*pszPath || !pckbFree) return ERROR_INVALID_PARAMETER;
    struct statvfs sv;
    if (statvfs(pszPath, &sv) != 0) return PathError(errno);
    unsigned long long kb = (unsigned long long)sv.f_bavail * sv.f_frsize / 1024;
    *pckbFree = kb > 0xFFFFFFFFull ? 0xFFFFFFFFu : (ULONG)kb;
    return NO_ERROR;
}

namespace {

std::mutex gDirs;
std::map<HDIR, DIR *> mapDirs;
HDIR hdirNext = 1;

APIRET NextEntry(DIR *dir, PFILEFINDBUF3 pfind) {
    while (struct dirent *e = readdir(dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        struct stat st;
        // Links are not followed: a name that points elsewhere is skipped.
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        if (std::strlen(e->d_name) >= sizeof pfind->achName) continue;
        pfind->attrFile = S_ISDIR(st.st_mode) ? FILE_DIRECTORY : 0;
        pfind->cbFile = st.st_size > (off_t)0xFFFFFFFFu ? 0xFFFFFFFFu : (ULONG)st.st_size;
        std::strcpy(pfind->achName, e->d_name);
        return NO_ERROR;
    }
    return ERROR_NO_MORE_FILES;
}

}  // namespace

APIRET DosFindFirst(PCSZ pszDir, HDIR *phdir, PFILEFINDBUF3 pfind) {
    if (!pszDir || !phdir || !pfind) return ERROR_INVALID_PARAMETER;
    DIR *dir = opendir(pszDir);
    if (!dir) return PathError(errno);
    APIRET rc = NextEntry(dir, pfind);
    if (rc != NO_ERROR) {
        closedir(dir);
        return rc;
    }
    std::lock_guard<std::mutex> lock(gDirs);
    *phdir = hdirNext++;
    mapDirs[*phdir] = dir;
    return NO_ERROR;
}

APIRET DosFindNext(HDIR hdir, PFILEFINDBUF3 pfind) {
    std::lock_guard<std::mutex> lock(gDirs);
    auto it = mapDirs.find(hdir);
    if (it == mapDirs.end() || !pfind) return ERROR_INVALID_HANDLE;
    return NextEntry(it->second, pfind);
}

APIRET DosFindClose(HDIR hdir) {
    std::lock_guard<std::mutex> lock(gDirs);
    auto it = mapDirs.find(hdir);
    if (it == mapDirs.end()) return ERROR_INVALID_HANDLE;
    closedir(it->second);
    mapDirs.erase(it);
    return NO_ERROR;
}

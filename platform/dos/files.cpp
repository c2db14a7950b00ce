// Files and directories by name: path information, new directories, the
// user's configuration directory, and the case-insensitive resolution of the
// names the program builds in upper case.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/files.h"
#include "platform/platform.h"

namespace dos::files {

namespace {

bool SameIgnoringCase(const char *a, const std::string &b) {
    size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return a[i] == '\0' && i == b.size();
}

}  // namespace

bool FindEntry(const std::string &dir, const std::string &name, std::string &found) {
    struct stat st;
    std::string base = dir.empty() ? "" : (dir.back() == '/' ? dir : dir + "/");
    if (lstat((base + name).c_str(), &st) == 0) {
        found = name;
        return true;
    }
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return false;
    bool any = false;
    while (struct dirent *ent = readdir(d)) {
        if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0)
            continue;
        if (SameIgnoringCase(ent->d_name, name) && (!any || ent->d_name < found)) {
            found = ent->d_name;
            any = true;
        }
    }
    closedir(d);
    return any;
}

std::string ResolvePath(const std::string &path) {
    std::string out = !path.empty() && path[0] == '/' ? "/" : "";
    bool missing = false;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty())
            continue;
        if (!out.empty() && out.back() != '/')
            out += '/';
        std::string found;
        if (part == "." || part == ".." || missing || !FindEntry(out, part, found)) {
            out += part;
            // Below a missing component nothing can exist to match.
            missing = missing || (part != "." && part != "..");
        } else {
            out += found;
        }
    }
    return out;
}

}  // namespace dos::files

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
    case EEXIST: return ERROR_ACCESS_DENIED;
    default: return ERROR_GEN_FAILURE;
    }
}

APIRET CopyOut(const std::string &text, PVOID pBuf, ULONG cbBuf) {
    if (text.size() + 1 > cbBuf)
        return ERROR_BUFFER_OVERFLOW;
    std::memcpy(pBuf, text.c_str(), text.size() + 1);
    return NO_ERROR;
}

}  // namespace

APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
    if (!pszPathName || !*pszPathName || !pInfoBuf)
        return ERROR_INVALID_PARAMETER;
    std::string path = pszPathName;
    switch (ulInfoLevel) {
    case FIL_QUERYFULLNAME: {
        if (path[0] != '/') {
            std::vector<char> cwd(PATH_MAX);
            if (!getcwd(cwd.data(), cwd.size()))
                return PathError(errno);
            path = std::string(cwd.data()) + "/" + path;
        }
        return CopyOut(dos::files::ResolvePath(path), pInfoBuf, cbInfoBuf);
    }
    case FIL_STANDARD: {
        if (cbInfoBuf < sizeof(FILESTATUS3))
            return ERROR_BUFFER_OVERFLOW;
        std::string resolved = dos::files::ResolvePath(path);
        struct stat st;
        if (stat(resolved.c_str(), &st) != 0)
            return PathError(errno);
        FILESTATUS3 fs;
        std::memset(&fs, 0, sizeof fs);
        if (S_ISDIR(st.st_mode))
            fs.attrFile |= FILE_DIRECTORY;
        // Whether this process may write it: its effective ids decide, as
        // they decide the open (root may write what its mode forbids).
        if (faccessat(AT_FDCWD, resolved.c_str(), W_OK, AT_EACCESS) != 0)
            fs.attrFile |= FILE_READONLY;
        std::memcpy(pInfoBuf, &fs, sizeof fs);
        return NO_ERROR;
    }
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

APIRET DosCreateDir(PCSZ pszDirName, PVOID peaop2) {
    (void)peaop2;
    if (!pszDirName || !*pszDirName)
        return ERROR_INVALID_PARAMETER;
    // The program makes directories only for its user's own files.
    if (mkdir(dos::files::ResolvePath(pszDirName).c_str(), 0700) != 0)
        return PathError(errno);
    return NO_ERROR;
}

APIRET DosQueryUserConfigDir(ULONG cbName, PCHAR pch) {
    if (!pch || cbName == 0)
        return ERROR_INVALID_PARAMETER;
    // The password database, not $HOME: the directory belongs to the user
    // the files will belong to, whatever the environment says.
    long cbMax = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(cbMax > 0 ? size_t(cbMax) : 16384);
    struct passwd pw, *ppw = nullptr;
    int rc;
    while ((rc = getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &ppw)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !ppw || !ppw->pw_dir || ppw->pw_dir[0] != '/')
        return ERROR_PATH_NOT_FOUND;
    std::string home = ppw->pw_dir;
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return CopyOut(home == "/" ? "/.config" : home + "/.config", pch, cbName);
}

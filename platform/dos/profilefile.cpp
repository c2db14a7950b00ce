// The file of a profile: read whole (a FIFO in its place cannot hang the
// open, and a file larger than any profile is refused unread), saved whole
// to a new file beside it that is then renamed over the old one, so a crash
// never leaves half a profile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/profile.h"

namespace dos::profile {

namespace {

bool WriteAll(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// A name for the new file beside the profile that nothing else uses yet.
std::string TempName(const std::string &dir, const std::string &name, unsigned attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.%lx", (long)getpid(), attempt,
                  (unsigned long)std::chrono::steady_clock::now().time_since_epoch().count());
    return dir + "/." + name + suffix;
}

}  // namespace

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool ReadFile(const std::string &path, std::string *data, bool *missing) {
    *missing = false;
    // Non-blocking, so that a FIFO in the profile's place cannot hang the open.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        errno = e;
        return false;
    }
    if (size_t(st.st_size) > kMaxProfileSize) {
        close(fd);
        errno = EFBIG;
        return false;
    }
    data->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            close(fd);
            errno = e;
            return false;
        }
        if (n == 0) break;
        data->append(buf, size_t(n));
        if (data->size() > kMaxProfileSize) {  // it grew while being read
            close(fd);
            errno = EFBIG;
            return false;
        }
    }
    close(fd);
    return true;
}

int Save(const Profile &p) {
    std::string target = p.path;
    // A profile that is a link stays one: the file it names is replaced.
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (realpath(target.c_str(), real)) target = real;
    }
    bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    // The rename needs only the directory's permission: a profile that the
    // user may not write is not replaced behind the user's back.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;

    std::string dir = DirectoryOf(target);
    size_t slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0; ++attempt) {
        temp = TempName(dir, name, attempt);
        // 0600: the macros may hold what the user types to log in, and a
        // profile is nobody else's business.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt >= 100)) return errno;
    }
    if (exists) {
        // The old file's owner and mode go on: root saving a user's profile
        // leaves it the user's, and a private profile stays private. The
        // owner first, since a change of owner may clear mode bits.
        if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, (uid_t)-1, st.st_gid) != 0)
            errno = 0;  // not ours to give away: the new file stays the saver's
        (void)fchmod(fd, st.st_mode & 07777);
    }
    int e = 0;
    if (!WriteAll(fd, Format(p)) || fsync(fd) != 0) e = errno;
    if (close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && rename(temp.c_str(), target.c_str()) != 0) e = errno;
    if (e != 0) unlink(temp.c_str());
    return e;
}

bool DirectoryWritable(const std::string &dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace dos::profile

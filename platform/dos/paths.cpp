// Case-insensitive path resolution: the one rule by which a name the program
// built (in upper case, or with a device's bare name) finds what is on disk.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dos/paths.h"

namespace dos::paths {

namespace {

bool SameIgnoringCase(const char *a, const std::string &b) {
    size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return a[i] == '\0' && i == b.size();
}

bool SameTime(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The names in the directory searched last, kept while it stays as it was:
// a name the program builds is often looked for several times running (the
// profile beside the program, then its mark, each for its full name and its
// status), and reading a large directory (/usr/bin) takes half a millisecond
// and more each time, before the window shows. Any change of its entries
// gives the directory a new modification time; one changed in the last two
// seconds is read afresh every time, since its time stamp may not yet tell
// a change made within the same tick.
struct Listing {
    std::string dir;
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{}, ctime{};
    std::vector<std::string> names;
};
std::mutex gListingMutex;
Listing gListing;

bool Unchanged(const Listing &l, const std::string &dir, const struct stat &st) {
    return !l.dir.empty() && l.dir == dir && l.dev == st.st_dev && l.ino == st.st_ino &&
           SameTime(l.mtime, st.st_mtim) && SameTime(l.ctime, st.st_ctim);
}

// The directory's names (without "." and ".."); false when it cannot be read.
bool ReadNames(const std::string &dir, std::vector<std::string> &names) {
    DIR *d = opendir(dir.c_str());
    if (!d) return false;
    names.clear();
    while (struct dirent *ent = readdir(d)) {
        if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
        names.emplace_back(ent->d_name);
    }
    closedir(d);
    return true;
}

}  // namespace

bool FindEntry(const std::string &dir, const std::string &name, std::string &found) {
    struct stat st;
    std::string base = dir.empty() ? "" : (dir.back() == '/' ? dir : dir + "/");
    if (lstat((base + name).c_str(), &st) == 0) {
        found = name;
        return true;
    }
    const std::string where = dir.empty() ? "." : dir;
    std::lock_guard<std::mutex> lock(gListingMutex);
    struct stat before {};
    if (stat(where.c_str(), &before) != 0 || !Unchanged(gListing, where, before)) {
        std::vector<std::string> names;
        if (!ReadNames(where, names)) return false;
        gListing = Listing{};
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        struct stat after;
        // Kept only when it is known to be what the directory holds: nothing
        // changed it while it was read, nor lately.
        if (stat(where.c_str(), &after) == 0 && SameTime(after.st_mtim, before.st_mtim) &&
            SameTime(after.st_ctim, before.st_ctim) && now.tv_sec - after.st_mtim.tv_sec > 2)
            gListing = Listing{where, after.st_dev, after.st_ino, after.st_mtim, after.st_ctim, {}};
        gListing.names = std::move(names);
    }
    bool any = false;
    for (const std::string &entry : gListing.names) {
        if (SameIgnoringCase(entry.c_str(), name) && (!any || entry < found)) {
            found = entry;
            any = true;
        }
    }
    if (gListing.dir.empty()) gListing.names.clear();
    return any;
}

std::string ResolvePath(const std::string &path) {
    std::string out = !path.empty() && path[0] == '/' ? "/" : "";
    bool missing = false;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        if (!out.empty() && out.back() != '/') out += '/';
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

APIRET ResolveDeviceName(const char *name, std::string &path) {
    std::string s(name);
    std::replace(s.begin(), s.end(), '\\', '/');
    bool absolute = !s.empty() && s[0] == '/';
    std::string dir = absolute ? "" : "/dev";
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= s.size()) {
        size_t slash = s.find('/', start);
        if (slash == std::string::npos) slash = s.size();
        if (slash > start) parts.push_back(s.substr(start, slash - start));
        start = slash + 1;
    }
    if (parts.empty()) return ERROR_FILE_NOT_FOUND;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string found;
        if (!FindEntry(dir.empty() ? "/" : dir, parts[i], found)) {
            if (i + 1 < parts.size()) return ERROR_PATH_NOT_FOUND;
            // COM1..COM9 name the first serial ports unless /dev has such an entry.
            if (std::strlen(name) == 4 && SameIgnoringCase(std::string(name, 3).c_str(), "COM") &&
                name[3] >= '1' && name[3] <= '9') {
                path = std::string("/dev/ttyS") + char(name[3] - 1);
                return NO_ERROR;
            }
            return ERROR_FILE_NOT_FOUND;
        }
        dir += "/" + found;
    }
    path = dir;
    return NO_ERROR;
}

}  // namespace dos::paths

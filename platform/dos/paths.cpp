// Case-insensitive path resolution: the one rule by which a name the program
// built (in upper case, or with a device's bare name) finds what is on disk.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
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

}  // namespace

bool FindEntry(const std::string &dir, const std::string &name, std::string &found) {
    struct stat st;
    std::string base = dir.empty() ? "" : (dir.back() == '/' ? dir : dir + "/");
    if (lstat((base + name).c_str(), &st) == 0) {
        found = name;
        return true;
    }
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool any = false;
    while (struct dirent *ent = readdir(d)) {
        if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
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

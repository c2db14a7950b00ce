// Profiles: a text INI file, read whole at open and written whole at close.
//
// Layout: one "[Application]" line per application name, then one
// "Key=value" line per entry. Text values keep printable ASCII as it is and
// write "\\", "\n", "\r" and "\xHH" for everything else, so that every byte
// 0x01-0xFF survives; binary values are "hex:" and two hex digits a byte.
// The save goes to a new file in the same directory that is then renamed
// over the old one, so a crash never leaves half a profile. A call that
// fails leaves errno telling why (PrfOpenProfile, PrfCloseProfile).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/paths.h"
#include "platform/platform.h"

namespace {

struct Entry {
    std::string key;
    std::string value;
    bool binary = false;
};

struct Section {
    std::string app;
    std::vector<Entry> entries;
};

struct Profile {
    std::string path;
    std::vector<Section> sections;
    bool dirty = false;

    Section *Find(const std::string &app) {
        for (Section &s : sections)
            if (s.app == app)
                return &s;
        return nullptr;
    }
    Entry *Find(const std::string &app, const std::string &key) {
        Section *s = Find(app);
        if (!s)
            return nullptr;
        for (Entry &e : s->entries)
            if (e.key == key)
                return &e;
        return nullptr;
    }
    void Set(const std::string &app, const std::string &key, std::string value, bool binary) {
        Section *s = Find(app);
        if (!s) {
            sections.push_back(Section{app, {}});
            s = &sections.back();
        }
        for (Entry &e : s->entries)
            if (e.key == key) {
                e.value = std::move(value);
                e.binary = binary;
                return;
            }
        s->entries.push_back(Entry{key, std::move(value), binary});
    }
    bool Remove(const std::string &app, const std::string &key) {
        Section *s = Find(app);
        if (!s)
            return false;
        auto it = std::find_if(s->entries.begin(), s->entries.end(),
                               [&](const Entry &e) { return e.key == key; });
        if (it == s->entries.end())
            return false;
        s->entries.erase(it);
        return true;
    }
};

std::mutex g_mutex;
std::map<HINI, Profile> g_profiles;
HINI g_nextHini = 0x500;

constexpr size_t kMaxFileSize = 4u << 20;  // anything longer is not a profile of ours

// ---- Escaping ----
const char kHex[] = "0123456789abcdef";

// `special` lists printable characters that must be escaped as well.
std::string Escape(const std::string &bytes, const char *special) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        bool edgeSpace = c == ' ' && (i == 0 || i + 1 == bytes.size());
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c >= 0x7F || edgeSpace || std::strchr(special, c)) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unescape(const std::string &text, std::string *out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i]) {
            case '\\': *out += '\\'; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case 'x': {
                if (i + 2 >= text.size())
                    return false;
                int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
                if (hi < 0 || lo < 0)
                    return false;
                *out += char(hi * 16 + lo);
                i += 2;
                break;
            }
            default: return false;
        }
    }
    return true;
}

bool DecodeHex(const std::string &text, std::string *out) {
    if (text.size() % 2)
        return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        *out += char(hi * 16 + lo);
    }
    return true;
}

// ---- File contents ----
void Parse(const std::string &data, Profile *p) {
    std::string currentApp;
    bool inSection = false;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        if (end == std::string::npos)
            end = data.size();
        std::string line = data.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.find('\0') != std::string::npos)
            continue;  // binary garbage
        if (line[0] == '[') {
            std::string name;
            if (line.back() != ']' || line.size() < 3 ||
                !Unescape(line.substr(1, line.size() - 2), &name)) {
                inSection = false;
                continue;
            }
            currentApp = name;
            inSection = true;
            continue;
        }
        size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos || eq == 0)
            continue;
        std::string key, value;
        if (!Unescape(line.substr(0, eq), &key) || key.empty())
            continue;
        std::string raw = line.substr(eq + 1);
        bool binary = raw.compare(0, 4, "hex:") == 0;
        if (binary ? !DecodeHex(raw.substr(4), &value) : !Unescape(raw, &value))
            continue;
        p->Set(currentApp, key, std::move(value), binary);
    }
}

std::string Format(const Profile &p) {
    std::string out;
    for (const Section &s : p.sections) {
        if (s.entries.empty())
            continue;
        if (!out.empty())
            out += '\n';
        out += '[' + Escape(s.app, "[]=;#") + "]\n";
        for (const Entry &e : s.entries) {
            std::string key = Escape(e.key, "[]=;#");
            out += key + '=';
            if (e.binary) {
                out += "hex:";
                for (unsigned char c : e.value) {
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                }
            } else {
                std::string v = Escape(e.value, "");
                if (v.compare(0, 4, "hex:") == 0)
                    v = "\\x68" + v.substr(1);  // not to be taken for binary
                out += v;
            }
            out += '\n';
        }
    }
    return out;
}

// ---- Files ----
std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Leaves errno telling why when it fails; `missing` is set when there is no
// such file.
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
    data->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            close(fd);
            errno = e;
            return false;
        }
        if (n == 0)
            break;
        data->append(buf, size_t(n));
        if (data->size() > kMaxFileSize) {
            data->resize(kMaxFileSize);
            break;
        }
    }
    close(fd);
    return true;
}

bool WriteAll(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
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

// Writes the profile to a new file beside it and renames that over it.
// Returns 0, or the errno that stopped the save; the old file then stays as
// it was and no new file is left behind.
int Save(const Profile &p) {
    std::string target = p.path;
    // A profile that is a link stays one: the file it names is replaced.
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (realpath(target.c_str(), real))
            target = real;
    }
    bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    // The rename needs only the directory's permission: a profile that the
    // user may not write is not replaced behind the user's back.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;

    std::string dir = DirectoryOf(target);
    size_t slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0; ++attempt) {
        temp = TempName(dir, name, attempt);
        // 0666: the umask decides what others may do with a new profile,
        // as with any file the user makes.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 100))
            return errno;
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
    if (!WriteAll(fd, Format(p)) || fsync(fd) != 0)
        e = errno;
    if (close(fd) != 0 && e == 0)
        e = errno;
    if (e == 0 && rename(temp.c_str(), target.c_str()) != 0)
        e = errno;
    if (e != 0)
        unlink(temp.c_str());
    return e;
}

// Whether a new file could be made in `dir`; errno tells why not.
bool DirectoryWritable(const std::string &dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) == 0;
}

Profile *Lookup(HINI hini) {
    auto it = g_profiles.find(hini);
    return it == g_profiles.end() ? nullptr : &it->second;
}

}  // namespace

HINI PrfOpenProfile(HAB hab, PCSZ pszFileName) {
    (void)hab;
    if (!pszFileName || !*pszFileName) {
        errno = ENOENT;
        return NULLHANDLE;
    }
    Profile p;
    p.path = dos::paths::ResolvePath(pszFileName);
    std::string data;
    bool missing = false;
    if (ReadFile(p.path, &data, &missing)) {
        Parse(data, &p);
    } else if (!missing || !DirectoryWritable(DirectoryOf(p.path))) {
        return NULLHANDLE;  // unreadable, or a new file that could never be made
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    HINI hini = g_nextHini++;
    g_profiles.emplace(hini, std::move(p));
    return hini;
}

BOOL PrfCloseProfile(HINI hini) {
    Profile p;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_profiles.find(hini);
        if (it == g_profiles.end())
            return FALSE;
        p = std::move(it->second);
        g_profiles.erase(it);
    }
    if (!p.dirty)
        return TRUE;
    int e = Save(p);
    if (e == 0)
        return TRUE;
    errno = e;
    return FALSE;
}

ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax) {
    if (!pBuffer || cchBufferMax == 0)
        return 0;
    char *out = static_cast<char *>(pBuffer);
    std::string value;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Profile *p = Lookup(hini);
        if (p && pszApp && pszKey)
            if (const Entry *e = p->Find(pszApp, pszKey)) {
                value = e->value;
                found = true;
            }
    }
    if (!found) {
        if (!pszDefault) {
            out[0] = '\0';
            return 0;
        }
        value = pszDefault;
    }
    size_t len = std::min(std::strlen(value.c_str()), size_t(cchBufferMax - 1));
    std::memcpy(out, value.data(), len);
    out[len] = '\0';
    return ULONG(len + 1);
}

BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData) {
    if (!pszApp || !*pszApp)
        return FALSE;
    std::lock_guard<std::mutex> lock(g_mutex);
    Profile *p = Lookup(hini);
    if (!p)
        return FALSE;
    if (!pszKey) {  // no key: the whole application goes
        Section *s = p->Find(pszApp);
        if (s && !s->entries.empty()) {
            s->entries.clear();
            p->dirty = true;
        }
        return TRUE;
    }
    if (!*pszKey)
        return FALSE;
    if (!pszData) {
        if (p->Remove(pszApp, pszKey))
            p->dirty = true;
        return TRUE;
    }
    p->Set(pszApp, pszKey, pszData, false);
    p->dirty = true;
    return TRUE;
}

BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBufferLength) {
    if (!pszApp || !pszKey || !pulBufferLength)
        return FALSE;
    std::lock_guard<std::mutex> lock(g_mutex);
    Profile *p = Lookup(hini);
    const Entry *e = p ? p->Find(pszApp, pszKey) : nullptr;
    if (!e) {
        *pulBufferLength = 0;
        return FALSE;
    }
    if (!pBuffer) {
        *pulBufferLength = ULONG(e->value.size());
        return TRUE;
    }
    size_t n = std::min<size_t>(*pulBufferLength, e->value.size());
    std::memcpy(pBuffer, e->value.data(), n);
    *pulBufferLength = ULONG(n);
    return TRUE;
}

BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void *pData, ULONG cbDataLen) {
    if (!pszApp || !*pszApp || !pszKey || !*pszKey)
        return FALSE;
    std::lock_guard<std::mutex> lock(g_mutex);
    Profile *p = Lookup(hini);
    if (!p)
        return FALSE;
    if (!pData) {
        if (p->Remove(pszApp, pszKey))
            p->dirty = true;
        return TRUE;
    }
    p->Set(pszApp, pszKey, std::string(static_cast<const char *>(pData), cbDataLen), true);
    p->dirty = true;
    return TRUE;
}

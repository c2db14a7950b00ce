// Profiles: a text INI file, read whole at open and written whole at close.
//
// Layout: one "[Application]" line per application name, then one
// "Key=value" line per entry. Text values keep printable ASCII as it is and
// write "\\", "\n", "\r" and "\xHH" for everything else, so that every byte
// 0x01-0xFF survives; binary values are "hex:" and two hex digits a byte.
// The save goes to a new file in the same directory that is then renamed
// over the old one, so a crash never leaves half a profile.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

// The value holds raw, unescaped bytes for text and binary entries alike. The binary flag picks
// the form Format writes; the query functions do not look at it, so an entry stored one way can be
// read the other way.
struct Entry {
    std::string key;
    std::string value;
    bool binary = false;
};

// A section may stay behind with no entries after a removal; Format leaves such a section out.
struct Section {
    std::string app;
    std::vector<Entry> entries;
};

// Set and Remove leave the dirty flag to their callers, because Parse also fills a profile through
// Set and a freshly read one must not count as changed. The pointers from Find last until the next
// insertion or removal in the vector they point into.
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
            // Taken after the push_back, which may move the whole vector.
            s = &sections.back();
        }
        // An existing key is overwritten in place and keeps its position. For a key that occurs
        // twice in a file, the last value therefore wins at the first one's position.
        for (Entry &e : s->entries)
            if (e.key == key) {
                e.value = std::move(value);
                e.binary = binary;
                return;
            }
        s->entries.push_back(Entry{key, std::move(value), binary});
    }
    // Tells whether anything was removed, so that deleting an absent key does not cause a save.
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

// Guards the map, the profiles in it and the next handle. Reading and saving files happens outside
// it, so a slow disk does not hold up other handles.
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
        // Unsigned, because a negative char would give a negative index into kHex below.
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // A space is escaped at either end but kept inside: " a b " becomes "\x20a b\x20".
        bool edgeSpace = c == ' ' && (i == 0 || i + 1 == bytes.size());
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c >= 0x7F || edgeSpace || std::strchr(special, c)) {
            out += "\\x";
            // High digit first: 0xE9 gives 14 and 9, written as "\xe9".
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

// Reverses Escape, and also takes "\t", which Escape itself writes as "\x09". An unknown or
// cut-off escape fails the whole text and may leave part of it in *out, so callers must drop the
// result on false.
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
                // Here i is on the 'x' and both digits must lie inside the text: "\x4" has size 3
                // and i = 1, so it fails.
                if (i + 2 >= text.size())
                    return false;
                int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
                if (hi < 0 || lo < 0)
                    return false;
                *out += char(hi * 16 + lo);
                // Stops on the second digit; the loop's own step moves past it.
                i += 2;
                break;
            }
            default: return false;
        }
    }
    return true;
}

// "0aff" gives the two bytes 0x0A and 0xFF. An empty text is valid and gives an empty value, which
// is how a binary entry of no bytes comes back.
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
        // The last line may lack its newline; pos then ends up past the data and the loop stops.
        if (end == std::string::npos)
            end = data.size();
        std::string line = data.substr(pos, end - pos);
        pos = end + 1;
        // Accepts CRLF files. A carriage return belonging to a value is not lost here, since it is
        // written as an escape.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Comments and blank lines are not stored, so a later save writes the file without them.
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.find('\0') != std::string::npos)
            continue;  // binary garbage
        if (line[0] == '[') {
            std::string name;
            if (line.back() != ']' || line.size() < 3 ||
                !Unescape(line.substr(1, line.size() - 2), &name)) {
                // A bad heading closes the section, or the entries below it would land in the
                // previous application.
                inSection = false;
                continue;
            }
            currentApp = name;
            inSection = true;
            continue;
        }
        // The first '=' separates key from value. Format escapes '=' in keys, while a value may
        // contain it plainly: "a=b=c" is key "a" with value "b=c".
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
        // This is what makes a removed application vanish from the file.
        if (s.entries.empty())
            continue;
        if (!out.empty())
            out += '\n';
        // Names and keys escape these characters because Parse gives them a meaning: a key
        // starting with ';' would be read back as a comment, one starting with '[' as a heading.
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
                // The text "hex:1" is written as "\x68ex:1", which fails Parse's prefix test and
                // unescapes to the same text.
                if (v.compare(0, 4, "hex:") == 0)
                    v = "\\x68" + v.substr(1);  // not to be taken for binary
                out += v;
            }
            out += '\n';
        }
    }
    return out;
}

// ---- Paths ----
bool SameIgnoringCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The name in `dir` that matches `name` ignoring case: the exact one when it
// exists, else the first match in byte order, else `name` itself.
std::string MatchComponent(const std::string &dir, const std::string &name) {
    struct stat st;
    std::string exact = dir + name;
    // lstat, so that a symbolic link counts as an exact match even when its target is gone.
    if (lstat(exact.c_str(), &st) == 0)
        return name;
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return name;
    // Keeping the smallest match makes the result independent of the order readdir returns names
    // in.
    std::string best;
    while (struct dirent *ent = readdir(d)) {
        std::string candidate = ent->d_name;
        if (candidate == "." || candidate == "..")
            continue;
        if (SameIgnoringCase(candidate, name) && (best.empty() || candidate < best))
            best = candidate;
    }
    closedir(d);
    return best.empty() ? name : best;
}

std::string ResolvePath(const std::string &path) {
    // Resolves one component at a time, each looked up in the directory already resolved. With
    // only "/etc/app.ini" on disk, "/ETC/App.INI" becomes "/etc" and then "/etc/app.ini".
    // Components that match nothing stay as given, so a new file keeps the requested spelling.
    std::string out = path.size() && path[0] == '/' ? "/" : "";
    size_t pos = 0;
    bool first = true;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty())
            continue;
        // MatchComponent joins directory and name directly, so out must end in a slash here, or be
        // empty for the first part of a relative path.
        if (!first && out.back() != '/')
            out += '/';
        first = false;
        if (part == "." || part == "..")
            out += part;
        else
            out += MatchComponent(out, part);
    }
    return out;
}

std::string DirectoryOf(const std::string &path) {
    // "a.ini" gives ".", "/a.ini" gives "/", and "/x/a.ini" gives "/x".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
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
    // Directories, devices and FIFOs are refused, and with missing left false the open fails
    // rather than starting an empty profile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    data->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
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
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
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

bool Save(const Profile &p) {
    std::string dir = DirectoryOf(p.path);
    std::string name = p.path.substr(p.path.rfind('/') == std::string::npos ? 0 : p.path.rfind('/') + 1);
    std::string temp = dir + "/." + name + ".XXXXXX";
    // mkstemp replaces the X's in place, so it needs a writable, terminated buffer, which
    // afterwards holds the real name for rename and unlink.
    std::vector<char> tmpl(temp.begin(), temp.end());
    tmpl.push_back('\0');
    int fd = mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    struct stat st;
    // mkstemp creates the file readable by its owner alone, so a new profile needs its mode set
    // too.
    mode_t mode = stat(p.path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    (void)fchmod(fd, mode);  // keep the old file's permissions; not worth failing for
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    bool ok = WriteAll(fd, Format(p)) && fsync(fd) == 0;
    // close comes first in the condition so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmpl.data(), p.path.c_str()) == 0)
        return true;
    // On failure the temporary file goes and the old profile stays as it was.
    unlink(tmpl.data());
    return false;
}

// Save creates its temporary file in the directory, so the directory itself must be writable.
bool DirectoryWritable(const std::string &dir) {
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK) == 0;
}

// Call with g_mutex held, and use the result only while holding it: another thread may close the
// handle.
Profile *Lookup(HINI hini) {
    auto it = g_profiles.find(hini);
    return it == g_profiles.end() ? nullptr : &it->second;
}

}  // namespace

HINI PrfOpenProfile(HAB hab, PCSZ pszFileName) {
    (void)hab;
    if (!pszFileName || !*pszFileName)
        return NULLHANDLE;
    Profile p;
    // The resolved path is kept, so the save goes to the name that was read.
    p.path = ResolvePath(pszFileName);
    std::string data;
    bool missing = false;
    // A missing file in a writable directory opens as an empty profile; nothing is created until a
    // close after a change.
    if (ReadFile(p.path, &data, &missing)) {
        Parse(data, &p);
    } else if (!missing || !DirectoryWritable(DirectoryOf(p.path))) {
        return NULLHANDLE;  // unreadable, or a new file that could never be made
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // Each open gets its own copy, even of a path already open, so changes made through one handle
    // do not show through another.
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
        // Moved out under the lock and saved after it is released. The handle is gone even when
        // the save fails and FALSE is returned.
        p = std::move(it->second);
        g_profiles.erase(it);
    }
    if (!p.dirty)
        return TRUE;
    return Save(p) ? TRUE : FALSE;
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
    // An unknown handle and a null application or key also end up here and get the default.
    if (!found) {
        if (!pszDefault) {
            out[0] = '\0';
            return 0;
        }
        value = pszDefault;
    }
    // Text ends at the first zero byte, which a binary entry may contain, and is cut to leave room
    // for the terminator. "hello" in a buffer of 4 gives "hel" and returns 4, the terminator
    // included.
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
    // Null data deletes the key, whereas an empty string is stored as an empty value. Deleting an
    // absent key succeeds without marking the profile changed.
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
    // With no buffer the call reports the full size, so a caller can allocate first.
    if (!pBuffer) {
        *pulBufferLength = ULONG(e->value.size());
        return TRUE;
    }
    // The length is the capacity going in and the count copied coming out. A value of 10 bytes
    // with room for 4 yields 4 and still TRUE, so truncation does not show in the result.
    size_t n = std::min<size_t>(*pulBufferLength, e->value.size());
    std::memcpy(pBuffer, e->value.data(), n);
    *pulBufferLength = ULONG(n);
    return TRUE;
}

BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void *pData, ULONG cbDataLen) {
    // Unlike in PrfWriteProfileString, a null key is refused here and does not remove the
    // application.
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
    // Takes exactly cbDataLen bytes, zeros included; a length of 0 with a non-null pointer stores
    // an empty entry.
    p->Set(pszApp, pszKey, std::string(static_cast<const char *>(pData), cbDataLen), true);
    p->dirty = true;
    return TRUE;
}

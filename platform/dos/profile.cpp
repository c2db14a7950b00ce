// Profiles: a text INI file (profiletext.cpp), read whole at open and
// written whole at close (profilefile.cpp), names resolved in any case. A
// call that fails leaves errno telling why (PrfOpenProfile,
// PrfCloseProfile).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/dos/paths.h"
#include "platform/dos/profile.h"
#include "platform/platform.h"

namespace {

using namespace dos::profile;

// Keeps open profiles in memory under numeric handles. Opening parses the file into a Profile,
// queries and writes work on that copy alone, and closing saves it if a write or removal marked it
// dirty. Changes therefore reach the disk only through PrfCloseProfile. One mutex guards the table
// and the profiles in it, while reading and saving files happen outside it.
std::mutex gMutex;
std::map<HINI, Profile> gProfiles;
HINI gNextHini = 0x500;

// The caller must hold gMutex and keep it for as long as it uses the pointer, since a close on
// another thread erases the profile.
Profile *Lookup(HINI hini) {
    auto it = gProfiles.find(hini);
    return it == gProfiles.end() ? nullptr : &it->second;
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
        // Parse has set errno by the time it fails.
        if (!Parse(data, &p)) return NULLHANDLE;  // not a profile of ours: left as it is
    } else if (!missing || !DirectoryWritable(DirectoryOf(p.path))) {
        return NULLHANDLE;  // unreadable, or a new file that could never be made
    }
    // A missing file in a writable directory arrives here as an empty profile; the file is made at
    // close, and only if something was written.
    std::lock_guard<std::mutex> lock(gMutex);
    HINI hini = gNextHini++;
    gProfiles.emplace(hini, std::move(p));
    return hini;
}

BOOL PrfCloseProfile(HINI hini) {
    Profile p;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = gProfiles.find(hini);
        if (it == gProfiles.end()) return FALSE;
        // The profile leaves the table before it is saved, so the disk is not touched under the
        // lock. The handle is gone even if Save fails.
        p = std::move(it->second);
        gProfiles.erase(it);
    }
    if (!p.dirty) return TRUE;
    int e = Save(p);
    if (e == 0) return TRUE;
    errno = e;
    return FALSE;
}

ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax) {
    if (!pBuffer || cchBufferMax == 0) return 0;
    char *out = static_cast<char *>(pBuffer);
    std::string value;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        Profile *p = Lookup(hini);
        if (p && pszApp && pszKey)
            if (const Entry *e = p->Find(pszApp, pszKey)) {
                // The value is copied because the entry may change or vanish once the lock is
                // released.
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
    // Text ends at the first zero byte, and one place is kept for the terminator. "abc" with a
    // buffer of 3 gives min(3, 2) = 2, so "ab" is stored and 3 returned, terminator included.
    size_t len = std::min(std::strlen(value.c_str()), size_t(cchBufferMax - 1));
    std::memcpy(out, value.data(), len);
    out[len] = '\0';
    return ULONG(len + 1);
}

BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData) {
    if (!pszApp || !*pszApp) return FALSE;
    std::lock_guard<std::mutex> lock(gMutex);
    Profile *p = Lookup(hini);
    if (!p) return FALSE;
    if (!pszKey) {  // no key: the whole application goes
        Section *s = p->Find(pszApp);
        if (s && !s->entries.empty()) {
            // The emptied section stays in the list; Format leaves it out of the file.
            s->Clear();
            p->dirty = true;
        }
        return TRUE;
    }
    if (!*pszKey) return FALSE;
    if (!pszData) {
        if (p->Remove(pszApp, pszKey)) p->dirty = true;
        return TRUE;
    }
    p->Set(pszApp, pszKey, pszData, false);
    p->dirty = true;
    return TRUE;
}

BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void *pData, ULONG cbDataLen) {
    if (!pszApp || !*pszApp || !pszKey || !*pszKey) return FALSE;
    std::lock_guard<std::mutex> lock(gMutex);
    Profile *p = Lookup(hini);
    if (!p) return FALSE;
    if (!pData) {
        if (p->Remove(pszApp, pszKey)) p->dirty = true;
        return TRUE;
    }
    // The explicit length keeps zero bytes in the data, and the binary flag has them written as
    // hex.
    p->Set(pszApp, pszKey, std::string(static_cast<const char *>(pData), cbDataLen), true);
    p->dirty = true;
    return TRUE;
}

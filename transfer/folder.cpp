// Received files: the folder they go to, and the move from the folder the
// program received them in (so that no half file ever has the final name,
// and names from the far end stay inside the folder).
#include "transfer/folder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "session/settings.h"

// Chooses where received files go and carries them there in stages. QueryReceiveFolder gives the
// remembered folder or a default, MakeIncomingDir claims a fresh subfolder for one transfer, and
// TakeIncomingFiles empties that subfolder into the folder or discards it. IncomingBytes can be
// polled in between, as it only reads. TakeIncomingFiles must wait until the receiving program has
// ended, or a file still being written would get its final name.
static const char szFolderKey[] = "ReceiveFolder";

// What `xdg-user-dir DOWNLOAD` says, or "" (it says the home folder when
// the user has none).
static std::string XdgDownloadDir(PCSZ pszHome) {
    PCSZ apszArgs[] = {"xdg-user-dir", "DOWNLOAD", NULL};
    HFILE hf = 0;
    PID pid = 0;
    if (DosStartPeer(apszArgs, NULL, &hf, NULL, &pid) != NO_ERROR) return "";
    std::string out;
    char ach[512];
    RESULTCODES rc;
    // A read that brings nothing does not prove the end, so the child's state is asked too. The
    // size is checked before each read, so at most 4095 + 512 = 4607 bytes gather.
    for (int i = 0; i < 50 && out.size() < 4096; i++) {
        ULONG cb = 0;
        DosRead(hf, ach, sizeof ach, &cb);
        if (cb > 0) {
            out.append(ach, cb);
            continue;
        }
        PID pidEnded = 0;
        if (DosWaitChild(0, DCWW_NOWAIT, &rc, &pidEnded, pid) != ERROR_CHILD_NOT_COMPLETE) {
            // Zero marks the child as already waited for, so the kill below is skipped.
            pid = 0;
            break;
        }
    }
    if (pid) {
        // Still running after the last round: it is stopped, then waited for so that no ended
        // process is left behind.
        DosKillProcess(DKP_PROCESS, pid);
        DosWaitChild(0, DCWW_WAIT, &rc, NULL, pid);
    }
    DosClose(hf);
    while (!out.empty() && (out.back() == '\n' || out.back() == '/')) out.pop_back();
    // The trailing newline and slashes are gone by now, so "/home/u/\n" equals a home of "/home/u"
    // and is turned down. A bare "/" has become empty.
    if (out.empty() || out[0] != '/' || (pszHome && out == pszHome)) return "";
    return out;
}

void QueryReceiveFolder(char *psz, ULONG cb) {
    // A setting stored as an empty string counts as not set.
    if (QuerySetting(szFolderKey, "", psz, cb) && psz[0]) return;
    char szHome[CCHMAXPATH];
    if (DosQueryUserHomeDir(sizeof szHome, szHome) != NO_ERROR) szHome[0] = 0;
    std::string folder = XdgDownloadDir(szHome);
    if (folder.empty()) folder = std::string(szHome) + "/Downloads";
    snprintf(psz, cb, "%s", folder.c_str());
}

void RememberReceiveFolder(PCSZ pszFolder) { WriteSetting(szFolderKey, pszFolder); }

BOOL MakeIncomingDir(PCSZ pszFolder, std::string *pIncoming) {
    FILESTATUS3 fs;
    if (DosQueryPathInfo(pszFolder, FIL_STANDARD, &fs, sizeof fs) != NO_ERROR) {
        if (DosCreateDir(pszFolder, NULL) != NO_ERROR) return FALSE;
    } else if (!(fs.attrFile & FILE_DIRECTORY)) {
        return FALSE;
    }
    for (ULONG n = 1; n < 1000; n++) {
        char szName[64];
        snprintf(szName, sizeof szName, "/.morvex-receiving-%lu", (unsigned long)n);
        std::string incoming = std::string(pszFolder) + szName;
        APIRET rc = DosCreateDir(incoming.c_str(), NULL);
        if (rc == NO_ERROR) {
            *pIncoming = incoming;
            return TRUE;
        }
        // Access denied can mean a taken name or a folder that cannot be written to. The query
        // below tells them apart: if nothing has that name, further numbers would fail too.
        if (rc != ERROR_ACCESS_DENIED) return FALSE;
        // Taken (another transfer, or one that was cut short): the next.
        if (DosQueryPathInfo(incoming.c_str(), FIL_STANDARD, &fs, sizeof fs) != NO_ERROR)
            return FALSE;
    }
    return FALSE;
}

// Works byte by byte and leaves bytes from 0x80 up alone, so UTF-8 names survive. "../a" becomes
// ".._a", then "_._a": only the first character matters for a leading dot.
std::string SafeFileName(const std::string &name) {
    std::string safe;
    for (char ch : name) {
        unsigned char b = (unsigned char)ch;
        safe += (ch == '/' || b < 0x20 || b == 0x7F) ? '_' : ch;
    }
    while (!safe.empty() && safe[0] == '.') safe[0] = '_';
    if (safe.empty()) safe = "received";
    return safe;
}

// The folder's entries, depth first; files moved or deleted, folders removed.
static void TakeTree(const std::string &dir, const std::string &relative, PCSZ pszFolder,
                     BOOL fKeep, ULONG *pcKept, std::string *pNames) {
    // The listing is finished before anything is touched, since moving and deleting during a
    // search could upset it.
    std::vector<FILEFINDBUF3> entries;
    HDIR hdir = HDIR_CREATE;
    FILEFINDBUF3 find;
    if (DosFindFirst(dir.c_str(), &hdir, &find) == NO_ERROR) {
        do entries.push_back(find);
        while (DosFindNext(hdir, &find) == NO_ERROR);
        DosFindClose(hdir);
    }
    for (const FILEFINDBUF3 &e : entries) {
        std::string path = dir + "/" + e.achName;
        // The path below the incoming folder becomes part of the name: "sub/a.txt" is kept as
        // "sub_a.txt", so no subfolders are made.
        std::string rel = relative.empty() ? e.achName : relative + "/" + e.achName;
        if (e.attrFile & FILE_DIRECTORY) {
            TakeTree(path, rel, pszFolder, fKeep, pcKept, pNames);
            DosDeleteDir(path.c_str());
            continue;
        }
        if (!fKeep) {
            DosDelete(path.c_str());
            continue;
        }
        // Never over a file that is there: "name.1", "name.2", ... instead.
        std::string base = SafeFileName(rel), kept = base;
        APIRET rc = DosMove(path.c_str(), (std::string(pszFolder) + "/" + kept).c_str());
        // Relies on DosMove refusing a taken name with this error; other errors end the tries at
        // once.
        for (ULONG n = 1; rc == ERROR_ACCESS_DENIED && n < 1000; n++) {
            kept = base + "." + std::to_string(n);
            rc = DosMove(path.c_str(), (std::string(pszFolder) + "/" + kept).c_str());
        }
        if (rc != NO_ERROR) {
            DosDelete(path.c_str());
            continue;
        }
        (*pcKept)++;
        if (pNames) *pNames += kept + "\n";
    }
}

static unsigned long long TreeBytes(const std::string &dir, ULONG ulDepth) {
    unsigned long long cb = 0;
    HDIR hdir = HDIR_CREATE;
    FILEFINDBUF3 find;
    if (DosFindFirst(dir.c_str(), &hdir, &find) != NO_ERROR) return 0;
    do {
        // Folders more than eight levels below the starting one are not counted.
        if (!(find.attrFile & FILE_DIRECTORY))
            cb += find.cbFile;
        else if (ulDepth < 8)
            cb += TreeBytes(dir + "/" + find.achName, ulDepth + 1);
    } while (DosFindNext(hdir, &find) == NO_ERROR);
    DosFindClose(hdir);
    return cb;
}

// StillMoving compares this total with its last one, and a change either way counts as progress.
unsigned long long IncomingBytes(PCSZ pszIncoming) { return TreeBytes(pszIncoming, 0); }

ULONG TakeIncomingFiles(PCSZ pszIncoming, PCSZ pszFolder, BOOL fKeep, std::string *pNames) {
    ULONG cKept = 0;
    TakeTree(pszIncoming, "", pszFolder, fKeep, &cKept, pNames);
    // Comes last because the folder has to be empty to be removed.
    DosDeleteDir(pszIncoming);
    return cKept;
}

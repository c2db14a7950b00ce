// Private to the profiles of the control-program layer: a profile as it is
// held in memory, its text form (profiletext.cpp) and its file
// (profilefile.cpp).
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace dos::profile {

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
            if (s.app == app) return &s;
        return nullptr;
    }
    Entry *Find(const std::string &app, const std::string &key) {
        Section *s = Find(app);
        if (!s) return nullptr;
        for (Entry &e : s->entries)
            if (e.key == key) return &e;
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
        if (!s) return false;
        auto it = std::find_if(s->entries.begin(), s->entries.end(),
                               [&](const Entry &e) { return e.key == key; });
        if (it == s->entries.end()) return false;
        s->entries.erase(it);
        return true;
    }
};

// ---- The text form ----
// The entries of a file's text; lines that are not ours are skipped.
void Parse(const std::string &data, Profile *p);
// The text of the profile, which Parse reads back to the same entries.
std::string Format(const Profile &p);

// ---- The file ----
std::string DirectoryOf(const std::string &path);
// Leaves errno telling why when it fails; `missing` is set when there is no
// such file.
bool ReadFile(const std::string &path, std::string *data, bool *missing);
// Writes the profile to a new file beside it and renames that over it.
// Returns 0, or the errno that stopped the save; the old file then stays as
// it was and no new file is left behind.
int Save(const Profile &p);
// Whether a new file could be made in `dir`; errno tells why not.
bool DirectoryWritable(const std::string &dir);

}  // namespace dos::profile

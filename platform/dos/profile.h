// Private to the profiles of the control-program layer: a profile as it is
// held in memory, its text form (profiletext.cpp) and its file
// (profilefile.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dos::profile {

struct Entry {
    std::string key;
    std::string value;
    bool binary = false;
};

// The entries in the order they were made, and an index by key, so that
// reading a file of n entries takes time in proportion to n.
struct Section {
    std::string app;
    std::vector<Entry> entries;
    std::unordered_map<std::string, size_t> index;

    Entry *Find(const std::string &key) {
        auto it = index.find(key);
        return it == index.end() ? nullptr : &entries[it->second];
    }
    // True when the key is new.
    bool Set(const std::string &key, std::string value, bool binary) {
        if (Entry *e = Find(key)) {
            e->value = std::move(value);
            e->binary = binary;
            return false;
        }
        index.emplace(key, entries.size());
        entries.push_back(Entry{key, std::move(value), binary});
        return true;
    }
    bool Remove(const std::string &key) {
        auto it = index.find(key);
        if (it == index.end()) return false;
        entries.erase(entries.begin() + std::ptrdiff_t(it->second));
        index.clear();
        for (size_t i = 0; i < entries.size(); ++i) index.emplace(entries[i].key, i);
        return true;
    }
    void Clear() {
        entries.clear();
        index.clear();
    }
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
        return s ? s->Find(key) : nullptr;
    }
    // True when the key is new.
    bool Set(const std::string &app, const std::string &key, std::string value, bool binary) {
        Section *s = Find(app);
        if (!s) {
            sections.push_back(Section{app, {}, {}});
            s = &sections.back();
        }
        return s->Set(key, std::move(value), binary);
    }
    bool Remove(const std::string &app, const std::string &key) {
        Section *s = Find(app);
        return s && s->Remove(key);
    }
};

// What no profile of the program comes near: its own entries are a dozen,
// under 4 KiB even with every macro and name at its longest and escaped
// byte by byte. A file past either limit was not written by it.
constexpr size_t kMaxProfileSize = 256u << 10;
constexpr size_t kMaxProfileEntries = 1000;

// ---- The text form ----
// The entries of a file's text; lines that are not ours are skipped. False,
// with errno EFBIG, when the text holds more than kMaxProfileEntries.
bool Parse(const std::string &data, Profile *p);
// The text of the profile, which Parse reads back to the same entries.
std::string Format(const Profile &p);

// ---- The file ----
std::string DirectoryOf(const std::string &path);
// Leaves errno telling why when it fails (EFBIG for a file longer than
// kMaxProfileSize); `missing` is set when there is no such file.
bool ReadFile(const std::string &path, std::string *data, bool *missing);
// Writes the profile to a new file beside it and renames that over it.
// Returns 0, or the errno that stopped the save; the old file then stays as
// it was and no new file is left behind.
int Save(const Profile &p);
// Whether a new file could be made in `dir`; errno tells why not.
bool DirectoryWritable(const std::string &dir);

}  // namespace dos::profile

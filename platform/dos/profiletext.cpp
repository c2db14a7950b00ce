// The text form of a profile: one "[Application]" line per application
// name, then one "Key=value" line per entry. Text values keep printable
// ASCII as it is and write "\\", "\n", "\r" and "\xHH" for everything else,
// so that every byte 0x01-0xFF survives; binary values are "hex:" and two
// hex digits a byte.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos/profile.h"

namespace dos::profile {

namespace {

// ---- Escaping ----
const char kHex[] = "0123456789abcdef";

// `special` lists printable characters that must be escaped as well.
std::string Escape(const std::string &bytes, const char *special) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // A space is escaped only at either end: " a b" becomes "\x20a b".
        bool edgeSpace = c == ' ' && (i == 0 || i + 1 == bytes.size());
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c >= 0x7F || edgeSpace || std::strchr(special, c)) {
            out += "\\x";
            // The high four bits come first: 0xE9 gives 14 and 9, hence "\xe9".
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

// Reverses Escape, and also takes "\t", which Escape writes as "\x09". On false, `out` may hold
// the part decoded so far, so callers must drop it.
bool Unescape(const std::string &text, std::string *out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (++i >= text.size()) return false;
        switch (text[i]) {
        case '\\': *out += '\\'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'x': {
            // Here i stands on the 'x' and both digits must lie inside the text. "\x4" has size 3
            // and i is 1, so 1 + 2 >= 3 refuses it.
            if (i + 2 >= text.size()) return false;
            int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
            if (hi < 0 || lo < 0) return false;
            *out += char(hi * 16 + lo);
            // Skips the two digits; the loop's own step then moves past the last one.
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

bool DecodeHex(const std::string &text, std::string *out) {
    // Each byte needs two digits. Empty text passes and gives an empty value, so "hex:" alone is a
    // valid binary entry.
    if (text.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        *out += char(hi * 16 + lo);
    }
    return true;
}

}  // namespace

bool Parse(const std::string &data, Profile *p) {
    std::string currentApp;
    size_t cEntries = 0;
    bool inSection = false;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        // The last line may lack its newline; pos then becomes size + 1, which ends the loop.
        if (end == std::string::npos) end = data.size();
        std::string line = data.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.find('\0') != std::string::npos) continue;  // binary garbage
        if (line[0] == '[') {
            std::string name;
            if (line.back() != ']' || line.size() < 3 ||
                !Unescape(line.substr(1, line.size() - 2), &name)) {
                // After a bad header, the entries below it are skipped instead of landing in the
                // section before it. "[]" is refused as well, being shorter than 3.
                inSection = false;
                continue;
            }
            currentApp = name;
            inSection = true;
            continue;
        }
        // The first '=' splits the line. Format writes one inside a key as "\x3d", so it cannot be
        // mistaken for the separator, while a value may hold it plainly.
        size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos || eq == 0) continue;
        std::string key, value;
        if (!Unescape(line.substr(0, eq), &key) || key.empty()) continue;
        std::string raw = line.substr(eq + 1);
        bool binary = raw.compare(0, 4, "hex:") == 0;
        if (binary ? !DecodeHex(raw.substr(4), &value) : !Unescape(raw, &value)) continue;
        // Only new keys count, over all sections together; a repeated key replaces the earlier
        // value. The 1000th key still passes and the 1001st fails, leaving `p` partly filled.
        if (p->Set(currentApp, key, std::move(value), binary) && ++cEntries > kMaxProfileEntries) {
            errno = EFBIG;
            return false;
        }
    }
    return true;
}

std::string Format(const Profile &p) {
    std::string out;
    for (const Section &s : p.sections) {
        // Sections emptied by removals leave no header behind.
        if (s.entries.empty()) continue;
        if (!out.empty()) out += '\n';
        out += '[' + Escape(s.app, "[]=;#") + "]\n";
        for (const Entry &e : s.entries) {
            // Besides '=', this hides a leading ';', '#' or '[', which Parse would take for a
            // comment or a header.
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
                // The text value "hex:1" is written as "\x68ex:1": Parse tests for the prefix
                // before unescaping, so it reads this as text and gets the 'h' back.
                if (v.compare(0, 4, "hex:") == 0)
                    v = "\\x68" + v.substr(1);  // not to be taken for binary
                out += v;
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace dos::profile

// A reference teletype for the soak test, written apart from the program's
// interpreter so that the two can disagree. It generates a deterministic
// stream of mixed text and control sequences, and replays a stream to the
// final 80 x 25 grid.
//
//   refterm generate SEED BYTES > stream     mixed stream of BYTES bytes
//   refterm screen < stream                   final grid: '#' full block, '.' blank,
//                                             '?' anything else; then "cursor X Y"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes a seeded random stream, or replays standard input on a small terminal model and prints
// the grid it ends with. Term takes one byte at a time through feed, whose state decides whether
// the byte is text, follows an ESC or belongs to a sequence; text and final then change the grid
// and cursor. Between bytes the cursor is always inside the grid, because moves are clamped and
// printing wraps at once, so the writes need no bounds checks of their own.
constexpr int kCols = 80;
constexpr int kRows = 25;
constexpr unsigned char kBlock = 0xDB;

struct Term {
    unsigned char grid[kRows][kCols];
    // The saved position starts at 0, 0, so a restore without a save goes to the top left; clear
    // leaves it alone.
    long x = 0, y = 0, sx = 0, sy = 0;
    enum { Text, Esc, Params } state = Text;
    std::string params;

    Term() { clear(); }
    void clear() {
        memset(grid, ' ', sizeof grid);
        x = y = 0;
    }
    static long clampl(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }
    // First number of the parameters with scanf's "%d" rules (saturating).
    static bool number(const std::string &s, size_t &i, long &out) {
        while (i < s.size() && s[i] == ' ') i++;
        size_t start = i;
        long v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Further digits are consumed but dropped once the value has nine: 1234567890 gives
            // 123456789. That keeps a later sum with a cursor position from overflowing.
            if (v < 100000000) v = v * 10 + (s[i] - '0');
            i++;
        }
        // Without a digit the output stays untouched, so the caller's preset 0 stands.
        if (i == start) return false;
        out = v;
        return true;
    }
    void linefeed() {
        if (++y > kRows - 1) {
            // The rows overlap as they move up by one, hence memmove. The column is kept.
            memmove(grid[0], grid[1], (kRows - 1) * kCols);
            memset(grid[kRows - 1], ' ', kCols);
            y = kRows - 1;
        }
    }
    void final(unsigned char b) {
        size_t i = 0;
        long n = 0;
        // A missing number counts as 0 here, so ESC [ A moves nothing.
        number(params, i, n);
        switch (b) {
        case 'A': y = clampl(y - n, 0, kRows - 1); break;
        case 'B': y = clampl(y + n, 0, kRows - 1); break;
        case 'C': x = clampl(x + n, 0, kCols - 1); break;
        case 'D': x = clampl(x - n, 0, kCols - 1); break;
        case 'H':
        case 'f': {
            size_t j = 0;
            long r = 0, c = 0;
            // The column is read only when a semicolon directly follows the row number; otherwise
            // it is 0. Positions count from 0: "3;7" means row 3, column 7, and "29;89" is clamped
            // to 24, 79.
            if (number(params, j, r) && j < params.size() && params[j] == ';') {
                j++;
                number(params, j, c);
            }
            y = clampl(r, 0, kRows - 1);
            x = clampl(c, 0, kCols - 1);
            break;
        }
        // Any parameter gives the same result, and the cursor goes home too.
        case 'J': clear(); break;
        case 'K': memset(&grid[y][x], ' ', kCols - x); break;
        case 's':
            sx = x;
            sy = y;
            break;
        case 'u':
            x = sx;
            y = sy;
            break;
        default: break;
        }
    }
    void text(unsigned char b) {
        switch (b) {
        case 0x0D: x = 0; return;
        case 0x0A: linefeed(); return;
        case 0x08:
            // Stepping back from column 0 goes to the end of the row above, and nothing is erased.
            if (--x < 0) {
                if (y == 0)
                    x = 0;
                else {
                    x = kCols - 1;
                    y--;
                }
            }
            return;
        case 0x0C: clear(); return;
        case 0x09: {
            long t = x - x % 8 + 8;
            if (t <= kCols - 1) {
                // The tab blanks the cells it passes and the one it lands on: from column 10 to 16
                // that is 7 cells. From column 72 on the next stop would be 80, so the rest of the
                // row is blanked and a new line begins.
                memset(&grid[y][x], ' ', t - x + 1);
                x = t;
            } else {
                memset(&grid[y][x], ' ', kCols - x);
                x = 0;
                linefeed();
            }
            return;
        }
        default:
            grid[y][x] = b;
            // The wrap comes with the 80th character, not the 81st, so a full row followed by CR
            // LF leaves an empty row.
            if (++x == kCols) {
                x = 0;
                linefeed();
            }
        }
    }
    void feed(unsigned char b) {
        if (b == 0x1B) {
            // An ESC inside a sequence cancels it without starting another.
            state = state == Text ? Esc : Text;
            return;
        }
        if (state == Esc) {
            state = Text;
            if (b == '[') {
                state = Params;
                params.clear();
                return;
            }
            // After an ESC any byte but '[' is handled as if the ESC had not been there.
            text(b);
            return;
        }
        if (state == Params) {
            if ((b >= '0' && b <= '9') || b == ';' || b == ' ') {
                // Longer parameters are cut at 63 bytes, but the sequence still runs on to its
                // final byte.
                if (params.size() < 63) params += (char)b;
            } else {
                // Every other byte ends the sequence, even a control byte, which is then
                // swallowed.
                final(b);
                state = Text;
            }
            return;
        }
        text(b);
    }
};

int generate(unsigned seed, long long total) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    std::vector<unsigned char> out;
    out.reserve(1 << 20);
    long long written = 0;
    auto flush = [&]() {
        fwrite(out.data(), 1, out.size(), stdout);
        written += out.size();
        out.clear();
    };
    auto put = [&](const std::string &s) { out.insert(out.end(), s.begin(), s.end()); };
    while (written + (long long)out.size() < total) {
        int k = pick(100);
        if (k < 55) {  // a text line of blocks and blanks
            // Up to 120 characters, so some lines wrap.
            int len = pick(121);
            for (int i = 0; i < len; i++) out.push_back(pick(3) ? kBlock : ' ');
            put("\r\n");
        } else if (k < 62) {
            // Rows reach 29 and columns 89, past the grid, so clamping is exercised.
            put("\x1b[" + std::to_string(pick(30)) + ";" + std::to_string(pick(90)) +
                (pick(2) ? "H" : "f"));
        } else if (k < 70) {
            const char fin[] = "ABCD";
            put("\x1b[" + (pick(4) ? std::to_string(pick(40)) : std::string()) + fin[pick(4)]);
        } else if (k < 74) {
            put("\x1b[K");
        } else if (k < 77) {
            put(pick(2) ? "\x1b[s" : "\x1b[u");
        } else if (k < 80) {
            put("\t");
        } else if (k < 83) {
            put("\b\b");
        } else if (k < 85) {
            put("\x1b[1;31m");  // a final without an action
        } else if (k < 86) {
            put(pick(2) ? "\x1b[2J" : "\x0c");
        } else if (k < 88) {
            put("\x1b\x1b");  // ESC ESC leaves nothing
        } else if (k < 90) {
            put("\x1b[12\x1b");  // a sequence dropped by ESC
        } else {
            put("\n");
        }
        if (out.size() >= (1 << 20)) flush();
    }
    // Cut to the exact size; the stream need not end on a token.
    long long room = total - written;
    if (room < (long long)out.size()) out.resize(room);
    flush();
    return 0;
}

int screen() {
    Term t;
    static unsigned char buf[1 << 16];
    size_t n;
    // The state lives in Term, so a sequence may be split between two reads.
    while ((n = fread(buf, 1, sizeof buf, stdin)) > 0)
        for (size_t i = 0; i < n; i++) t.feed(buf[i]);
    for (int r = 0; r < kRows; r++) {
        for (int c = 0; c < kCols; c++)
            putchar(t.grid[r][c] == kBlock ? '#' : t.grid[r][c] == ' ' ? '.' : '?');
        putchar('\n');
    }
    printf("cursor %ld %ld\n", t.x, t.y);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && !strcmp(argv[1], "generate"))
        return generate((unsigned)strtoul(argv[2], nullptr, 10), strtoll(argv[3], nullptr, 10));
    if (argc == 2 && !strcmp(argv[1], "screen")) return screen();
    fprintf(stderr, "usage: refterm generate SEED BYTES | refterm screen < stream\n");
    return 2;
}

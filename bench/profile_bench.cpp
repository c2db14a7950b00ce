// Profile open speed: a file of 1,000 entries (the most one may hold) and
// one of 256 KiB (the largest), opened and closed as the start does, and a
// file of 100,000 entries, which is refused.
//
// Run: ./bench/profile_bench [repetitions]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Entries(size_t count, const std::string &value) {
    std::string text = "[Morvex]\n";
    for (size_t i = 0; i < count; ++i) text += "K" + std::to_string(i) + "=" + value + "\n";
    return text;
}

// Microseconds for one open and close of `text`, the mean of `reps`.
double OpenMicros(const std::string &path, const std::string &text, int reps, bool *opened) {
    std::ofstream(path, std::ios::binary) << text;
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < reps; ++i) {
        HINI hini = PrfOpenProfile(0, path.c_str());
        *opened = hini != NULLHANDLE;
        if (*opened) PrfCloseProfile(hini);
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / reps;
}

}  // namespace

int main(int argc, char **argv) {
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    char dir[] = "/tmp/morvex-profile-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string path = std::string(dir) + "/MORVEX.INI";
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"1,000 entries", Entries(1000, "AT&F&C1&D2\\r")},
        {"256 KiB in 64 entries", Entries(64, std::string(4090, 'v'))},
        {"100,000 entries", Entries(100000, "1")},
    };
    for (const auto &c : cases) {
        bool opened = false;
        double us = OpenMicros(path, c.text, reps, &opened);
        std::printf("%-24s %8zu bytes  %10.1f us  %s\n", c.what, c.text.size(), us,
                    opened ? "read" : "refused");
    }
    unlink(path.c_str());
    rmdir(dir);
    return 0;
}

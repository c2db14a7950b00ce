// Preloaded into the real program by the line's end-to-end test: gives a
// pseudo-terminal the modem lines a USB adapter has. The inputs (CTS, DSR,
// DCD, RI as the kernel's TIOCM bits, in decimal) are read from the file
// $MORVEX_TEST_MODEM, which the test rewrites as a far end would change
// them; the outputs the program drives (DTR, RTS) are written to that name
// with ".out". TIOCMIWAIT waits for the file to change. Every other call
// goes to the C library as it is.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

std::mutex gMutex;
int gOutputs = TIOCM_DTR | TIOCM_RTS;

int Inputs(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    int bits = 0;
    if (fscanf(f, "%d", &bits) != 1) bits = 0;
    fclose(f);
    return bits & (TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG);
}

void WriteOutputs(const char *path, int outputs) {
    char out[4096];
    snprintf(out, sizeof out, "%s.out", path);
    char tmp[4200];
    snprintf(tmp, sizeof tmp, "%s.tmp", out);
    if (FILE *f = fopen(tmp, "w")) {
        fprintf(f, "%d\n", outputs);
        fclose(f);
        rename(tmp, out);
    }
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    using Real = int (*)(int, unsigned long, ...);
    static Real real = (Real)dlsym(RTLD_NEXT, "ioctl");
    const char *path = getenv("MORVEX_TEST_MODEM");
    bool modem = request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC ||
                 request == TIOCMSET || request == TIOCMIWAIT;
    if (!path || !modem || !isatty(fd)) return real(fd, request, arg);
    if (request == TIOCMIWAIT) {
        const int mask = (int)(long)arg;
        const int seen = Inputs(path);
        // Bounded: a test that ends leaves no waiter behind for long.
        for (int i = 0; i < 60000; i++) {
            struct timespec ts = {0, 2 * 1000 * 1000};
            nanosleep(&ts, nullptr);
            if ((Inputs(path) ^ seen) & mask) return 0;
        }
        return 0;
    }
    std::lock_guard<std::mutex> lock(gMutex);
    int *bits = (int *)arg;
    const int lines = TIOCM_DTR | TIOCM_RTS;
    if (request == TIOCMGET) {
        *bits = Inputs(path) | gOutputs;
        return 0;
    }
    if (request == TIOCMBIS) gOutputs |= *bits & lines;
    if (request == TIOCMBIC) gOutputs &= ~(*bits & lines);
    if (request == TIOCMSET) gOutputs = *bits & lines;
    WriteOutputs(path, gOutputs);
    return 0;
}

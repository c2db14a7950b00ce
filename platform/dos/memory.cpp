// Memory objects and the program's own path.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/hooks.h"

namespace dos::hooks {
std::atomic<int> gAllocFailures{0};
}  // namespace dos::hooks

namespace {
std::mutex gMutex;
std::map<void *, size_t> gBlocks;  // address -> length mapped
}  // namespace

APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
    (void)flag;
    if (!ppb) return ERROR_INVALID_PARAMETER;
    *ppb = nullptr;
    if (cb == 0) return ERROR_INVALID_PARAMETER;
    std::atomic<int> &failures = dos::hooks::gAllocFailures;
    for (int n = failures.load(); n > 0;)
        if (failures.compare_exchange_weak(n, n - 1)) return ERROR_NOT_ENOUGH_MEMORY;
    // Pages of their own, zeroed, as memory objects are: a big one goes back
    // to the system when it is freed, whatever the C library keeps.
    void *p = mmap(nullptr, cb, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
    std::lock_guard<std::mutex> lock(gMutex);
    gBlocks[p] = cb;
    *ppb = p;
    return NO_ERROR;
}

APIRET DosFreeMem(PVOID pb) {
    size_t cb;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = gBlocks.find(pb);
        if (it == gBlocks.end()) return ERROR_INVALID_PARAMETER;
        cb = it->second;
        gBlocks.erase(it);
    }
    munmap(pb, cb);
    return NO_ERROR;
}

APIRET DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch) {
    if (hmod != 0 || !pch || cbName == 0) return ERROR_INVALID_PARAMETER;
    char path[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0) return ERROR_INVALID_FUNCTION;
    if ((size_t)n >= sizeof path || (ULONG)n >= cbName) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(pch, path, (size_t)n);
    pch[n] = 0;
    return NO_ERROR;
}

// Memory objects and the program's own path.
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/testing.h"

namespace {
std::atomic<int> gFailNext{0};
std::mutex gMutex;
std::set<void *> gBlocks;
}  // namespace

namespace dos::testing {
void FailNextAllocs(int n) { gFailNext = n > 0 ? n : 0; }
}  // namespace dos::testing

APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
    (void)flag;
    if (!ppb) return ERROR_INVALID_PARAMETER;
    *ppb = nullptr;
    if (cb == 0) return ERROR_INVALID_PARAMETER;
    for (int n = gFailNext.load(); n > 0;)
        if (gFailNext.compare_exchange_weak(n, n - 1)) return ERROR_NOT_ENOUGH_MEMORY;
    void *p = std::calloc(1, cb);
    if (!p) return ERROR_NOT_ENOUGH_MEMORY;
    std::lock_guard<std::mutex> lock(gMutex);
    gBlocks.insert(p);
    *ppb = p;
    return NO_ERROR;
}

APIRET DosFreeMem(PVOID pb) {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gBlocks.erase(pb)) return ERROR_INVALID_PARAMETER;
    }
    std::free(pb);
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

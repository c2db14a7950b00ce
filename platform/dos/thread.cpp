// Threads and sleeping over POSIX threads. Thread ids are small numbers
// from the layer's own table; 1 stands for the process's first thread.
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace {

// Enough for the C library, the C++ runtime and sanitizer builds, whatever
// the caller asks for (the receive thread asks for 2 KiB).
constexpr size_t kMinStack = 64 * 1024;

// Threads run detached: a thread nobody waits for (one that sends a break
// and ends) needs nobody to join it. DosWaitThread waits for its end mark.
struct ThreadEntry {
    pthread_t thread{};
    PFNTHREAD pfn = nullptr;
    ULONG param = 0;
    bool done = false;
};

std::mutex gMutex;
std::condition_variable gEnded;
std::map<TID, ThreadEntry> gThreads;
TID gNextTid = 2;

// Marks the thread's end however it ends: by returning, or by DosExit,
// whose unwinding runs this too.
struct EndMark {
    TID tid;
    ~EndMark() {
        std::lock_guard<std::mutex> lock(gMutex);
        gThreads[tid].done = true;
        gEnded.notify_all();
    }
};

void *Start(void *arg) {
    TID tid = (TID)(uintptr_t)arg;
    PFNTHREAD pfn;
    ULONG param;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto &e = gThreads[tid];
        pfn = e.pfn;
        param = e.param;
    }
    EndMark mark{tid};
    pfn(param);
    return nullptr;
}

}  // namespace

APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flag, ULONG cbStack) {
    (void)flag;
    if (!ptid || !pfn) return ERROR_INVALID_PARAMETER;
    size_t stack = std::max<size_t>({(size_t)cbStack, (size_t)PTHREAD_STACK_MIN, kMinStack});
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0) stack = (stack + (size_t)page - 1) / (size_t)page * (size_t)page;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return ERROR_NOT_ENOUGH_MEMORY;
    pthread_attr_setstacksize(&attr, stack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    std::lock_guard<std::mutex> lock(gMutex);
    TID tid = gNextTid++;
    ThreadEntry &e = gThreads[tid];
    e.pfn = pfn;
    e.param = param;
    int rc = pthread_create(&e.thread, &attr, Start, (void *)(uintptr_t)tid);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        gThreads.erase(tid);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *ptid = tid;
    return NO_ERROR;
}

APIRET DosWaitThread(PTID ptid, ULONG) {
    if (!ptid) return ERROR_INVALID_PARAMETER;
    std::unique_lock<std::mutex> lock(gMutex);
    auto it = gThreads.find(*ptid);
    if (it == gThreads.end()) return ERROR_INVALID_THREADID;
    if (pthread_equal(it->second.thread, pthread_self())) return ERROR_INVALID_THREADID;
    const TID tid = *ptid;
    gEnded.wait(lock, [tid] { return gThreads[tid].done; });
    gThreads.erase(tid);
    return NO_ERROR;
}

void DosExit(ULONG, ULONG) { pthread_exit(nullptr); }

APIRET DosSleep(ULONG msec) {
    if (msec == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(msec));
    return NO_ERROR;
}

// Two threads that hand each other messages by the million pay more for
// moving the messages, the grid and the queue between processors' caches
// than for their work. Bound to one processor while a flood lasts, the
// window and receive threads take a third less processor time per MB
// (bench/compare.py, 5 alternating rounds: terminal + X 0.052 against
// 0.076 s/MB of text, 0.068 against 0.096 mixed), the drain staying inside
// the rounds' range (20 against 22 MB/s of text). The binding holds only
// while a flood lasts, so the scheduler places them freely at any line's
// real rate and whenever the flood pauses.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/pm/together.h"

namespace {

struct Bound {
    int tid = 0;
    cpu_set_t before;
};
Bound gBound[2];
int gBoundCount = 0;

// Thread ids are reused: only a thread of this process may be bound.
bool OurThread(int tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d", tid);
    struct stat st;
    return stat(path, &st) == 0;
}

}  // namespace

namespace pm {

int ThisThreadId() {
    thread_local const int tid = int(gettid());
    return tid;
}

bool RunTogether(int other) {
    if (gBoundCount > 0 || other <= 0 || other == ThisThreadId() || !OurThread(other)) return false;
    const int cpu = sched_getcpu();
    if (cpu < 0) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    const int tids[2] = {ThisThreadId(), other};
    for (int tid : tids) {
        Bound &b = gBound[gBoundCount];
        if (sched_getaffinity(tid, sizeof b.before, &b.before) != 0) break;
        // A thread already held to this one processor (or a set without it,
        // which the user chose) is left as it is.
        if (!CPU_ISSET(cpu, &b.before) || CPU_COUNT(&b.before) == 1) break;
        if (sched_setaffinity(tid, sizeof one, &one) != 0) break;
        b.tid = tid;
        gBoundCount++;
    }
    if (gBoundCount == 2) return true;
    RunApart();
    return false;
}

void RunApart() {
    for (int i = 0; i < gBoundCount; ++i)
        if (gBound[i].tid == ThisThreadId() || OurThread(gBound[i].tid))
            sched_setaffinity(gBound[i].tid, sizeof gBound[i].before, &gBound[i].before);
    gBoundCount = 0;
}

}  // namespace pm

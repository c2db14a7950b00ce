// Threads, queues and memory of the control-program layer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing.h"

namespace {

// Both counters outlive a test, so a test that reads them sets them to zero before it starts its
// thread.
std::atomic<int> gReached{0};
std::atomic<int> gDepth{0};

// Runs n + 1 nested frames, each holding at least 1 KiB. The volatile pad keeps the array in the
// frame, and adding to gDepth after the inner call keeps the frames stacked. With n = 32 that
// makes 33 frames and gDepth ends at 33.
void Recurse(int n) {
    volatile char pad[1024];
    pad[0] = (char)n;
    if (n > 0) Recurse(n - 1);
    gDepth += pad[0] >= 0 ? 1 : 0;
}

// Asks for a tiny stack and still uses 32 KiB of it.
void DeepThread(ULONG param) {
    Recurse((int)param);
    gReached = 1;
}

// gReached tells how far the thread got: 1 if DosExit ended it there, 2 if the call came back.
void EndsHalfway(ULONG) {
    gReached = 1;
    DosExit(EXIT_THREAD, 0);
    gReached = 2;  // never runs
}

TEST(DosThreadTest, SmallStackRequestStillRunsAndWaitJoins) {
    gReached = 0;
    gDepth = 0;
    TID tid = 0;
    // The 2048 bytes asked for would not hold even two of the 33 frames, so this passes only if
    // the layer gives the thread more stack than requested.
    ASSERT_EQ(DosCreateThread(&tid, DeepThread, 32, CREATE_READY | STACK_COMMITTED, 2048),
              NO_ERROR);
    EXPECT_GT(tid, 1u);
    EXPECT_LT(tid, 100000u);
    ASSERT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(gReached.load(), 1);
    EXPECT_EQ(gDepth.load(), 33);
    // The first wait used up the thread id, so a second wait on it is an error and does not block.
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), ERROR_INVALID_THREADID);
}

TEST(DosThreadTest, ExitThreadEndsOnlyTheCallingThread) {
    gReached = 0;
    TID a = 0, b = 0;
    ASSERT_EQ(DosCreateThread(&a, EndsHalfway, 0, 0, 2048), NO_ERROR);
    ASSERT_EQ(DosWaitThread(&a, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(gReached.load(), 1);
    ASSERT_EQ(DosCreateThread(&b, EndsHalfway, 0, 0, 2048), NO_ERROR);
    // The first thread has already been waited for, yet its id must not be handed out again at
    // once.
    EXPECT_NE(a, b);
    DosWaitThread(&b, DCWW_WAIT);
}

TEST(DosQueueTest, FifoOfAddressesUnderAUniqueName) {
    HQUEUE hq = 0, other = 0;
    ASSERT_EQ(
        DosCreateQueue(&hq, QUE_FIFO | QUE_NOCONVERT_ADDRESS, "\\QUEUES\\MORVEX\\WriteQueue_1"),
        NO_ERROR);
    EXPECT_EQ(DosCreateQueue(&other, 0, "\\QUEUES\\MORVEX\\WriteQueue_1"), ERROR_QUE_DUPLICATE);

    // The queue passes on addresses only, so the buffers must outlive the reads.
    static char first[] = "ab", second[] = "xyz";
    ASSERT_EQ(DosWriteQueue(hq, 7, 2, first, 0), NO_ERROR);
    ASSERT_EQ(DosWriteQueue(hq, 8, 3, second, 0), NO_ERROR);
    ULONG count = 0;
    ASSERT_EQ(DosQueryQueue(hq, &count), NO_ERROR);
    EXPECT_EQ(count, 2u);

    REQUESTDATA rd{};
    ULONG cb = 0;
    PVOID pv = nullptr;
    BYTE prio = 0;
    ASSERT_EQ(DosReadQueue(hq, &rd, &cb, &pv, 0, DCWW_WAIT, &prio, 0), NO_ERROR);
    EXPECT_EQ(pv, (PVOID)first);  // the writer's address, not a copy
    EXPECT_EQ(cb, 2u);
    EXPECT_EQ(rd.ulData, 7u);
    ASSERT_EQ(DosReadQueue(hq, &rd, &cb, &pv, 0, DCWW_WAIT, &prio, 0), NO_ERROR);
    EXPECT_EQ(pv, (PVOID)second);
    EXPECT_EQ(cb, 3u);
    // Both elements are gone; with DCWW_WAIT this call would block for good.
    EXPECT_EQ(DosReadQueue(hq, &rd, &cb, &pv, 0, DCWW_NOWAIT, &prio, 0), ERROR_QUE_EMPTY);

    ASSERT_EQ(DosCloseQueue(hq), NO_ERROR);
    EXPECT_EQ(DosQueryQueue(hq, &count), ERROR_QUE_INVALID_HANDLE);
    // The name is free again.
    ASSERT_EQ(DosCreateQueue(&other, 0, "\\QUEUES\\MORVEX\\WriteQueue_1"), NO_ERROR);
    DosCloseQueue(other);
}

TEST(DosQueueTest, WaitingReadBlocksUntilAnotherThreadWrites) {
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, 0, "\\QUEUES\\TEST\\Wait"), NO_ERROR);
    static char byte = 'k';
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set before the write: a read that returns with the element must then find it true. Set
        // afterwards, the check could race.
        written = true;
        DosWriteQueue(hq, 0, 1, &byte, 0);
    });
    REQUESTDATA rd{};
    ULONG cb = 0;
    PVOID pv = nullptr;
    BYTE prio = 0;
    ASSERT_EQ(DosReadQueue(hq, &rd, &cb, &pv, 0, DCWW_WAIT, &prio, 0), NO_ERROR);
    EXPECT_TRUE(written.load());
    EXPECT_EQ(pv, (PVOID)&byte);
    // The thread uses this function's locals by reference, so it has to end before they and the
    // queue go.
    writer.join();
    DosCloseQueue(hq);
}

TEST(DosMemoryTest, ZeroFilledBlocksAndScriptedFailures) {
    PVOID pv = nullptr;
    ASSERT_EQ(DosAllocMem(&pv, 4096, PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
    ASSERT_NE(pv, nullptr);
    const BYTE *pb = (const BYTE *)pv;
    EXPECT_TRUE(std::all_of(pb, pb + 4096, [](BYTE b) { return b == 0; }));
    EXPECT_EQ(DosFreeMem(pv), NO_ERROR);

    dos::testing::FailNextAllocs(2);
    EXPECT_EQ(DosAllocMem(&pv, 16, PAG_COMMIT), ERROR_NOT_ENOUGH_MEMORY);
    // pv still held the address of the freed block, so null here shows that the failing call
    // cleared it.
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(DosAllocMem(&pv, 16, PAG_COMMIT), ERROR_NOT_ENOUGH_MEMORY);
    ASSERT_EQ(DosAllocMem(&pv, 16, PAG_COMMIT), NO_ERROR);
    DosFreeMem(pv);
}

TEST(DosModuleTest, ModuleNameIsTheRunningProgram) {
    char path[512];
    ASSERT_EQ(DosQueryModuleName(0, sizeof path, path), NO_ERROR);
    EXPECT_EQ(path[0], '/');
    EXPECT_NE(std::strstr(path, "/thread_test"), nullptr);
    // Three bytes cannot hold a path that contains "/thread_test", so the call must report an
    // error.
    EXPECT_NE(DosQueryModuleName(0, 3, path), NO_ERROR);
}

}  // namespace

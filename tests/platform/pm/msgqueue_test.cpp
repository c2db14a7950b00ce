// The message core: posting across threads, the queue's limit, the
// caller's own queue, WM_QUIT, peeking and the modal loop.
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "platform/platform.h"
#include "platform/pm/fasttable.h"
#include "platform/pm/queue.h"
#include "platform/pm/windows.h"

namespace {

HAB habTest = 0;
std::vector<QMSG> received;

MRESULT RecordProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg >= WM_USER) {
        received.push_back(QMSG{hwnd, msg, mp1, mp2, 0, {0, 0}, 0});
        return MRFROMLONG(msg + 1);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Queue : public ::testing::Test {
protected:
    void SetUp() override {
        habTest = WinInitialize(0);
        ASSERT_NE(habTest, 0u);
        ASSERT_NE(WinCreateMsgQueue(habTest, 0), 0u);
        ASSERT_TRUE(WinRegisterClass(habTest, "QueueTest", RecordProc, 0, 0));
        hwnd = WinCreateWindow(HWND_OBJECT, "QueueTest", nullptr, 0, 0, 0, 0, 0, 0, HWND_TOP, 1,
                               nullptr, nullptr);
        ASSERT_NE(hwnd, 0u);
        Drain();
        received.clear();
    }
    void TearDown() override {
        WinDestroyWindow(hwnd);
        Drain();
        WinCreateMsgQueue(habTest, 0);  // back to the default size
    }
    static void Drain() {
        QMSG q;
        while (WinPeekMsg(habTest, &q, 0, 0, 0, PM_REMOVE)) {
        }
    }
    HWND hwnd = 0;
};

TEST_F(Queue, PostsFromAnotherThreadArriveInOrder) {
    const int count = 20000;  // more than the queue holds: the poster must wait and retry
    std::atomic<int> refused{0};
    std::thread poster([&] {
        for (int i = 0; i < count; i++) {
            while (!WinPostMsg(hwnd, WM_USER + 1, MPFROMLONG(i), 0)) {
                refused++;
                DosSleep(1);
            }
        }
    });
    QMSG q;
    // The window thread sleeps in Qt's event loop when the queue is empty;
    // each post must wake it.
    while ((int)received.size() < count && WinGetMsg(habTest, &q, 0, 0, 0))
        WinDispatchMsg(habTest, &q);
    poster.join();
    ASSERT_EQ((int)received.size(), count);
    for (int i = 0; i < count; i++) {
        ASSERT_EQ(LONGFROMMP(received[i].mp1), (ULONG)i) << "at " << i;
        ASSERT_EQ(received[i].hwnd, hwnd);
    }
}

// Posts from another thread, one at a time, with their results.
static BOOL PostFromOtherThread(HWND hwnd, ULONG msg, ULONG value) {
    BOOL fPosted = FALSE;
    std::thread other([&] { fPosted = WinPostMsg(hwnd, msg, MPFROMLONG(value), 0); });
    other.join();
    return fPosted;
}

TEST_F(Queue, FullQueueRefusesAndTakingMakesRoom) {
    ASSERT_NE(WinCreateMsgQueue(habTest, 3), 0u);
    for (ULONG i = 0; i < 3; i++) EXPECT_TRUE(PostFromOtherThread(hwnd, WM_USER, i));
    EXPECT_FALSE(PostFromOtherThread(hwnd, WM_USER, 3));
    QMSG q;
    ASSERT_TRUE(WinGetMsg(habTest, &q, 0, 0, 0));
    EXPECT_EQ(LONGFROMMP(q.mp1), 0u);
    EXPECT_TRUE(PostFromOtherThread(hwnd, WM_USER, 4));
    // Full again: what the loop already looked at still counts.
    EXPECT_FALSE(PostFromOtherThread(hwnd, WM_USER, 5));
    for (ULONG expect : {1u, 2u, 4u}) {
        ASSERT_TRUE(WinPeekMsg(habTest, &q, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(LONGFROMMP(q.mp1), expect);
    }
    // A handle that names no window is refused even with room.
    EXPECT_FALSE(WinPostMsg(0x7FFFFFF0u, WM_USER, 0, 0));
}

TEST_F(Queue, TheOwnersPostsFitWhenAnotherThreadFilledTheQueue) {
    ASSERT_NE(WinCreateMsgQueue(habTest, 3), 0u);
    for (ULONG i = 0; i < 3; i++) EXPECT_TRUE(PostFromOtherThread(hwnd, WM_USER, i));
    ASSERT_FALSE(PostFromOtherThread(hwnd, WM_USER, 99));
    // The window thread still reaches its own windows and its own queue,
    // up to a reserve that is not unlimited.
    ULONG cOwn = 0;
    while (cOwn < 100000 && WinPostMsg(cOwn % 2 ? 0 : hwnd, WM_USER + 1, MPFROMLONG(cOwn), 0))
        cOwn++;
    EXPECT_GE(cOwn, 64u);
    EXPECT_LT(cOwn, 100000u);
    EXPECT_FALSE(PostFromOtherThread(hwnd, WM_USER, 99));
    // Everything accepted arrives, in posting order.
    QMSG q;
    for (ULONG i = 0; i < 3; i++) {
        ASSERT_TRUE(WinPeekMsg(habTest, &q, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(q.msg, (ULONG)WM_USER);
        EXPECT_EQ(LONGFROMMP(q.mp1), i);
    }
    for (ULONG i = 0; i < cOwn; i++) {
        ASSERT_TRUE(WinPeekMsg(habTest, &q, 0, 0, 0, PM_REMOVE));
        ASSERT_EQ(LONGFROMMP(q.mp1), i);
        ASSERT_EQ(q.hwnd, i % 2 ? 0u : hwnd);
    }
    EXPECT_FALSE(WinPeekMsg(habTest, &q, 0, 0, 0, PM_REMOVE));
    EXPECT_TRUE(PostFromOtherThread(hwnd, WM_USER, 7));
}

TEST_F(Queue, QuitGetsInWhenTheQueueIsFullAndArrivesLast) {
    ULONG cPosted = 0;  // the owner's own posts, up to its reserve beyond the limit
    while (cPosted < 100000 && WinPostMsg(hwnd, WM_USER, MPFROMLONG(cPosted), 0)) cPosted++;
    ASSERT_LT(cPosted, 100000u);
    const ULONG cQuits = 300;  // more than the queue has room for: it grows
    for (ULONG i = 0; i < cQuits; i++) ASSERT_TRUE(WinPostMsg(0, WM_QUIT, MPFROMLONG(i), 0));
    QMSG q;
    for (ULONG i = 0; i < cPosted; i++) {
        ASSERT_TRUE(WinPeekMsg(habTest, &q, 0, 0, 0, PM_REMOVE));
        ASSERT_EQ(q.msg, (ULONG)WM_USER);
        ASSERT_EQ(LONGFROMMP(q.mp1), i);
    }
    for (ULONG i = 0; i < cQuits; i++) {
        ASSERT_FALSE(WinGetMsg(habTest, &q, 0, 0, 0));
        ASSERT_EQ(q.msg, (ULONG)WM_QUIT);
        ASSERT_EQ(LONGFROMMP(q.mp1), i);
    }
    EXPECT_FALSE(WinPeekMsg(habTest, &q, 0, 0, 0, PM_REMOVE));
}

TEST_F(Queue, WindowZeroIsTheCallersQueueAndQuitEndsTheLoop) {
    EXPECT_TRUE(WinPostMsg(0, WM_USER + 5, MPFROMLONG(7), 0));
    EXPECT_TRUE(WinPostMsg(0, WM_QUIT, 0, 0));
    QMSG q;
    ASSERT_TRUE(WinGetMsg(habTest, &q, 0, 0, 0));
    EXPECT_EQ(q.hwnd, 0u);
    EXPECT_EQ(q.msg, (ULONG)(WM_USER + 5));
    EXPECT_EQ(WinDispatchMsg(habTest, &q), (MRESULT)0);  // no window: nothing to call
    EXPECT_FALSE(WinGetMsg(habTest, &q, 0, 0, 0));
    EXPECT_EQ(q.msg, (ULONG)WM_QUIT);
    // A thread with no queue of its own has nowhere to post.
    std::thread other([] { EXPECT_FALSE(WinPostMsg(0, WM_USER, 0, 0)); });
    other.join();
}

TEST_F(Queue, PeekFiltersAndLeavesOrTakes) {
    WinPostMsg(hwnd, WM_USER + 1, 0, 0);
    WinPostMsg(hwnd, WM_USER + 2, 0, 0);
    QMSG q;
    ASSERT_TRUE(WinPeekMsg(habTest, &q, 0, WM_USER + 2, WM_USER + 2, PM_NOREMOVE));
    EXPECT_EQ(q.msg, (ULONG)(WM_USER + 2));
    ASSERT_TRUE(WinPeekMsg(habTest, &q, 0, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_FALSE(WinPeekMsg(habTest, &q, 0, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_FALSE(WinPeekMsg(habTest, &q, hwnd + 1, 0, 0, PM_REMOVE));
    ASSERT_TRUE(WinPeekMsg(habTest, &q, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(q.msg, (ULONG)(WM_USER + 1));
    EXPECT_FALSE(WinPeekMsg(habTest, &q, 0, 0, 0, PM_REMOVE));
}

TEST_F(Queue, SendCallsTheProcedureAtOnce) {
    EXPECT_EQ(LONGFROMMR(WinSendMsg(hwnd, WM_USER + 9, MPFROMLONG(3), 0)), (ULONG)(WM_USER + 10));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(WinSendMsg(0x7FFFFFF0u, WM_USER, 0, 0), (MRESULT)0);
}

TEST_F(Queue, BuiltinBehaviourComesFirstInTheDefaultProcedure) {
    pm::Window *w = pm::FindWindow(hwnd);
    ASSERT_NE(w, nullptr);
    w->builtin = [](ULONG msg, MPARAM, MPARAM, MRESULT *result) {
        if (msg != WM_USER + 3) return false;
        *result = MRFROMLONG(42);
        return true;
    };
    EXPECT_EQ(LONGFROMMR(WinDefWindowProc(hwnd, WM_USER + 3, 0, 0)), 42u);
    EXPECT_EQ(LONGFROMMR(WinDefWindowProc(hwnd, WM_USER + 4, 0, 0)), 0u);
    // Unhandled WM_CLOSE ends the loop.
    WinDefWindowProc(hwnd, WM_CLOSE, 0, 0);
    QMSG q;
    EXPECT_FALSE(WinGetMsg(habTest, &q, 0, 0, 0));
}

TEST_F(Queue, ModalLoopRunsUntilDoneAndPassesQuitOn) {
    bool done = false;
    WinPostMsg(hwnd, WM_USER + 1, 0, 0);
    std::thread finisher([&] {
        DosSleep(20);
        WinPostMsg(hwnd, WM_USER + 2, 0, 0);
    });
    pm::Window *w = pm::FindWindow(hwnd);
    w->pfnwp = [](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (msg == WM_USER + 2) *static_cast<bool *>(pm::FindWindow(h)->extra) = true;
        return RecordProc(h, msg, mp1, mp2);
    };
    w->extra = &done;
    EXPECT_TRUE(pm::RunModalLoop([&] { return done; }));
    finisher.join();
    EXPECT_EQ(received.size(), 2u);

    // WM_QUIT inside a modal loop ends it and is left for the outer loop.
    done = false;
    WinPostMsg(0, WM_QUIT, 0, 0);
    EXPECT_FALSE(pm::RunModalLoop([&] { return done; }));
    QMSG q;
    EXPECT_FALSE(WinGetMsg(habTest, &q, 0, 0, 0));
    w->extra = nullptr;
}

// The flat table in front of the window and queue maps answers for its room
// alone: the slot past it, and a handle below the first (which wraps to a
// large index), are the map's; what is withdrawn leaves no tag behind.
// A thread that floods the window's queue shares the window's processor
// while the flood lasts, and both get back what they were allowed once it
// stops.
TEST_F(Queue, FloodingPosterSharesTheOwnersProcessorUntilTheFloodStops) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "the test runs on one processor only";
    auto boundTo = [](int *cpu) {
        cpu_set_t now;
        if (sched_getaffinity(0, sizeof now, &now) != 0 || CPU_COUNT(&now) != 1) return false;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &now)) *cpu = c;
        return true;
    };
    std::atomic<bool> stop{false}, checked{false};
    std::atomic<int> posterCpu{-1};
    cpu_set_t posterAfter;
    CPU_ZERO(&posterAfter);
    std::thread poster([&] {
        while (!stop) {
            for (int i = 0; i < 64; ++i) WinPostMsg(hwnd, WM_USER + 7, 0, 0);
            int cpu = -1;
            if (posterCpu < 0 && boundTo(&cpu)) posterCpu = cpu;
        }
        while (!checked) std::this_thread::yield();
        sched_getaffinity(0, sizeof posterAfter, &posterAfter);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int ownerCpu = -1;
    QMSG q;
    while (posterCpu < 0 && std::chrono::steady_clock::now() < deadline) {
        if (WinGetMsg(habTest, &q, 0, 0, 0)) WinDispatchMsg(habTest, &q);
        if (ownerCpu < 0) boundTo(&ownerCpu);
    }
    stop = true;
    if (ownerCpu < 0) boundTo(&ownerCpu);
    EXPECT_GE(posterCpu, 0) << "the poster was never bound";
    EXPECT_EQ(ownerCpu, posterCpu);
    // Quiet now: the next looks part them.
    cpu_set_t after;
    CPU_ZERO(&after);
    while (std::chrono::steady_clock::now() < deadline) {
        Drain();
        sched_getaffinity(0, sizeof after, &after);
        if (CPU_EQUAL(&after, &before)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    checked = true;
    poster.join();
    received.clear();
    EXPECT_TRUE(CPU_EQUAL(&after, &before));
    EXPECT_TRUE(CPU_EQUAL(&posterAfter, &before));
}

TEST(FastTable, CoversItsRoomAndForgetsWhatIsWithdrawn) {
    static pm::FastTable<int, HAB, 4> table;
    using Table = pm::FastTable<int, HAB, 4>;
    EXPECT_TRUE(Table::Covers(0));
    EXPECT_TRUE(Table::Covers(3));
    EXPECT_FALSE(Table::Covers(4));
    const HWND first = 0x10000, below = first - 1;
    EXPECT_FALSE(Table::Covers(below - first));

    int a = 1, b = 2;
    table.Publish(0, &a, 7);
    table.Publish(3, &b, 9);
    table.Publish(4, &b, 9);  // beyond the room: nothing to write
    EXPECT_EQ(table.Find(0), &a);
    EXPECT_EQ(table.Find(3), &b);
    EXPECT_EQ(table.TagOf(3), 9u);
    EXPECT_EQ(table.Find(1), nullptr);
    EXPECT_EQ(table.TagOf(1), 0u);
    table.Withdraw(3);
    table.Withdraw(4);
    EXPECT_EQ(table.Find(3), nullptr);
    EXPECT_EQ(table.TagOf(3), 0u);
    EXPECT_EQ(table.TagOf(0), 7u);
}

}  // namespace

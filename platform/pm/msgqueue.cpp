// Anchor blocks, message queues and the message loop. Messages are the
// layer's own; Qt only delivers input and draws. The queue is bounded: a
// full queue refuses posts, which is the program's only flow control.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pm/calls.h"
#include "platform/pm/application.h"
#include "platform/pm/client.h"
#include "platform/pm/clock.h"
#include "platform/pm/queue.h"
#include "platform/pm/together.h"
#include "platform/pm/windows.h"

namespace {

// Big enough that a thread flooding posts with a 1 ms retry sleep never
// leaves the window thread without work between two of its retries.
constexpr size_t kDefaultQueueSize = 4096;
// Room beyond the limit that only the queue's own thread may fill: another
// thread that keeps the queue full (the receive thread under a flood) must
// not make the window lose what it posts to itself (a shortcut's command,
// WM_CLOSE, WM_QUIT). Other threads are still refused at the limit.
constexpr size_t kOwnerReserve = 256;
// While messages keep coming, Qt still gets its turn this often, so the
// window keeps up with the display and input stays responsive.
constexpr auto kQtSlice = std::chrono::milliseconds(4);
// A flood: more messages than this taken in one look of kFloodLook (about
// 2.5 MB/s of text, eight times a 3 Mbaud line). While it lasts, the owner
// and the thread posting them share a processor (together.cpp); they part
// when fewer than half as many come, and for one look in kFloodReplace, so
// that the scheduler may move them off a processor something else keeps busy.
constexpr auto kFloodLook = std::chrono::milliseconds(100);
constexpr unsigned kFloodMessages = 20000;
constexpr unsigned kFloodReplace = 10;

// The queue below (a spin lock, a posting side the owner swaps out whole,
// and an owner's side taken without a lock) is what keeps the receive
// thread's posts from limiting the drain: a 20 MB stream drains at 23 MB/s
// of text and 23 MB/s mixed, against 16 and 14 MB/s with one std::mutex
// around one std::deque (bench/compare.py, 5 alternating rounds, ranges
// 22-33 and 20-31 against 13-17 and 11-14).
//
// Held for a handful of instructions at a time (one push, one swap), so a
// poster that finds it taken spins instead of paying a mutex's lock and
// unlock on every post; it yields when the holder was preempted.
class SpinLock {
public:
    void lock() {
        if (locked_.exchange(true, std::memory_order_acquire)) Contended();
    }
    void unlock() { locked_.store(false, std::memory_order_release); }

private:
    [[gnu::noinline]] void Contended() {
        unsigned spins = 0;
        do {
            while (locked_.load(std::memory_order_relaxed)) {
                if (++spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                } else {
                    std::this_thread::yield();
                }
            }
        } while (locked_.exchange(true, std::memory_order_acquire));
    }
    std::atomic<bool> locked_{false};
};

// Messages in posting order, in room that only grows (a forced post into a
// full queue). Adding is a store and an increment, inlined into the post.
// The room is left unwritten until messages use it: a queue that never fills
// keeps most of it out of memory.
class Batch {
public:
    explicit Batch(size_t room) : slots_(new QMSG[room ? room : 1]), room_(room ? room : 1) {}
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    QMSG &operator[](size_t i) { return slots_[i]; }
    void push_back(const QMSG &m) {
        if (count_ == room_) Grow(count_ + 1);
        slots_[count_++] = m;
    }
    void clear() { count_ = 0; }
    void swap(Batch &other) {
        slots_.swap(other.slots_);
        std::swap(room_, other.room_);
        std::swap(count_, other.count_);
    }
    // Removes messages [i, i + n), keeping the order of the rest.
    void erase(size_t i, size_t n = 1) {
        QMSG *p = slots_.get();
        std::copy(p + i + n, p + count_, p + i);
        count_ -= n;
    }
    void append(const Batch &other) {
        if (count_ + other.count_ > room_) Grow(count_ + other.count_);
        std::copy(other.slots_.get(), other.slots_.get() + other.count_, slots_.get() + count_);
        count_ += other.count_;
    }

private:
    [[gnu::noinline]] void Grow(size_t least) {
        const size_t room = std::max(least, room_ * 2);
        std::unique_ptr<QMSG[]> bigger(new QMSG[room]);
        std::copy(slots_.get(), slots_.get() + count_, bigger.get());
        slots_.swap(bigger);
        room_ = room;
    }
    std::unique_ptr<QMSG[]> slots_;
    size_t room_;
    size_t count_ = 0;
};

// A queue has two sides. Posting threads append to `posted` under the
// lock; the owner takes all of it in one swap when its own side runs out, and
// then takes message after message with no lock and no shared cache line
// written per message. Both buffers keep their room, so posting and taking
// allocate nothing.
struct MsgQueue {
    // Set up by the owner; posters only read them.
    HMQ hmq = 0;
    HAB hab = 0;
    QAbstractEventDispatcher *dispatcher = nullptr;  // of the owning thread, when it runs Qt

    // The posting side, under the lock.
    alignas(64) SpinLock lock;
    size_t capacity = kDefaultQueueSize;
    Batch posted{kDefaultQueueSize + kOwnerReserve};  // not yet seen by the owner
    // The owner's count as of the last look under the lock. It only falls
    // between looks, so a poster that finds room by it needs no other look.
    size_t takenBound = 0;
    int poster = 0;  // the thread id of the last other thread that posted
    // An owner without Qt's event loop sleeps on these; a post into an empty
    // queue takes waitMutex once, so the owner cannot miss it between its
    // look and its wait.
    std::mutex waitMutex;
    std::condition_variable cv;

    // What the owner still holds, for posters that are near the limit or
    // about to post into an empty queue. Alone on its line: the owner
    // writes it for every message.
    alignas(64) std::atomic<size_t> takenCount{0};

    // The owner's side: messages [head, size) of `taken`, in posting order.
    alignas(64) Batch taken{kDefaultQueueSize + kOwnerReserve};
    size_t head = 0;
    std::chrono::steady_clock::time_point lastQtSlice{};
    unsigned loops = 0;  // messages the loop took: the clock is read every few
    // Counting for floods: since when, from which count, and whether the
    // poster shares the owner's processor now.
    std::chrono::steady_clock::time_point floodLook{};
    unsigned floodLoops = 0;
    unsigned floodLooks = 0;  // looks since the threads were bound
    bool together = false;

    size_t Held() const { return taken.size() - head; }
};

std::mutex gQueuesMutex;
std::vector<MsgQueue *> gQueues;  // index = hab - 1
// Destroyed queues stay here for good: a late post from another thread may
// still reach one, and the leak checker sees them held.
std::vector<MsgQueue *> *const gRetired = new std::vector<MsgQueue *>;
std::atomic<HAB> gNextHab{1};
thread_local HAB tHab = 0;
// Message times come from the coarse clock: a post reads it for every
// message, and milliseconds need no finer source.
uint64_t CoarseMs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(pm::CoarseNow().time_since_epoch())
            .count());
}
const uint64_t gStartMs = CoarseMs();

// Queues of the first anchor blocks, readable without the lock (posts from
// the receive thread look their queue up for every message).
using QueueTable = pm::FastTable<MsgQueue, HAB, 64>;
QueueTable gFastQueues;

MsgQueue *QueueOfHabSlow(HAB hab) {
    std::lock_guard<std::mutex> lock(gQueuesMutex);
    if (hab == 0 || hab > gQueues.size()) return nullptr;
    return gQueues[hab - 1];
}

inline MsgQueue *QueueOfHab(HAB hab) {
    const HAB i = hab - 1;
    return QueueTable::Covers(i) ? gFastQueues.Find(i) : QueueOfHabSlow(hab);
}

MsgQueue *ThreadQueue() { return QueueOfHab(tHab); }

ULONG Now() { return ULONG(CoarseMs() - gStartMs); }

bool Matches(const QMSG &m, HWND hwndFilter, ULONG first, ULONG last) {
    if (hwndFilter && m.hwnd != hwndFilter) return false;
    if (first == 0 && last == 0) return true;
    return m.msg >= first && m.msg <= last;
}

// Under the lock, once the queue looks full by the bound: whether a post
// from this thread still fits, by the owner's count as it is now.
[[gnu::noinline]] bool FitsNearLimit(MsgQueue *q) {
    const size_t limit = q->capacity + (tHab == q->hab ? kOwnerReserve : 0);
    q->takenBound = q->takenCount.load(std::memory_order_relaxed);
    return q->posted.size() + q->takenBound < limit;
}

[[gnu::noinline]] void Wake(MsgQueue *q) {
    if (q->dispatcher) {
        q->dispatcher->wakeUp();
    } else {
        { std::lock_guard<std::mutex> wait(q->waitMutex); }
        q->cv.notify_one();
    }
}

[[gnu::always_inline]] inline bool Push(MsgQueue *q, const QMSG &m, bool force) {
    bool wasEmpty;
    {
        std::lock_guard<SpinLock> hold(q->lock);
        if (!force && q->posted.size() + q->takenBound >= q->capacity && !FitsNearLimit(q))
            return false;
        wasEmpty = q->posted.empty() && q->takenCount.load(std::memory_order_relaxed) == 0;
        q->posted.push_back(m);
        if (tHab != q->hab) q->poster = pm::ThisThreadId();
    }
    // The owner only waits after it found the queue empty under the lock,
    // so only the post that fills an empty queue needs to wake it.
    if (wasEmpty) Wake(q);
    return true;
}

// Moves everything posted to the owner's side; returns how many.
size_t Collect(MsgQueue *q) {
    // What was taken from the front is dropped outside the lock (only the
    // owner touches its side); the order of the rest stays.
    if (q->head == q->taken.size()) {
        q->taken.clear();
    } else if (q->head > 0) {
        q->taken.erase(0, q->head);
    }
    q->head = 0;
    std::lock_guard<SpinLock> hold(q->lock);
    const size_t n = q->posted.size();
    if (n == 0) return 0;
    if (q->taken.empty()) {
        q->taken.swap(q->posted);  // the usual case: the owner had taken everything
    } else {
        q->taken.append(q->posted);
        q->posted.clear();
    }
    q->takenBound = q->taken.size();
    q->takenCount.store(q->taken.size(), std::memory_order_relaxed);
    return n;
}

// Only the owning thread takes from its queue. The usual take: the first
// message, with no filter.
inline bool TakeNext(MsgQueue *q, PQMSG out) {
    if (q->head == q->taken.size() && Collect(q) == 0) return false;
    *out = q->taken[q->head++];
    q->takenCount.store(q->Held(), std::memory_order_relaxed);
    return true;
}

bool Take(MsgQueue *q, PQMSG out, HWND hwndFilter, ULONG first, ULONG last, bool remove) {
    size_t seen = 0;  // counted from head: a collect keeps what was looked at in front
    for (;;) {
        for (; q->head + seen < q->taken.size(); ++seen) {
            const size_t i = q->head + seen;
            const QMSG &m = q->taken[i];
            if (!Matches(m, hwndFilter, first, last)) continue;
            *out = m;
            if (remove) {
                if (seen == 0)
                    ++q->head;
                else
                    q->taken.erase(i);
                q->takenCount.store(q->Held(), std::memory_order_relaxed);
            }
            return true;
        }
        if (Collect(q) == 0) return false;
    }
}

// Looks at the flood once per kFloodLook, on the owner's thread.
void WatchFlood(MsgQueue *q, std::chrono::steady_clock::time_point now) {
    if (now - q->floodLook < kFloodLook) return;
    const unsigned taken = q->loops - q->floodLoops;
    q->floodLook = now;
    q->floodLoops = q->loops;
    if (!q->together && taken >= kFloodMessages) {
        int poster;
        {
            std::lock_guard<SpinLock> hold(q->lock);
            poster = q->poster;
        }
        q->together = pm::RunTogether(poster);
        q->floodLooks = 0;
    } else if (q->together && (taken < kFloodMessages / 2 || ++q->floodLooks == kFloodReplace)) {
        pm::RunApart();
        q->together = false;
    }
}

bool OnQtThread() { return qApp && QThread::currentThread() == qApp->thread(); }

// Slices inside slices: a modal loop may run from inside a Qt event handler.
int gQtSliceDepth = 0;

void QtSlice(MsgQueue *q, bool wait) {
    // No exec() ever runs, so Qt alone never lets go of objects handed to
    // deleteLater() outside its event handlers (closed dialogs, their
    // threads). With no Qt event on the stack nothing can still use them.
    if (gQtSliceDepth == 0) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ++gQtSliceDepth;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
    --gQtSliceDepth;
    q->lastQtSlice = std::chrono::steady_clock::now();
}

}  // namespace

namespace pm {

HAB ThreadHab() { return tHab; }

void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char arg0[] = "morvex";
    static char *argv[] = {arg0, nullptr};
    QApplication::setStyle(NewLayerStyle());
    CreateApplication(argc, argv);
}

bool PostForced(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HAB hab = hwnd ? WinQueryAnchorBlock(hwnd) : tHab;
    MsgQueue *q = QueueOfHab(hab);
    if (!q) return false;
    QMSG m{hwnd, msg, mp1, mp2, Now(), {0, 0}, 0};
    return Push(q, m, true);
}

// WM_PAINT is never queued: when nothing else waits, it is made for a
// client of the queue's thread whose update region is not empty.
static bool TakePaint(MsgQueue *q, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last,
                      bool remove) {
    if (!(first == 0 && last == 0) && !(WM_PAINT >= first && WM_PAINT <= last)) return false;
    HWND hwnd = FindDirtyClient(q->hab, hwndFilter);
    if (!hwnd) return false;
    *pqmsg = QMSG{hwnd, WM_PAINT, 0, 0, Now(), {0, 0}, 0};
    // Not made again until handled or invalidated anew.
    if (remove)
        if (ClientState *cs = ClientOf(hwnd)) cs->paintTaken = true;
    return true;
}

// Nothing waits for the thread: what changed goes to the screen now, not
// when the frame pacing would have it, and what waited for a picture
// follows.
static void Idle(MsgQueue *q) {
    // A flood that stopped lets the threads part before the owner sleeps.
    if (q->together) WatchFlood(q, std::chrono::steady_clock::now());
    PresentQueuedFrames(q->hab);
    ReleaseMovesAfterPicture();
}

// The loop behind WinGetMsg and the modal loops: 1 message taken, 0 WM_QUIT
// taken, 2 done() became true.
int GetMessage(PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last,
               const std::function<bool()> *done) {
    MsgQueue *q = ThreadQueue();
    if (!q) {
        if (pqmsg) *pqmsg = QMSG{};
        return 0;
    }
    // Only the owner takes, and it runs Qt exactly when its queue was made
    // on Qt's thread.
    const bool qt = q->dispatcher != nullptr;
    const bool any = hwndFilter == 0 && first == 0 && last == 0;
    for (;;) {
        if (done && (*done)()) return 2;
        if (qt && (q->loops++ & 15) == 0) {
            const auto now = std::chrono::steady_clock::now();
            WatchFlood(q, now);
            if (now - q->lastQtSlice >= kQtSlice) {
                QtSlice(q, false);
                if (done && (*done)()) return 2;
            }
        }
        if (any ? TakeNext(q, pqmsg) : Take(q, pqmsg, hwndFilter, first, last, true))
            return pqmsg->msg == WM_QUIT ? 0 : 1;
        if (TakePaint(q, pqmsg, hwndFilter, first, last, true)) return 1;
        Idle(q);
        if (qt) {
            QtSlice(q, true);
        } else {
            std::unique_lock<std::mutex> wait(q->waitMutex);
            q->cv.wait_for(wait, std::chrono::milliseconds(50), [&] {
                std::lock_guard<SpinLock> hold(q->lock);
                return !q->posted.empty();
            });
        }
    }
}

bool RunModalLoop(const std::function<bool()> &done) {
    QMSG qmsg;
    while (!done()) {
        int r = GetMessage(&qmsg, 0, 0, 0, &done);
        if (r == 2) break;
        if (r == 0) {
            PostForced(0, WM_QUIT, qmsg.mp1, qmsg.mp2);
            return false;
        }
        WinDispatchMsg(tHab, &qmsg);
    }
    return true;
}

}  // namespace pm

using namespace pm;

HAB WinInitialize(ULONG) {
    pm::EnsureApplication();
    if (tHab) return tHab;
    tHab = gNextHab++;
    return tHab;
}

BOOL WinTerminate(HAB hab) {
    if (hab == 0 || hab != tHab) return FALSE;
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG cmsg) {
    if (hab == 0 || hab != tHab) return 0;
    std::lock_guard<std::mutex> lock(gQueuesMutex);
    if (gQueues.size() < hab) gQueues.resize(hab, nullptr);
    MsgQueue *&q = gQueues[hab - 1];
    if (!q) {
        q = new MsgQueue;
        q->hab = hab;
        q->hmq = hab;  // one queue per anchor block
        // Before posters can see the queue: they read it without a lock.
        if (OnQtThread())
            q->dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    }
    gFastQueues.Publish(hab - 1, q, hab);
    {
        std::lock_guard<SpinLock> hold(q->lock);
        q->capacity = cmsg > 0 ? size_t(cmsg) : kDefaultQueueSize;
    }
    if (q->dispatcher) pm::WatchTermination();
    return q->hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    std::lock_guard<std::mutex> lock(gQueuesMutex);
    if (hmq == 0 || hmq > gQueues.size() || !gQueues[hmq - 1]) return FALSE;
    // Posters look queues up under the same lock, so none holds it now;
    // the record itself is kept (a late post from another thread must not
    // touch freed memory), only emptied and closed.
    MsgQueue *q = gQueues[hmq - 1];
    gQueues[hmq - 1] = nullptr;
    gFastQueues.Withdraw(hmq - 1);
    if (q->together) {
        RunApart();
        q->together = false;
    }
    {
        std::lock_guard<SpinLock> hold(q->lock);
        q->posted.clear();
        q->taken.clear();
        q->head = 0;
        q->takenBound = 0;
        q->takenCount.store(0, std::memory_order_relaxed);
    }
    gRetired->push_back(q);
    return TRUE;
}

BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast) {
    if (!pqmsg) return FALSE;
    return pm::GetMessage(pqmsg, hwndFilter, msgFilterFirst, msgFilterLast, nullptr) == 1;
}

BOOL WinPeekMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG fl) {
    MsgQueue *q = ThreadQueue();
    if (!q || !pqmsg) return FALSE;
    const bool qt = q->dispatcher != nullptr;
    if (qt && std::chrono::steady_clock::now() - q->lastQtSlice >= kQtSlice) QtSlice(q, false);
    if (Take(q, pqmsg, hwndFilter, first, last, fl & PM_REMOVE)) return TRUE;
    // "Nothing waiting" is only said after Qt had its turn, so that what its
    // events produce (sizes, moves, input) is seen by the same peek.
    if (qt) {
        QtSlice(q, false);
        if (Take(q, pqmsg, hwndFilter, first, last, fl & PM_REMOVE)) return TRUE;
    }
    if (TakePaint(q, pqmsg, hwndFilter, first, last, fl & PM_REMOVE)) return TRUE;
    if (hwndFilter == 0 && first == 0 && last == 0) Idle(q);
    return FALSE;
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
    if (!pqmsg || !pqmsg->hwnd) return 0;
    Window *w = FindWindow(pqmsg->hwnd);
    if (!w) return 0;
    ClientState *cs = pqmsg->msg == WM_PAINT ? ClientOf(pqmsg->hwnd) : nullptr;
    if (cs) cs->paintDepth++;
    MRESULT r = SendTo(w, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
    if ((cs = pqmsg->msg == WM_PAINT ? ClientOf(pqmsg->hwnd) : nullptr)) {
        cs->paintDepth--;
        cs->paintTaken = false;
    }
    return r;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // A handle that names no window has no anchor block and so no queue.
    MsgQueue *q = QueueOfHab(hwnd == 0 ? tHab : HabOfWindow(hwnd));
    if (!q) return FALSE;
    QMSG m{hwnd, msg, mp1, mp2, Now(), {0, 0}, 0};
    // The end of the loop is never refused: a full queue (a fast line keeps
    // it full) must not keep the program from ending.
    return Push(q, m, msg == WM_QUIT) ? TRUE : FALSE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window *w = FindWindow(hwnd);
    if (!w) return 0;
    return SendTo(w, msg, mp1, mp2);
}

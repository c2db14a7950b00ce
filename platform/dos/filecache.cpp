// The lazy writer behind files opened for writing: one thread per file,
// which sleeps until the file's bytes are due and writes them in one go.
#include "platform/dos/filecache.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dos.h"
#include "platform/dos/signals.h"

namespace dos::filecache {

namespace {

using Clock = std::chrono::steady_clock;

// Written once the writes pause this long: a line that goes quiet has its
// bytes on disk at once.
constexpr auto kQuiet = std::chrono::milliseconds(10);
// ... and at the latest when the oldest waiting byte is this old, however
// the writes keep coming.
constexpr auto kMaxAge = std::chrono::milliseconds(100);
// So much waiting is written at once (a fast stream).
constexpr size_t kHighWater = 64 * 1024;
// A writer that cannot get rid of this much (a stuck disk or pipe) makes
// further writes fail rather than the memory grow.
constexpr size_t kLimit = 16 * 1024 * 1024;
// How long a close or a flush waits for the disk.
constexpr auto kSettleWait = std::chrono::seconds(2);

struct CachedFile {
    int fd = -1;
    std::mutex mutex;
    std::condition_variable due;      // the writer waits on it
    std::condition_variable settled;  // a flush or close waits on it
    std::vector<uint8_t> pending;
    Clock::time_point first{}, last{};  // the oldest waiting byte came, the last write
    int error = 0;                      // errno of a write that failed and was not reported yet
    bool writing = false;               // the writer holds bytes it took from `pending`
    bool flush = false;                 // write now
    bool closing = false;               // write the rest, then close
    bool closed = false;
    std::atomic<bool> abandoned{false};  // the closer gave up waiting
};

std::mutex gMutex;  // guards the map
std::map<int, std::shared_ptr<CachedFile>> &gFiles =
    *new std::map<int, std::shared_ptr<CachedFile>>;

std::shared_ptr<CachedFile> Find(int fd) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gFiles.find(fd);
    return it == gFiles.end() ? nullptr : it->second;
}

// Writes everything, waiting for a pipe or device that takes its bytes
// slowly; returns 0 or the errno of the failure.
int WriteAll(CachedFile &f, const uint8_t *data, size_t size) {
    while (size) {
        ssize_t n = write(f.fd, data, size);
        if (n > 0) {
            data += n;
            size -= (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (f.abandoned.load(std::memory_order_relaxed)) return EAGAIN;
            pollfd p{f.fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        return n < 0 ? errno : EIO;
    }
    return 0;
}

void RunWriter(std::shared_ptr<CachedFile> f) {
    std::vector<uint8_t> out;
    std::unique_lock<std::mutex> lock(f->mutex);
    for (;;) {
        if (!f->closing && f->pending.empty()) {
            f->due.wait(lock);
            continue;
        }
        if (!f->closing && !f->flush && f->pending.size() < kHighWater) {
            const Clock::time_point when = std::min(f->last + kQuiet, f->first + kMaxAge);
            if (Clock::now() < when) {
                f->due.wait_until(lock, when);
                continue;
            }
        }
        out.swap(f->pending);
        f->flush = false;
        f->writing = true;
        const bool closing = f->closing;
        lock.unlock();
        int err = out.empty() ? 0 : WriteAll(*f, out.data(), out.size());
        out.clear();
        if (closing && close(f->fd) != 0 && errno != EINTR && !err) err = errno;
        lock.lock();
        f->writing = false;
        if (err && !f->error) f->error = err;
        if (closing) {
            f->closed = true;
            f->settled.notify_all();
            return;
        }
        f->settled.notify_all();
    }
}

// At exit, files that nobody closed still get their bytes (a bounded wait).
void FlushAllAtExit() {
    std::vector<std::shared_ptr<CachedFile>> files;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        for (auto &entry : gFiles) files.push_back(entry.second);
    }
    const Clock::time_point deadline = Clock::now() + kSettleWait;
    for (auto &f : files) {
        std::unique_lock<std::mutex> lock(f->mutex);
        f->flush = true;
        f->due.notify_one();
        f->settled.wait_until(lock, deadline, [&] { return f->pending.empty() && !f->writing; });
    }
}

}  // namespace

bool Attach(int fd) {
    auto f = std::make_shared<CachedFile>();
    f->fd = fd;
    f->pending.reserve(kHighWater);
    dos::sig::IgnoreWriteSignals();
    try {
        std::thread(RunWriter, f).detach();
    } catch (...) {
        return false;
    }
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(FlushAllAtExit); });
    std::lock_guard<std::mutex> lock(gMutex);
    gFiles[fd] = std::move(f);
    return true;
}

bool Write(int fd, const void *data, ULONG cb, PULONG pcbActual, APIRET *prc) {
    std::shared_ptr<CachedFile> f = Find(fd);
    if (!f) return false;
    if (pcbActual) *pcbActual = 0;
    std::lock_guard<std::mutex> lock(f->mutex);
    if (f->error) {
        f->error = 0;
        *prc = ERROR_WRITE_FAULT;
        return true;
    }
    if (f->pending.size() + cb > kLimit) {
        *prc = ERROR_WRITE_FAULT;
        return true;
    }
    if (cb) {
        const Clock::time_point now = Clock::now();
        const bool wasEmpty = f->pending.empty();
        if (wasEmpty) f->first = now;
        f->last = now;
        const size_t before = f->pending.size();
        f->pending.insert(f->pending.end(), (const uint8_t *)data, (const uint8_t *)data + cb);
        // The writer sleeps without a deadline only while nothing waits.
        if (wasEmpty || (before < kHighWater && f->pending.size() >= kHighWater))
            f->due.notify_one();
    }
    if (pcbActual) *pcbActual = cb;
    *prc = NO_ERROR;
    return true;
}

bool Flush(int fd, APIRET *prc) {
    std::shared_ptr<CachedFile> f = Find(fd);
    if (!f) return false;
    std::unique_lock<std::mutex> lock(f->mutex);
    f->flush = true;
    f->due.notify_one();
    bool done =
        f->settled.wait_for(lock, kSettleWait, [&] { return f->pending.empty() && !f->writing; });
    if (!done || f->error) {
        f->error = 0;
        *prc = ERROR_WRITE_FAULT;
    } else {
        *prc = NO_ERROR;
    }
    return true;
}

bool Close(int fd, APIRET *prc) {
    std::shared_ptr<CachedFile> f;
    {
        // Gone from the map at once; the number is not reused before the
        // writer has closed the descriptor.
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = gFiles.find(fd);
        if (it == gFiles.end()) return false;
        f = std::move(it->second);
        gFiles.erase(it);
    }
    std::unique_lock<std::mutex> lock(f->mutex);
    f->closing = true;
    f->due.notify_one();
    if (!f->settled.wait_for(lock, kSettleWait, [&] { return f->closed; })) {
        f->abandoned.store(true, std::memory_order_relaxed);
        *prc = ERROR_WRITE_FAULT;
        return true;
    }
    *prc = f->error ? ERROR_WRITE_FAULT : NO_ERROR;
    return true;
}

}  // namespace dos::filecache

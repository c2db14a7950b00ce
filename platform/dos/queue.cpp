// Named in-process queues. An element carries the writer's address, length
// and request value; the bytes themselves are never copied.
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace {

// Passes small records between threads through queues found by handle. Writers append under one
// global mutex and wake the waiting readers; a reader takes an element out by position, by default
// the oldest. Only the address in pbData travels, so the memory must stay valid until the reader
// is done with it. Closing a queue removes it from the table and wakes its readers, which then
// fail.
struct Element {
    ULONG ulRequest;
    ULONG cbData;
    PVOID pbData;
    ULONG ulPriority;
};

// Held by shared_ptr: a reader asleep on cv keeps the queue alive after DosCloseQueue has erased
// it from the table.
struct Queue {
    std::string name;
    std::deque<Element> elements;
    bool closed = false;
    std::condition_variable cv;
};

std::mutex gMutex;
std::map<HQUEUE, std::shared_ptr<Queue>> gQueues;
HQUEUE gNextQueue = 1;

// The caller must hold gMutex.
std::shared_ptr<Queue> Find(HQUEUE hq) {
    auto it = gQueues.find(hq);
    return it == gQueues.end() ? nullptr : it->second;
}

}  // namespace

APIRET DosCreateQueue(PHQUEUE phq, ULONG priority, PCSZ pszName) {
    (void)priority;
    if (!phq || !pszName) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(gMutex);
    // Names are unique among open queues only, compared with case; closing a queue frees its name.
    for (auto &[h, q] : gQueues)
        if (q->name == pszName) return ERROR_QUE_DUPLICATE;
    auto q = std::make_shared<Queue>();
    q->name = pszName;
    HQUEUE hq = gNextQueue++;
    gQueues[hq] = q;
    *phq = hq;
    return NO_ERROR;
}

APIRET DosCloseQueue(HQUEUE hq) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto q = Find(hq);
    if (!q) return ERROR_QUE_INVALID_HANDLE;
    // Set before the wake-up, as the readers' wait condition tests it.
    q->closed = true;
    q->cv.notify_all();
    gQueues.erase(hq);
    return NO_ERROR;
}

APIRET DosQueryQueue(HQUEUE hq, PULONG pcbEntries) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto q = Find(hq);
    if (!q) return ERROR_QUE_INVALID_HANDLE;
    // This is the number of elements, not of bytes.
    if (pcbEntries) *pcbEntries = (ULONG)q->elements.size();
    return NO_ERROR;
}

APIRET DosWriteQueue(HQUEUE hq, ULONG ulRequest, ULONG cbData, PVOID pbData, ULONG ulPriority) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto q = Find(hq);
    if (!q) return ERROR_QUE_INVALID_HANDLE;
    // Elements stay in order of arrival; the priority is handed to the reader but does not affect
    // the position.
    q->elements.push_back({ulRequest, cbData, pbData, ulPriority});
    q->cv.notify_all();
    return NO_ERROR;
}

APIRET DosReadQueue(HQUEUE hq, PREQUESTDATA pRequest, PULONG pcbData, PPVOID ppbuf, ULONG ulElement,
                    BOOL32 fWait, PBYTE pbPriority, HEV hsem) {
    (void)hsem;
    std::unique_lock<std::mutex> lock(gMutex);
    auto q = Find(hq);
    if (!q) return ERROR_QUE_INVALID_HANDLE;
    // A numbered element that is not there fails at once, even with DCWW_WAIT. Only a request for
    // element 0 can therefore reach the wait below.
    if (ulElement >= 1 && ulElement > q->elements.size()) return ERROR_QUE_EMPTY;
    if (q->elements.empty()) {
        if (fWait != DCWW_WAIT) return ERROR_QUE_EMPTY;
        // The wait releases the mutex so that writers can get in, and tests again on waking, since
        // another reader may have taken the element first.
        q->cv.wait(lock, [&] { return q->closed || !q->elements.empty(); });
        if (q->closed) return ERROR_QUE_INVALID_HANDLE;
    }
    // Positions count from 1, and 0 means the first: 0 and 1 both give index 0, 3 gives index 2.
    size_t index = ulElement == 0 ? 0 : ulElement - 1;
    Element e = q->elements[index];
    q->elements.erase(q->elements.begin() + (long)index);
    if (pRequest) {
        pRequest->pid = (PID)getpid();
        pRequest->ulData = e.ulRequest;
    }
    if (pcbData) *pcbData = e.cbData;
    if (ppbuf) *ppbuf = e.pbData;
    if (pbPriority) *pbPriority = (BYTE)e.ulPriority;
    return NO_ERROR;
}

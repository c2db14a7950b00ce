// DosBeep: the display's bell, which the windowing side rings; tests replace
// it with a hook.
#include <functional>
#include <mutex>

#include "platform/platform.h"
#include "platform/pm/bell.h"
#include "platform/testing.h"

namespace {
std::mutex gBeepMutex;
std::function<void(ULONG, ULONG)> gBeepHook;
}  // namespace

namespace dos::testing {
void SetBeepHook(std::function<void(ULONG frequency, ULONG duration)> hook) {
    std::lock_guard<std::mutex> lock(gBeepMutex);
    gBeepHook = std::move(hook);
}
}  // namespace dos::testing

APIRET DosBeep(ULONG frequency, ULONG duration) {
    std::function<void(ULONG, ULONG)> hook;
    {
        std::lock_guard<std::mutex> lock(gBeepMutex);
        hook = gBeepHook;
    }
    if (hook) {
        hook(frequency, duration);
        return 0;
    }
    // A line of beeps rings once per call.
    pm::RingBell(frequency, duration);
    return 0;
}

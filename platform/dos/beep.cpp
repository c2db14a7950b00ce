// DosBeep: the display's bell, which the windowing side rings, unless a
// hook stands in for it.
#include <functional>
#include <mutex>

#include "platform/hooks.h"
#include "platform/platform.h"
#include "platform/pm/bell.h"

namespace dos::hooks {
std::mutex gBeepMutex;
std::function<void(ULONG, ULONG)> gBeep;
}  // namespace dos::hooks

APIRET DosBeep(ULONG frequency, ULONG duration) {
    std::function<void(ULONG, ULONG)> hook;
    {
        std::lock_guard<std::mutex> lock(dos::hooks::gBeepMutex);
        hook = dos::hooks::gBeep;
    }
    if (hook) {
        hook(frequency, duration);
        return 0;
    }
    // A line of beeps rings once per call.
    pm::RingBell(frequency, duration);
    return 0;
}

// The clock for times read on every message or change (message times,
// frame spacing): the kernel's coarse monotonic clock is a read of shared
// memory, a few ms fine, where the precise one reads the hardware clock
// each time. Its points compare with std::chrono::steady_clock's.
#pragma once

#include <chrono>
#include <ctime>

namespace pm {

inline std::chrono::steady_clock::time_point CoarseNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return std::chrono::steady_clock::time_point(std::chrono::seconds(t.tv_sec) +
                                                 std::chrono::nanoseconds(t.tv_nsec));
}

}  // namespace pm

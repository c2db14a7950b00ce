// Calls of the control-program layer as the line tests make them: a device
// opened for reading and writing, exclusively, as the program opens its
// port; a category 1 function with its packet lengths; elapsed time.
#pragma once

#include <chrono>
#include <string>

#include "platform/platform.h"

using Clock = std::chrono::steady_clock;

inline long ElapsedMs(Clock::time_point since) {
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since)
        .count();
}

inline APIRET Open(const std::string &name, HFILE *phf) {
    ULONG action = 0;
    return DosOpen(name.c_str(), phf, &action, 0, FILE_NORMAL, 0x0001, 0x2012, nullptr);
}

inline APIRET Ioctl(HFILE hf, ULONG fn, void *parm, ULONG cbParm, void *data, ULONG cbData) {
    ULONG inParm = cbParm, inData = cbData;
    return DosDevIOCtl(hf, IOCTL_ASYNC, fn, parm, cbParm, &inParm, data, cbData, &inData);
}

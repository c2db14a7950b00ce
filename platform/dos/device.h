// Private to the files and serial devices of the control-program layer
// (open, ports, readwrite, ioctl, devices): the table of the descriptors
// the layer has seen, the timeouts, and the devices that are objects rather
// than descriptors. A handle is the file descriptor itself; a device object
// gets a handle from a range no descriptor reaches.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace dos::device {

using Clock = std::chrono::steady_clock;

constexpr USHORT kDefaultTimeout = 10;  // hundredths of a second
// A line's receive buffer, as a serial driver has one: reads are served
// from it and the descriptor is read only when it is empty, as much as it has.
constexpr size_t kReceiveBuffer = 16384;

// Bytes taken from a terminal but not yet handed to DosRead. `lock` is held
// for a whole read, so concurrent readers of one line take turns.
struct ReceiveBuffer {
    std::mutex lock;
    // Held by a write that makes the descriptor non-blocking for its while.
    std::mutex writing;
    size_t head = 0, tail = 0;
    // When the read path last checked the descriptor's identity (steady
    // clock ticks); read without the buffer's lock.
    std::atomic<Clock::rep> checked{0};
    uint8_t bytes[kReceiveBuffer];
};

// What the layer keeps for one descriptor it has seen.
struct Port {
    dev_t device = 0;  // which file the descriptor named when first seen
    ino_t inode = 0;
    long changed = 0;     // status change time: a new pseudo-terminal may reuse an inode
    bool opened = false;  // opened by DosOpen (otherwise inherited)
    bool terminal = false;
    bool adopted = false;    // an inherited terminal whose settings go back at exit
    bool exclusive = false;  // TIOCEXCL set by the open
    std::vector<uint8_t> saved;
    DCBINFO dcb{};
    std::shared_ptr<ReceiveBuffer> received;  // terminals only
};

// ---- The port table (ports.cpp) ----
// Guards the table; held only for short looks, never across a wait.
extern std::mutex gPortsMutex;
// The record of a descriptor as it names its file now. A terminal used as a
// line (`line`) is made raw and gets its control block and receive buffer;
// anything else keeps the default timeouts only.
Port NewPort(int fd, bool opened, bool line);
// Keeps the record of a descriptor DosOpen opened. Takes the lock.
void AddPort(int fd, Port port);
// Looks the descriptor up, adopting an inherited terminal on first sight.
// Returns nullptr for a descriptor that is not open. Caller holds the lock.
Port *Lookup(int fd);
// The record kept for the descriptor, without a look at what it names now;
// nullptr when none. Caller holds the lock.
Port *Kept(int fd);
// Forgets the descriptor at its close: an adopted line gets its settings
// back, an exclusive one is released. Takes the lock.
void ForgetPort(int fd);
// Looks at the descriptor again; false when it no longer names the line the
// buffer belongs to (a closed descriptor is forgotten). Takes the lock.
bool StillSameLine(int fd, const ReceiveBuffer &rx);

// ASYNC_GETHELDBYTES: the bytes waiting in the receive buffer (readwrite.cpp).
// Takes the buffer's lock, so the caller must not hold the table's.
APIRET QueryHeldBytes(ReceiveBuffer *rx, PVOID pData, ULONG cbDataLenMax, PULONG pcbDataLen);

// ---- Shared helpers ----
APIRET FromErrno(int e, APIRET fallback);

inline int TimeoutMs(USHORT hundredths) { return (int)hundredths * 10; }

// Polls the descriptor for `events` until the deadline, through signals.
// Returns poll's count (0: the deadline passed), -1 on an error; *revents
// holds what came.
int PollUntil(int fd, short events, Clock::time_point deadline, short *revents);

inline bool ParmFits(PVOID p, ULONG cb, ULONG need) { return p && cb >= need; }
inline void SetLen(PULONG pcb, ULONG value) {
    if (pcb) *pcb = value;
}
// Copies a parameter packet of the call into *out and tells its length;
// false when the call's packet is too short for it.
template <typename T> bool TakeParm(PVOID pParams, ULONG cbParm, PULONG pcbParm, T *out) {
    if (!ParmFits(pParams, cbParm, sizeof(T))) return false;
    std::memcpy(out, pParams, sizeof(T));
    SetLen(pcbParm, sizeof(T));
    return true;
}
// The bit rates a line takes (termios2's BOTHER on a tty, the server's
// port over the network).
constexpr ULONG kMinRate = 50;
constexpr ULONG kMaxRate = 4000000;

// The frame ASYNC_SETLINECTRL asks for is one a line can have: data bits
// 5..8, parity 0..4, stop bits 0..2. 1.5 stop bits exist only with 5 data
// bits. "Two" with 5 data bits is taken as asked: the line's one longer
// stop setting, which a UART sends as 1.5 bits.
inline bool FrameAsked(const BYTE *p) {
    if (p[0] < 5 || p[0] > 8 || p[1] > 4 || p[2] > 2) return false;
    return p[2] != 1 || p[0] == 5;
}
// The packets of ASYNC_SETMODEMCTRL: the parameter taken, the COM error
// word answered as none. False when the parameter is short.
inline bool TakeModemParm(PVOID pParams, ULONG cbParm, PULONG pcbParm, PVOID pData, ULONG cbData,
                          PULONG pcbData, MODEMSTATUS &ms) {
    if (!ParmFits(pParams, cbParm, sizeof(MODEMSTATUS))) return false;
    std::memcpy(&ms, pParams, sizeof ms);
    SetLen(pcbParm, sizeof ms);
    if (pData && cbData >= 2) {
        std::memset(pData, 0, 2);
        SetLen(pcbData, 2);
    }
    return true;
}

// ---- Devices that are objects, not descriptors (devices.cpp) ----
// The program opens none: the test seams put their scripted line on a
// handle this way. A device serves its own locking.
class Device {
public:
    virtual ~Device() = default;
    virtual APIRET Read(PVOID pBuffer, ULONG cbRead, PULONG pcbActual) = 0;
    virtual APIRET Write(const void *pBuffer, ULONG cbWrite, PULONG pcbActual) = 0;
    virtual APIRET Ioctl(ULONG category, ULONG function, PVOID pParams, ULONG cbParm,
                         PULONG pcbParm, PVOID pData, ULONG cbData, PULONG pcbData) = 0;
};

constexpr HFILE kDeviceBase = 0x40000000;
inline bool IsDevice(HFILE h) { return h >= kDeviceBase; }
// Puts the device on a new handle; DosClose takes it off.
HFILE AttachDevice(std::shared_ptr<Device> device);
// The calls on a device's handle; ERROR_INVALID_HANDLE when none is on it.
APIRET DeviceClose(HFILE h);
APIRET DeviceRead(HFILE h, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET DeviceWrite(HFILE h, const void *pBuffer, ULONG cbWrite, PULONG pcbActual);
APIRET DeviceIoctl(HFILE h, ULONG category, ULONG function, PVOID pParams, ULONG cbParm,
                   PULONG pcbParm, PVOID pData, ULONG cbData, PULONG pcbData);

}  // namespace dos::device

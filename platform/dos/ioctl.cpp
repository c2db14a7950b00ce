// The category 1 (serial) device I/O control functions on a real line, over
// termios: frame, bit rate, modem lines and the control block. A device
// that cannot hold what is asked (a pseudo-terminal keeps 8N) says so.
#include <cerrno>
#include <ctime>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dos/device.h"
#include "platform/dos/line.h"
#include "platform/dos/linestate.h"

namespace dos::device {

namespace {

// What a line held before a change, put back when the change is not kept:
// a change the device refuses, or holds only in part, leaves nothing of
// itself on the line.
class LineBefore {
public:
    explicit LineBefore(int fd) : fd_(fd) { saved_ = dos::line::SaveSettings(fd, settings_) == 0; }
    ~LineBefore() {
        if (saved_ && !kept_) dos::line::RestoreSettings(fd_, settings_);
    }
    LineBefore(const LineBefore &) = delete;
    LineBefore &operator=(const LineBefore &) = delete;
    void Keep() { kept_ = true; }

private:
    int fd_;
    bool saved_ = false;
    bool kept_ = false;
    std::vector<uint8_t> settings_;
};

bool HardwareFlow(const DCBINFO &dcb) {
    return (dcb.fbCtlHndShake & MODE_CTS_HANDSHAKE) ||
           (dcb.fbFlowReplace & MODE_TRANSMIT_TOGGLE) == MODE_RTS_HANDSHAKE;
}

APIRET ApplyControlBlock(int fd, Port &port, const DCBINFO &dcb) {
    LineBefore before(fd);
    int rc = dos::line::SetFlow(fd, HardwareFlow(dcb), dcb.fbFlowReplace & MODE_AUTO_TRANSMIT,
                                dcb.fbFlowReplace & MODE_AUTO_RECEIVE, dcb.bXONChar, dcb.bXOFFChar);
    if (rc) return FromErrno(rc, ERROR_GEN_FAILURE);
    // DTR mode 01 raises DTR, 00 lowers it. A line without modem lines (a
    // pseudo-terminal) has no DTR to switch; the rest of the block still holds.
    int dtr = 0;
    if ((dcb.fbCtlHndShake & 0x03) == 0x01)
        dtr = dos::line::RaiseLines(fd, 1);
    else if ((dcb.fbCtlHndShake & 0x03) == 0x00)
        dtr = dos::line::LowerLines(fd, 1);
    if (dtr && dtr != EINVAL && dtr != ENOTTY && dtr != EIO)
        return FromErrno(dtr, ERROR_GEN_FAILURE);
    before.Keep();
    port.dcb = dcb;
    return NO_ERROR;
}

// ASYNC_WAITMODEMINPUT: the driver's change notice where it has one (a
// real UART, USB adapters), else a look every 20 ms. A change between the
// look and the wait is seen at the next look, after the notice's next
// change at the latest, so the notice is only trusted while it works.
APIRET WaitModemInput(int fd, PVOID pParams, ULONG cbParm, PVOID pData, ULONG cbData,
                      PULONG pcbData) {
    if (!ParmFits(pParams, cbParm, 1) || !ParmFits(pData, cbData, 1))
        return ERROR_INVALID_PARAMETER;
    const BYTE seen = *(const BYTE *)pParams;
    bool notice = true;
    for (;;) {
        uint8_t in = 0, out = 0;
        if (dos::line::GetModem(fd, in, out) != 0) return ERROR_INVALID_FUNCTION;
        BYTE state = LINE_PRESENT;
        if (dos::line::QueryLineState(fd, &state, 1, nullptr) != NO_ERROR) state = LINE_GONE;
        if (in != seen || state == LINE_GONE) {
            *(BYTE *)pData = in;
            SetLen(pcbData, 1);
            return NO_ERROR;
        }
        if (notice) {
            int rc = dos::line::WaitModemChange(fd);
            if (rc == EINTR || rc == 0) continue;
            if (rc == EIO) {  // hung up
                *(BYTE *)pData = in;
                SetLen(pcbData, 1);
                return NO_ERROR;
            }
            notice = false;
        }
        struct timespec ts = {0, 20 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}

APIRET LineIoctl(int fd, Port &port, ULONG function, PVOID pParams, ULONG cbParm, PULONG pcbParm,
                 PVOID pData, ULONG cbData, PULONG pcbData) {
    switch (function) {
    case ASYNC_SETLINECTRL: {
        if (!ParmFits(pParams, cbParm, 3)) return ERROR_INVALID_PARAMETER;
        const BYTE *p = (const BYTE *)pParams;
        if (!FrameAsked(p)) return ERROR_INVALID_PARAMETER;
        LineBefore before(fd);
        int rc = dos::line::SetFrame(fd, p[0], p[1], p[2]);
        if (rc) return FromErrno(rc, ERROR_GEN_FAILURE);
        int d = 0, par = 0, s = 0;
        dos::line::GetFrame(fd, d, par, s);
        SetLen(pcbParm, 4);
        // The device may keep another frame (a pseudo-terminal always has 8N).
        if (d != p[0] || par != p[1] || (s != 0) != (p[2] != 0)) return ERROR_BAD_COMMAND;
        before.Keep();
        return NO_ERROR;
    }
    case ASYNC_EXTSETBAUDRATE: {
        if (!ParmFits(pParams, cbParm, sizeof(BITRATEPARM))) return ERROR_INVALID_PARAMETER;
        BITRATEPARM parm;
        std::memcpy(&parm, pParams, sizeof parm);
        if (parm.ulRate < kMinRate || parm.ulRate > kMaxRate) return ERROR_INVALID_PARAMETER;
        LineBefore before(fd);
        int rc = dos::line::SetRate(fd, parm.ulRate);
        SetLen(pcbParm, sizeof parm);
        if (rc) return FromErrno(rc, ERROR_GEN_FAILURE);
        // A driver that cannot make the rate puts another in its place.
        // The line then keeps the rate it had, as a port locked at its rate
        // does; the caller's query of the rate tells.
        uint32_t held = 0;
        if (dos::line::GetRate(fd, held) == 0 && held == parm.ulRate) before.Keep();
        return NO_ERROR;
    }
    case ASYNC_SETMODEMCTRL: {
        MODEMSTATUS ms;
        if (!TakeModemParm(pParams, cbParm, pcbParm, pData, cbData, pcbData, ms))
            return ERROR_INVALID_PARAMETER;
        unsigned raise = ms.fbModemOn & 0x03, lower = ~ms.fbModemOff & 0x03;
        int rc = dos::line::RaiseLines(fd, raise);
        if (!rc) rc = dos::line::LowerLines(fd, lower & ~raise);
        if (!rc && !raise && !lower) {
            unsigned lines = 0;
            rc = dos::line::GetLines(fd, lines);
        }
        if (!rc && (raise & 1))
            port.dcb.fbCtlHndShake = (BYTE)((port.dcb.fbCtlHndShake & ~0x03) | 0x01);
        return rc ? FromErrno(rc, ERROR_GEN_FAILURE) : NO_ERROR;
    }
    case ASYNC_SETBREAKON:
    case ASYNC_SETBREAKOFF: {
        if (pData && cbData >= 2) {
            std::memset(pData, 0, 2);
            SetLen(pcbData, 2);
        }
        int rc = dos::line::SetBreak(fd, function == ASYNC_SETBREAKON);
        return rc ? FromErrno(rc, ERROR_GEN_FAILURE) : NO_ERROR;
    }
    case ASYNC_GETMODEMINPUT:
    case ASYNC_GETMODEMOUTPUT: {
        if (!ParmFits(pData, cbData, 1)) return ERROR_INVALID_PARAMETER;
        uint8_t in = 0, out = 0;
        if (dos::line::GetModem(fd, in, out) != 0) return ERROR_INVALID_FUNCTION;
        *(BYTE *)pData = function == ASYNC_GETMODEMINPUT ? in : out;
        SetLen(pcbData, 1);
        return NO_ERROR;
    }
    case ASYNC_SETDCBINFO: {
        DCBINFO dcb;
        if (!TakeParm(pParams, cbParm, pcbParm, &dcb)) return ERROR_INVALID_PARAMETER;
        return ApplyControlBlock(fd, port, dcb);
    }
    case ASYNC_GETLINECTRL: {
        if (!ParmFits(pData, cbData, sizeof(LINECONTROL))) return ERROR_INVALID_PARAMETER;
        int d = 8, par = 0, s = 0;
        int rc = dos::line::GetFrame(fd, d, par, s);
        if (rc) return FromErrno(rc, ERROR_GEN_FAILURE);
        LINECONTROL lc{(BYTE)d, (BYTE)par, (BYTE)s, 0};
        std::memcpy(pData, &lc, sizeof lc);
        SetLen(pcbData, sizeof lc);
        return NO_ERROR;
    }
    case ASYNC_EXTGETBAUDRATE: {
        if (!ParmFits(pData, cbData, sizeof(BitRateInfo))) return ERROR_INVALID_PARAMETER;
        uint32_t rate = 0;
        int rc = dos::line::GetRate(fd, rate);
        if (rc) return FromErrno(rc, ERROR_GEN_FAILURE);
        BitRateInfo bri{};
        bri.ulCurrentRate = rate;
        bri.ulMinRate = kMinRate;
        bri.ulMaxRate = kMaxRate;
        std::memcpy(pData, &bri, sizeof bri);
        SetLen(pcbData, sizeof bri);
        return NO_ERROR;
    }
    case ASYNC_KEEPMODE: {
        if (pData && !ParmFits(pData, cbData, 1)) return ERROR_INVALID_PARAMETER;
        const DCBINFO &dcb = port.dcb;
        bool changed = false;
        int rc = dos::line::KeepMode(fd, HardwareFlow(dcb), dcb.fbFlowReplace & MODE_AUTO_TRANSMIT,
                                     dcb.fbFlowReplace & MODE_AUTO_RECEIVE, dcb.bXONChar,
                                     dcb.bXOFFChar, changed);
        if (rc) return FromErrno(rc, ERROR_GEN_FAILURE);
        if (pData) {
            *(BYTE *)pData = changed ? 1 : 0;
            SetLen(pcbData, 1);
        }
        return NO_ERROR;
    }
    case ASYNC_GETDCBINFO: {
        if (!ParmFits(pData, cbData, sizeof(DCBINFO))) return ERROR_INVALID_PARAMETER;
        std::memcpy(pData, &port.dcb, sizeof port.dcb);
        SetLen(pcbData, sizeof port.dcb);
        return NO_ERROR;
    }
    default: return ERROR_BAD_COMMAND;
    }
}

}  // namespace

}  // namespace dos::device

APIRET DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function, PVOID pParams, ULONG cbParmLenMax,
                   PULONG pcbParmLen, PVOID pData, ULONG cbDataLenMax, PULONG pcbDataLen) {
    using namespace dos::device;
    if (IsDevice(hDevice))
        return DeviceIoctl(hDevice, category, function, pParams, cbParmLenMax, pcbParmLen, pData,
                           cbDataLenMax, pcbDataLen);
    int fd = (int)hDevice;
    std::unique_lock<std::mutex> lock(gPortsMutex);
    // What a line's buffer holds is asked once a block by a relay: the
    // record kept is enough (a read checks the line's identity itself).
    Port *port = function == ASYNC_GETHELDBYTES && category == IOCTL_ASYNC ? Kept(fd) : nullptr;
    if (!port || !port->received) port = Lookup(fd);
    if (!port) return ERROR_INVALID_HANDLE;
    if (category != IOCTL_ASYNC || !port->terminal) return ERROR_BAD_COMMAND;
    if (function == ASYNC_GETHELDBYTES) {
        // A read holds the buffer's lock and may take the table's: never
        // wait for the one while holding the other.
        std::shared_ptr<ReceiveBuffer> rx = port->received;
        lock.unlock();
        return QueryHeldBytes(rx.get(), pData, cbDataLenMax, pcbDataLen);
    }
    if (function == ASYNC_WAITMODEMINPUT) {
        // Waits unbounded: never under the table's lock.
        lock.unlock();
        return WaitModemInput(fd, pParams, cbParmLenMax, pData, cbDataLenMax, pcbDataLen);
    }
    if (function == ASYNC_GETLINESTATE)
        return dos::line::QueryLineState(fd, pData, cbDataLenMax, pcbDataLen);
    return LineIoctl(fd, *port, function, pParams, cbParmLenMax, pcbParmLen, pData, cbDataLenMax,
                     pcbDataLen);
}

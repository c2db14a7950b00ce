// The scripted serial device of the tests: a handle from a range no
// descriptor reaches, whose category 1 calls are recorded and answered from
// the records it holds, as a real driver answers them.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dos/device.h"
#include "platform/testing.h"

namespace dos::testing {

namespace {

using namespace dos::device;

// Plays a serial driver for tests, working on a FakeSerial that the test and the handle share.
// InstallFakeSerial wraps it in a ScriptedLine, whose Read drains the scripted input and whose
// Write collects the output. Ioctl handles the wait for modem changes itself and passes other
// calls to Answer, which records them and works on the held records. Answer takes no lock, so its
// caller must hold the device mutex.
APIRET Answer(FakeSerial &dev, ULONG category, ULONG function, PVOID pParams, ULONG cbParm,
              PULONG pcbParm, PVOID pData, ULONG cbData, PULONG pcbData) {
    SerialCall call;
    call.category = (USHORT)category;
    call.function = (USHORT)function;
    if (pParams && cbParm) call.parm.assign((const BYTE *)pParams, (const BYTE *)pParams + cbParm);
    call.when = Clock::now();
    // Recorded before any check, so refused and malformed calls show up in the list too.
    dev.calls.push_back(std::move(call));
    auto refused = dev.refuse.find((USHORT)function);
    // A scripted code wins over the category and parameter checks. It is keyed by function number
    // alone, and even a scripted NO_ERROR returns here without changing the device.
    if (refused != dev.refuse.end()) return refused->second;
    if (category != IOCTL_ASYNC) return ERROR_BAD_COMMAND;
    switch (function) {
    case ASYNC_SETLINECTRL:
        if (!ParmFits(pParams, cbParm, 3)) return ERROR_INVALID_PARAMETER;
        // Only the first three bytes are replaced; the rest of the record keeps its value.
        std::memcpy(&dev.lineControl, pParams, 3);
        return NO_ERROR;
    case ASYNC_EXTSETBAUDRATE: {
        if (!ParmFits(pParams, cbParm, sizeof(BITRATEPARM))) return ERROR_INVALID_PARAMETER;
        BITRATEPARM parm;
        std::memcpy(&parm, pParams, sizeof parm);
        if (parm.ulRate < dev.bitRate.ulMinRate || parm.ulRate > dev.bitRate.ulMaxRate)
            return ERROR_INVALID_PARAMETER;
        // The range check applies to the rate asked for, not to the locked one. With lockedRate
        // 9600, an accepted request for 19200 returns NO_ERROR and leaves 9600 as the current
        // rate.
        dev.bitRate.ulCurrentRate = dev.lockedRate ? dev.lockedRate : parm.ulRate;
        dev.bitRate.bCurrentFraction = parm.bFraction;
        return NO_ERROR;
    }
    case ASYNC_SETMODEMCTRL: {
        if (!ParmFits(pParams, cbParm, sizeof(MODEMSTATUS))) return ERROR_INVALID_PARAMETER;
        if (pData && cbData >= 2) {
            std::memset(pData, 0, 2);
            SetLen(pcbData, 2);
        }
        MODEMSTATUS ms;
        std::memcpy(&ms, pParams, sizeof ms);
        // fbModemOff is a mask of lines to keep, applied last, so it wins over fbModemOn. From
        // 0x01, on 0x02 with off 0xFF gives 0x03; on 0x00 with off 0xFE gives 0x00.
        dev.modemOutput = (BYTE)(((dev.modemOutput | ms.fbModemOn) & ms.fbModemOff) & 0x03);
        return NO_ERROR;
    }
    case ASYNC_SETDCBINFO:
        if (!ParmFits(pParams, cbParm, sizeof(DCBINFO))) return ERROR_INVALID_PARAMETER;
        std::memcpy(&dev.dcb, pParams, sizeof(DCBINFO));
        // The low two bits select the DTR mode: MODE_DTR_CONTROL raises the line, 0 drops it, and
        // other values leave it as it was.
        if ((dev.dcb.fbCtlHndShake & 0x03) == MODE_DTR_CONTROL) dev.modemOutput |= DTR_ON;
        if ((dev.dcb.fbCtlHndShake & 0x03) == 0) dev.modemOutput &= (BYTE)~DTR_ON;
        return NO_ERROR;
    case ASYNC_SETBREAKON:
    case ASYNC_SETBREAKOFF: dev.breakOn = function == ASYNC_SETBREAKON; return NO_ERROR;
    case ASYNC_GETMODEMINPUT:
    case ASYNC_GETMODEMOUTPUT:
        if (!ParmFits(pData, cbData, 1)) return ERROR_INVALID_PARAMETER;
        if (dev.noModemLines) return ERROR_INVALID_FUNCTION;
        *(BYTE *)pData = function == ASYNC_GETMODEMINPUT ? dev.modemInput : dev.modemOutput;
        SetLen(pcbData, 1);
        return NO_ERROR;
    case ASYNC_GETLINECTRL:
        if (!ParmFits(pData, cbData, sizeof(LINECONTROL))) return ERROR_INVALID_PARAMETER;
        std::memcpy(pData, &dev.lineControl, sizeof(LINECONTROL));
        SetLen(pcbData, sizeof(LINECONTROL));
        return NO_ERROR;
    case ASYNC_EXTGETBAUDRATE:
        if (!ParmFits(pData, cbData, sizeof(BitRateInfo))) return ERROR_INVALID_PARAMETER;
        std::memcpy(pData, &dev.bitRate, sizeof(BitRateInfo));
        SetLen(pcbData, sizeof(BitRateInfo));
        return NO_ERROR;
    case ASYNC_GETDCBINFO:
        if (!ParmFits(pData, cbData, sizeof(DCBINFO))) return ERROR_INVALID_PARAMETER;
        std::memcpy(pData, &dev.dcb, sizeof(DCBINFO));
        SetLen(pcbData, sizeof(DCBINFO));
        return NO_ERROR;
    default: (void)pcbParm; return ERROR_BAD_COMMAND;
    }
}

class ScriptedLine : public Device {
public:
    explicit ScriptedLine(std::shared_ptr<FakeSerial> device) : dev(std::move(device)) {}

    APIRET Read(PVOID pBuffer, ULONG cbRead, PULONG pcbActual) override {
        USHORT timeout;
        {
            std::lock_guard<std::mutex> lock(dev->mutex);
            ULONG n = 0;
            while (n < cbRead && !dev->input.empty()) {
                ((BYTE *)pBuffer)[n++] = dev->input.front();
                dev->input.pop_front();
            }
            // Whatever is queued is delivered at once, without waiting for the full count: 3 bytes
            // held and 10 asked for gives 3. A request for 0 bytes does not wait either.
            if (n || !cbRead) {
                if (pcbActual) *pcbActual = n;
                return NO_ERROR;
            }
            // Copied under the lock because the sleep comes after its release, leaving the test
            // free to change the device meanwhile.
            timeout = dev->dcb.usReadTimeout;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, TimeoutMs(timeout))));
        return NO_ERROR;
    }

    APIRET Write(const void *pBuffer, ULONG cbWrite, PULONG pcbActual) override {
        std::unique_lock<std::mutex> lock(dev->mutex);
        // The limit holds for each call and is not used up. With writeRoom 4, a write of 10 bytes
        // stores 4, reports 4 and waits the write timeout.
        ULONG cb = std::min(cbWrite, dev->writeRoom);
        dev->output.insert(dev->output.end(), (const BYTE *)pBuffer, (const BYTE *)pBuffer + cb);
        if (pcbActual) *pcbActual = cb;
        if (cb < cbWrite) {
            USHORT timeout = dev->dcb.usWriteTimeout;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(TimeoutMs(timeout)));
        }
        return NO_ERROR;
    }

    APIRET Ioctl(ULONG category, ULONG function, PVOID pParams, ULONG cbParm, PULONG pcbParm,
                 PVOID pData, ULONG cbData, PULONG pcbData) override {
        std::unique_lock<std::mutex> lock(dev->mutex);
        // Handled here because the wait must release the mutex while it blocks, which needs this
        // lock object. A scripted refusal falls through to Answer instead.
        if (category == IOCTL_ASYNC && function == ASYNC_WAITMODEMINPUT &&
            dev->refuse.count((USHORT)function) == 0) {
            if (!ParmFits(pParams, cbParm, 1) || !ParmFits(pData, cbData, 1))
                return ERROR_INVALID_PARAMETER;
            if (dev->noModemLines) return ERROR_INVALID_FUNCTION;
            BYTE seen = *(const BYTE *)pParams;
            // The caller passes the lines it last saw, so a change made before the call returns at
            // once. Otherwise it blocks without a time limit until the value differs.
            dev->modemChanged.wait(lock, [&] { return dev->modemInput != seen; });
            *(BYTE *)pData = dev->modemInput;
            SetLen(pcbData, 1);
            return NO_ERROR;
        }
        return Answer(*dev, category, function, pParams, cbParm, pcbParm, pData, cbData, pcbData);
    }

private:
    std::shared_ptr<FakeSerial> dev;
};

}  // namespace

void SetModemInput(FakeSerial &device, BYTE input) {
    {
        std::lock_guard<std::mutex> lock(device.mutex);
        // Set under the mutex so the change cannot slip in between a waiter's comparison and its
        // going to sleep, which would lose the wake-up.
        device.modemInput = input;
    }
    device.modemChanged.notify_all();
}

HFILE InstallFakeSerial(std::shared_ptr<FakeSerial> device) {
    // Ownership is shared, so the test can go on scripting and inspecting the same device through
    // its own pointer.
    return AttachDevice(std::make_shared<ScriptedLine>(std::move(device)));
}

}  // namespace dos::testing

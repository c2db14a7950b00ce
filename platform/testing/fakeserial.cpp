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

APIRET Answer(FakeSerial &dev, ULONG category, ULONG function, PVOID pParams, ULONG cbParm,
              PULONG pcbParm, PVOID pData, ULONG cbData, PULONG pcbData) {
    SerialCall call;
    call.category = (USHORT)category;
    call.function = (USHORT)function;
    if (pParams && cbParm) call.parm.assign((const BYTE *)pParams, (const BYTE *)pParams + cbParm);
    call.when = Clock::now();
    dev.calls.push_back(std::move(call));
    auto refused = dev.refuse.find((USHORT)function);
    if (refused != dev.refuse.end()) return refused->second;
    if (category != IOCTL_ASYNC) return ERROR_BAD_COMMAND;
    switch (function) {
    case ASYNC_SETLINECTRL:
        if (!ParmFits(pParams, cbParm, 3)) return ERROR_INVALID_PARAMETER;
        std::memcpy(&dev.lineControl, pParams, 3);
        return NO_ERROR;
    case ASYNC_EXTSETBAUDRATE: {
        if (!ParmFits(pParams, cbParm, sizeof(BITRATEPARM))) return ERROR_INVALID_PARAMETER;
        BITRATEPARM parm;
        std::memcpy(&parm, pParams, sizeof parm);
        if (parm.ulRate < dev.bitRate.ulMinRate || parm.ulRate > dev.bitRate.ulMaxRate)
            return ERROR_INVALID_PARAMETER;
        dev.bitRate.ulCurrentRate = dev.lockedRate ? dev.lockedRate : parm.ulRate;
        dev.bitRate.bCurrentFraction = parm.bFraction;
        return NO_ERROR;
    }
    case ASYNC_SETMODEMCTRL:
        if (!ParmFits(pParams, cbParm, sizeof(MODEMSTATUS))) return ERROR_INVALID_PARAMETER;
        if (pData && cbData >= 2) {
            std::memset(pData, 0, 2);
            SetLen(pcbData, 2);
        }
        return NO_ERROR;
    case ASYNC_SETDCBINFO:
        if (!ParmFits(pParams, cbParm, sizeof(DCBINFO))) return ERROR_INVALID_PARAMETER;
        std::memcpy(&dev.dcb, pParams, sizeof(DCBINFO));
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
            if (n || !cbRead) {
                if (pcbActual) *pcbActual = n;
                return NO_ERROR;
            }
            timeout = dev->dcb.usReadTimeout;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, TimeoutMs(timeout))));
        return NO_ERROR;
    }

    APIRET Write(const void *pBuffer, ULONG cbWrite, PULONG pcbActual) override {
        std::lock_guard<std::mutex> lock(dev->mutex);
        dev->output.insert(dev->output.end(), (const BYTE *)pBuffer,
                           (const BYTE *)pBuffer + cbWrite);
        if (pcbActual) *pcbActual = cbWrite;
        return NO_ERROR;
    }

    APIRET Ioctl(ULONG category, ULONG function, PVOID pParams, ULONG cbParm, PULONG pcbParm,
                 PVOID pData, ULONG cbData, PULONG pcbData) override {
        std::lock_guard<std::mutex> lock(dev->mutex);
        return Answer(*dev, category, function, pParams, cbParm, pcbParm, pData, cbData, pcbData);
    }

private:
    std::shared_ptr<FakeSerial> dev;
};

}  // namespace

HFILE InstallFakeSerial(std::shared_ptr<FakeSerial> device) {
    return AttachDevice(std::make_shared<ScriptedLine>(std::move(device)));
}

}  // namespace dos::testing

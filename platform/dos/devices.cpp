// Devices that are objects, not descriptors: each on a handle of its own
// from a range no descriptor reaches.
#include <map>
#include <memory>
#include <mutex>

#include "platform/dos/device.h"

namespace dos::device {

namespace {

// Keeps a table of device objects by handle: attaching files one under a fresh number, and reads,
// writes and controls look it up and forward the call, with the mutex held only for the lookup.
std::mutex gDevicesMutex;
std::map<HFILE, std::shared_ptr<Device>> gDevices;
// Only counts up, and a close does not give its number back: after handles n and n+1, closing n
// still makes the next one n+2.
HFILE gNextDevice = kDeviceBase;

// The returned copy shares ownership, so a device closed by another thread during a call lives
// until that call returns.
std::shared_ptr<Device> FindDevice(HFILE h) {
    std::lock_guard<std::mutex> lock(gDevicesMutex);
    auto it = gDevices.find(h);
    return it == gDevices.end() ? nullptr : it->second;
}

}  // namespace

HFILE AttachDevice(std::shared_ptr<Device> device) {
    std::lock_guard<std::mutex> lock(gDevicesMutex);
    HFILE h = gNextDevice++;
    gDevices[h] = std::move(device);
    return h;
}

APIRET DeviceClose(HFILE h) {
    std::lock_guard<std::mutex> lock(gDevicesMutex);
    // If this drops the last reference, the device's destructor runs with the mutex held, so it
    // must not call back into this table.
    return gDevices.erase(h) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

APIRET DeviceRead(HFILE h, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
    auto device = FindDevice(h);
    return device ? device->Read(pBuffer, cbRead, pcbActual) : ERROR_INVALID_HANDLE;
}

APIRET DeviceWrite(HFILE h, const void *pBuffer, ULONG cbWrite, PULONG pcbActual) {
    auto device = FindDevice(h);
    return device ? device->Write(pBuffer, cbWrite, pcbActual) : ERROR_INVALID_HANDLE;
}

APIRET DeviceIoctl(HFILE h, ULONG category, ULONG function, PVOID pParams, ULONG cbParm,
                   PULONG pcbParm, PVOID pData, ULONG cbData, PULONG pcbData) {
    auto device = FindDevice(h);
    return device
               ? device->Ioctl(category, function, pParams, cbParm, pcbParm, pData, cbData, pcbData)
               : ERROR_INVALID_HANDLE;
}

}  // namespace dos::device

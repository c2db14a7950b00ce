// Test seams of the platform layer, built into the library morvex_testing
// (platform/testing/), which only tests and benchmarks link. Only they
// include this header.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

class QAction;
class QMenuBar;

namespace dos::testing {

// ---- A scripted serial device put on a handle ----
struct SerialCall {
    USHORT category = 0;
    USHORT function = 0;
    std::vector<BYTE> parm;  // the parameter packet as passed
    std::chrono::steady_clock::time_point when;
};

// Every field may be changed by the test; the layer takes `mutex` while it
// uses the device. The device answers like a real driver: queries return
// the held records, sets change them, unless the test scripts otherwise.
struct FakeSerial {
    std::mutex mutex;
    DCBINFO dcb{};
    BitRateInfo bitRate{};  // current, minimum and maximum rate
    LINECONTROL lineControl{8, 0, 0, 0};
    ULONG lockedRate = 0;             // non-zero: a set is accepted but this rate stays
    std::map<USHORT, APIRET> refuse;  // function -> completion code to return
    std::vector<SerialCall> calls;    // every DosDevIOCtl, in order
    std::deque<BYTE> input;           // bytes DosRead will deliver
    std::vector<BYTE> output;         // bytes DosWrite took
    // The modem lines: CTS_ON, DSR_ON, RI_ON, DCD_ON come from the far end
    // (change them with SetModemInput, which wakes a waiting
    // ASYNC_WAITMODEMINPUT); DTR_ON and RTS_ON follow ASYNC_SETMODEMCTRL and
    // the control block's DTR mode. noModemLines: answers as a pty does.
    BYTE modemInput = CTS_ON | DSR_ON | DCD_ON;
    BYTE modemOutput = 0;
    bool noModemLines = false;
    bool breakOn = false;  // between ASYNC_SETBREAKON and ASYNC_SETBREAKOFF
    // A write takes at most this many bytes (and waits its write timeout
    // when it takes fewer): a line held back by its handshake.
    ULONG writeRoom = 0xFFFFFFFF;
    std::condition_variable modemChanged;
};
// Changes the modem inputs as the far end would; wakes a waiting watcher.
void SetModemInput(FakeSerial &device, BYTE input);

// Puts the device on a new handle for DosRead, DosWrite, DosDevIOCtl and
// DosClose. A read with no input waits the read timeout of `dcb` (at least
// 1 ms) and returns 0 bytes.
HFILE InstallFakeSerial(std::shared_ptr<FakeSerial> device);

// ---- The bell: a hook replaces it while installed (nullptr removes it) ----
void SetBeepHook(std::function<void(ULONG frequency, ULONG duration)> hook);

// The next n DosAllocMem calls fail with ERROR_NOT_ENOUGH_MEMORY.
void FailNextAllocs(int n);

}  // namespace dos::testing

// Seams of the windowing side.
namespace pm::testing {

// ---- Message boxes: a hook replaces the real box while installed ----
struct MessageBoxRecord {
    HWND hwndParent;
    HWND hwndOwner;
    std::string text;
    std::string caption;
    ULONG idWindow;
    ULONG flStyle;
};
// Returns the answer the box gives; nullptr removes the hook.
void SetMessageBoxHook(std::function<ULONG(const MessageBoxRecord &)> hook);

// ---- Standard dialogs, for unit tests ----
// The hook plays the user: it fills the record's out fields and returns the
// dialog handle (non-zero for "shown").
void SetFileDlgHook(std::function<HWND(PFILEDLG)> hook);
void SetFontDlgHook(std::function<HWND(PFONTDLG)> hook);

// ---- The Qt objects behind a frame's menu bar (FID_MENU) ----
QMenuBar *MenuBarOf(HWND hwndMenu);
QAction *MenuAction(HWND hwndMenu, USHORT id);  // an item or submenu by id
// Chooses an enabled item as the user would; false when missing or disabled.
bool TriggerMenuItem(HWND hwndMenu, USHORT id);

}  // namespace pm::testing

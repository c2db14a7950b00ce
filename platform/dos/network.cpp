// Lines across the network, on gensio: telnet with the serial port option
// (RFC 2217) or a plain TCP socket, as a device object on a handle. One
// thread of the layer runs gensio's loop; reads are served from bytes the
// loop has taken, writes and settings go out from the caller's thread and
// wait, within the handle's timeouts, for the loop to answer. Telnet's
// escaping of IAC is gensio's, so the line's bytes pass as they are.
#include "platform/dos/network.h"

#include <gensio/gensio.h>
#include <gensio/gensio_err.h>
#include <gensio/gensio_os_funcs_public.h>
#include <gensio/sergensio.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/device.h"

namespace dos::net {

namespace {

using dos::device::Clock;

// gensio's libraries are loaded with the first connection: most sessions
// never open one, and loading them and theirs (Kerberos, SCTP, TCP
// wrappers, ...) would cost every start before the window shows.
#define GENSIO_CALLS(X)                                                                            \
    X(str_to_gensio)                                                                               \
    X(gensio_open)                                                                                 \
    X(gensio_close)                                                                                \
    X(gensio_free)                                                                                 \
    X(gensio_write)                                                                                \
    X(gensio_set_read_callback_enable)                                                             \
    X(gensio_set_write_callback_enable)                                                            \
    X(gensio_to_sergensio)                                                                         \
    X(gensio_default_os_hnd)                                                                       \
    X(gensio_os_funcs_service)                                                                     \
    X(sergensio_modemstate)                                                                        \
    X(sergensio_baud)                                                                              \
    X(sergensio_datasize)                                                                          \
    X(sergensio_parity)                                                                            \
    X(sergensio_stopbits)                                                                          \
    X(sergensio_flowcontrol)                                                                       \
    X(sergensio_dtr)                                                                               \
    X(sergensio_rts)                                                                               \
    X(sergensio_sbreak)

struct Gensio {
#define GENSIO_MEMBER(name) decltype(&::name) name = nullptr;
    GENSIO_CALLS(GENSIO_MEMBER)
#undef GENSIO_MEMBER
};

// The calls, or nullptr when the library is not there.
const Gensio *Lib() {
    static const Gensio *const lib = []() -> const Gensio * {
        void *handle = dlopen(MORVEX_GENSIO_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return nullptr;
        static Gensio g;
        bool ok = true;
#define GENSIO_TAKE(name)                                                                          \
    g.name = reinterpret_cast<decltype(g.name)>(dlsym(handle, #name));                             \
    ok = ok && g.name;
        GENSIO_CALLS(GENSIO_TAKE)
#undef GENSIO_TAKE
        return ok ? &g : nullptr;
    }();
    return lib;
}

// How long a connection may take to be made, and the server to answer a
// setting: a host that does not answer is told as such, not waited for.
constexpr auto kConnectWait = std::chrono::seconds(5);
constexpr auto kAnswerWait = std::chrono::seconds(2);
// Bytes taken from the connection that no read has had yet; past this the
// loop stops taking more and the server holds them.
constexpr size_t kHeldMax = 256 * 1024;

struct Link;

// gensio's loop, on a thread of its own, started with the first connection.
// What is let go of is freed here, outside any callback of gensio.
struct Loop {
    gensio_os_funcs *o = nullptr;
    std::mutex mutex;
    std::vector<Link *> released;
};

Loop *TheLoop();

// What one connection shares between the loop's callbacks and the handle.
// It outlives the handle until gensio is done with it.
struct Link {
    gensio *io = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool openDone = false;
    int openError = 0;
    bool abandoned = false;  // nobody waits for it: close and free when it can be
    bool gone = false;       // the far end closed, or the connection failed
    bool readPaused = false;
    bool writable = false;
    unsigned modem = 0;  // the server's last modem state (RFC 2217 bits)
    std::vector<uint8_t> held;
    size_t head = 0;
};

void Release(Link *link) {
    Loop *loop = TheLoop();
    std::lock_guard<std::mutex> lock(loop->mutex);
    loop->released.push_back(link);
}

void CloseDone(gensio *, void *data) { Release((Link *)data); }

// Closes what was opened, frees what was not.
void Abandon(Link *link) {
    if (Lib()->gensio_close(link->io, CloseDone, link) != 0) Release(link);
}

void OpenDone(gensio *, int err, void *data) {
    Link *link = (Link *)data;
    bool abandoned;
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        link->openDone = true;
        link->openError = err;
        abandoned = link->abandoned;
        link->changed.notify_all();
    }
    // An open given up on: the handle never came, so nobody else lets go.
    if (abandoned) {
        if (err == 0)
            Abandon(link);
        else
            Release(link);
    }
}

int Event(gensio *io, void *data, int event, int err, unsigned char *buf, gensiods *buflen,
          const char *const *) {
    Link *link = (Link *)data;
    std::lock_guard<std::mutex> lock(link->mutex);
    switch (event) {
    case GENSIO_EVENT_READ:
        if (err) {
            link->gone = true;
            Lib()->gensio_set_read_callback_enable(io, false);
            Lib()->gensio_set_write_callback_enable(io, false);
            break;
        }
        {
            size_t room = kHeldMax - (link->held.size() - link->head);
            size_t take = std::min<size_t>(room, *buflen);
            link->held.insert(link->held.end(), buf, buf + take);
            *buflen = take;
        }
        if (link->held.size() - link->head >= kHeldMax) {
            // Full: the rest stays with gensio (and the server) until read.
            link->readPaused = true;
            Lib()->gensio_set_read_callback_enable(io, false);
        }
        break;
    case GENSIO_EVENT_WRITE_READY:
        link->writable = true;
        Lib()->gensio_set_write_callback_enable(io, false);
        break;
    case GENSIO_EVENT_SER_MODEMSTATE:
        if (buf) link->modem = *(const unsigned int *)buf;
        break;
    default: return GE_NOTSUP;
    }
    link->changed.notify_all();
    return 0;
}

Loop *TheLoop() {
    static Loop *loop = [] {
        Loop *l = new Loop;
        // No wake signal: the program's signals are its own. The loop's
        // wait is short instead, so that whatever another thread asked of
        // gensio is taken up soon.
        if (!Lib() || Lib()->gensio_default_os_hnd(0, &l->o) != 0) l->o = nullptr;
        if (l->o)
            std::thread([l] {
                for (;;) {
                    gensio_time wait = {0, 20 * 1000 * 1000};
                    Lib()->gensio_os_funcs_service(l->o, &wait);
                    std::vector<Link *> released;
                    {
                        std::lock_guard<std::mutex> lock(l->mutex);
                        released.swap(l->released);
                    }
                    for (Link *link : released) {
                        Lib()->gensio_free(link->io);
                        delete link;
                    }
                }
            }).detach();
        return l;
    }();
    return loop;
}

// One answer of the server to a setting, waited for by the caller; it
// outlives a caller that gave up.
struct Answer {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    int err = 0;
    unsigned value = 0;
};

void Answered(sergensio *, int err, unsigned int val, void *data) {
    auto *keep = (std::shared_ptr<Answer> *)data;
    {
        std::lock_guard<std::mutex> lock((*keep)->mutex);
        (*keep)->answered = true;
        (*keep)->err = err;
        (*keep)->value = val;
        (*keep)->done.notify_all();
    }
    delete keep;
}

using SerCall = int (*)(sergensio *, unsigned int, sergensio_done, void *);

// Asks for a setting (0: only what it is) and waits for the server's
// answer. False when it refused or did not answer; *held is what it holds.
bool Ask(sergensio *sio, SerCall call, unsigned value, unsigned *held) {
    auto answer = std::make_shared<Answer>();
    auto *keep = new std::shared_ptr<Answer>(answer);
    if (call(sio, value, Answered, keep) != 0) {
        delete keep;
        return false;
    }
    std::unique_lock<std::mutex> lock(answer->mutex);
    if (!answer->done.wait_for(lock, kAnswerWait, [&] { return answer->answered; })) return false;
    if (answer->err) return false;
    if (held) *held = answer->value;
    return value == 0 || answer->value == value;
}

// RFC 2217's stop bit values: 1 one, 2 two, 3 one and a half.
unsigned StopToWire(BYTE stop) { return stop == 0 ? 1 : stop == 1 ? 3 : 2; }
BYTE StopFromWire(unsigned v) { return v == 3 ? 1 : v == 2 ? 2 : 0; }
unsigned ParityToWire(BYTE p) { return p + 1u; }  // none odd even mark space
BYTE ParityFromWire(unsigned v) { return v >= 1 && v <= 5 ? (BYTE)(v - 1) : 0; }

unsigned FlowOf(const DCBINFO &dcb) {
    bool hardware = (dcb.fbCtlHndShake & MODE_CTS_HANDSHAKE) ||
                    (dcb.fbFlowReplace & MODE_TRANSMIT_TOGGLE) == MODE_RTS_HANDSHAKE;
    if (hardware) return SERGENSIO_FLOWCONTROL_RTS_CTS;
    if (dcb.fbFlowReplace & (MODE_AUTO_TRANSMIT | MODE_AUTO_RECEIVE))
        return SERGENSIO_FLOWCONTROL_XON_XOFF;
    return SERGENSIO_FLOWCONTROL_NONE;
}

class NetDevice : public dos::device::Device {
public:
    NetDevice(Link *link, bool serial) : link_(link), serial_(serial) {
        dcb_.usReadTimeout = dcb_.usWriteTimeout = dos::device::kDefaultTimeout;
        dcb_.bXONChar = 0x11;
        dcb_.bXOFFChar = 0x13;
        // What a port is opened with when nothing else is known of it.
        dcb_.fbCtlHndShake = MODE_DTR_CONTROL | MODE_CTS_HANDSHAKE;
        dcb_.fbFlowReplace = MODE_RTS_HANDSHAKE;
        lc_ = {8, 0, 0, 0};
        if (serial_) sio_ = Lib()->gensio_to_sergensio(link_->io);
    }
    ~NetDevice() override {
        {
            std::lock_guard<std::mutex> lock(link_->mutex);
            link_->abandoned = true;
        }
        Abandon(link_);
    }

    // What the server's port holds now. False when it does not speak RFC 2217.
    bool Learn() {
        unsigned rate = 0, size = 0, parity = 0, stop = 0, flow = 0;
        if (!Ask(sio_, Lib()->sergensio_baud, 0, &rate)) return false;
        Ask(sio_, Lib()->sergensio_datasize, 0, &size);
        Ask(sio_, Lib()->sergensio_parity, 0, &parity);
        Ask(sio_, Lib()->sergensio_stopbits, 0, &stop);
        rate_ = rate;
        if (size >= 5 && size <= 8) lc_.bDataBits = (BYTE)size;
        lc_.bParity = ParityFromWire(parity);
        lc_.bStopBits = StopFromWire(stop);
        if (Ask(sio_, Lib()->sergensio_flowcontrol, 0, &flow)) {
            dcb_.fbCtlHndShake &= (BYTE)~MODE_CTS_HANDSHAKE;
            dcb_.fbFlowReplace = MODE_RTS_CONTROL;
            if (flow == SERGENSIO_FLOWCONTROL_RTS_CTS) {
                dcb_.fbCtlHndShake |= MODE_CTS_HANDSHAKE;
                dcb_.fbFlowReplace = MODE_RTS_HANDSHAKE;
            } else if (flow == SERGENSIO_FLOWCONTROL_XON_XOFF) {
                dcb_.fbFlowReplace |= MODE_AUTO_TRANSMIT | MODE_AUTO_RECEIVE;
            }
        }
        // The server tells every change of CTS, DSR, RI and DCD.
        Lib()->sergensio_modemstate(sio_, 0xFF);
        return true;
    }

    APIRET Read(PVOID pBuffer, ULONG cbRead, PULONG pcbActual) override {
        if (!cbRead) return NO_ERROR;
        std::lock_guard<std::mutex> turn(readers_);
        auto deadline = Clock::now() +
                        std::chrono::milliseconds(dos::device::TimeoutMs(Settings().usReadTimeout));
        std::unique_lock<std::mutex> lock(link_->mutex);
        link_->changed.wait_until(lock, deadline,
                                  [&] { return link_->held.size() > link_->head || link_->gone; });
        size_t n = std::min<size_t>(cbRead, link_->held.size() - link_->head);
        if (n == 0) {
            // A gone line reads nothing, slowly, as a hung-up terminal does.
            if (link_->gone) link_->changed.wait_until(lock, deadline, [] { return false; });
            return NO_ERROR;
        }
        std::memcpy(pBuffer, link_->held.data() + link_->head, n);
        link_->head += n;
        if (link_->head == link_->held.size()) {
            link_->held.clear();
            link_->head = 0;
        } else if (link_->head >= kHeldMax) {
            link_->held.erase(link_->held.begin(), link_->held.begin() + (long)link_->head);
            link_->head = 0;
        }
        if (link_->readPaused && link_->held.size() - link_->head < kHeldMax / 2) {
            link_->readPaused = false;
            Lib()->gensio_set_read_callback_enable(link_->io, true);
        }
        if (pcbActual) *pcbActual = (ULONG)n;
        return NO_ERROR;
    }

    APIRET Write(const void *pBuffer, ULONG cbWrite, PULONG pcbActual) override {
        auto deadline = Clock::now() + std::chrono::milliseconds(
                                           dos::device::TimeoutMs(Settings().usWriteTimeout));
        std::lock_guard<std::mutex> turn(writers_);
        ULONG done = 0;
        while (done < cbWrite) {
            {
                std::lock_guard<std::mutex> lock(link_->mutex);
                if (link_->gone) {
                    if (pcbActual) *pcbActual = done;
                    return ERROR_WRITE_FAULT;
                }
                link_->writable = false;
            }
            gensiods put = 0;
            int err = Lib()->gensio_write(link_->io, &put, (const BYTE *)pBuffer + done,
                                          cbWrite - done, nullptr);
            if (err) {
                if (pcbActual) *pcbActual = done;
                return ERROR_WRITE_FAULT;
            }
            done += (ULONG)put;
            if (done >= cbWrite) break;
            std::unique_lock<std::mutex> lock(link_->mutex);
            Lib()->gensio_set_write_callback_enable(link_->io, true);
            if (!link_->changed.wait_until(lock, deadline,
                                           [&] { return link_->writable || link_->gone; }))
                break;
        }
        if (pcbActual) *pcbActual = done;
        return NO_ERROR;
    }

    APIRET Ioctl(ULONG category, ULONG function, PVOID pParams, ULONG cbParm, PULONG pcbParm,
                 PVOID pData, ULONG cbData, PULONG pcbData) override {
        using dos::device::kMaxRate;
        using dos::device::kMinRate;
        using dos::device::ParmFits;
        using dos::device::SetLen;
        using dos::device::TakeParm;
        if (category != IOCTL_ASYNC) return ERROR_BAD_COMMAND;
        switch (function) {
        case ASYNC_GETLINESTATE: {
            if (!ParmFits(pData, cbData, 1)) return ERROR_INVALID_PARAMETER;
            std::lock_guard<std::mutex> lock(link_->mutex);
            *(BYTE *)pData = link_->gone ? LINE_GONE : LINE_PRESENT;
            SetLen(pcbData, 1);
            return NO_ERROR;
        }
        case ASYNC_GETHELDBYTES: {
            if (!ParmFits(pData, cbData, sizeof(ULONG))) return ERROR_INVALID_PARAMETER;
            ULONG held;
            {
                std::lock_guard<std::mutex> lock(link_->mutex);
                held = (ULONG)(link_->held.size() - link_->head);
            }
            std::memcpy(pData, &held, sizeof held);
            SetLen(pcbData, sizeof held);
            return NO_ERROR;
        }
        case ASYNC_GETDCBINFO: {
            if (!ParmFits(pData, cbData, sizeof(DCBINFO))) return ERROR_INVALID_PARAMETER;
            DCBINFO dcb = Settings();
            std::memcpy(pData, &dcb, sizeof dcb);
            SetLen(pcbData, sizeof dcb);
            return NO_ERROR;
        }
        case ASYNC_SETDCBINFO: {
            DCBINFO dcb;
            if (!TakeParm(pParams, cbParm, pcbParm, &dcb)) return ERROR_INVALID_PARAMETER;
            return SetControlBlock(dcb);
        }
        default: break;
        }
        // The rest is the serial port's, which a plain socket has not.
        if (!serial_) return ERROR_NOT_SUPPORTED;
        switch (function) {
        case ASYNC_EXTGETBAUDRATE: {
            if (!ParmFits(pData, cbData, sizeof(BitRateInfo))) return ERROR_INVALID_PARAMETER;
            BitRateInfo bri{};
            std::lock_guard<std::mutex> lock(settings_);
            bri.ulCurrentRate = rate_;
            bri.ulMinRate = kMinRate;
            bri.ulMaxRate = kMaxRate;
            std::memcpy(pData, &bri, sizeof bri);
            SetLen(pcbData, sizeof bri);
            return NO_ERROR;
        }
        case ASYNC_EXTSETBAUDRATE: {
            BITRATEPARM parm;
            if (!TakeParm(pParams, cbParm, pcbParm, &parm)) return ERROR_INVALID_PARAMETER;
            if (parm.ulRate < kMinRate || parm.ulRate > kMaxRate) return ERROR_INVALID_PARAMETER;
            unsigned held = 0;
            bool kept = Ask(sio_, Lib()->sergensio_baud, parm.ulRate, &held);
            // A rate the server's port cannot make: the port keeps the
            // one it had, and the query of the rate tells.
            if (!kept && held == 0) return ERROR_GEN_FAILURE;
            if (!kept) Ask(sio_, Lib()->sergensio_baud, rate_, &held);
            std::lock_guard<std::mutex> lock(settings_);
            rate_ = held;
            return NO_ERROR;
        }
        case ASYNC_GETLINECTRL: {
            if (!ParmFits(pData, cbData, sizeof(LINECONTROL))) return ERROR_INVALID_PARAMETER;
            std::lock_guard<std::mutex> lock(settings_);
            std::memcpy(pData, &lc_, sizeof lc_);
            SetLen(pcbData, sizeof lc_);
            return NO_ERROR;
        }
        case ASYNC_SETLINECTRL: {
            if (!ParmFits(pParams, cbParm, 3)) return ERROR_INVALID_PARAMETER;
            const BYTE *p = (const BYTE *)pParams;
            if (!dos::device::FrameAsked(p)) return ERROR_INVALID_PARAMETER;
            SetLen(pcbParm, 4);
            return SetLineControl(p[0], p[1], p[2]);
        }
        case ASYNC_SETMODEMCTRL: {
            MODEMSTATUS ms;
            if (!dos::device::TakeModemParm(pParams, cbParm, pcbParm, pData, cbData, pcbData, ms))
                return ERROR_INVALID_PARAMETER;
            unsigned raise = ms.fbModemOn & 0x03, lower = ~ms.fbModemOff & 0x03 & ~raise;
            if (!SetOutput(1, raise & 1, lower & 1) || !SetOutput(2, raise & 2, lower & 2))
                return ERROR_BAD_COMMAND;
            return NO_ERROR;
        }
        case ASYNC_SETBREAKON:
        case ASYNC_SETBREAKOFF: {
            if (pData && cbData >= 2) {
                std::memset(pData, 0, 2);
                SetLen(pcbData, 2);
            }
            unsigned want = function == ASYNC_SETBREAKON ? SERGENSIO_BREAK_ON : SERGENSIO_BREAK_OFF;
            return Ask(sio_, Lib()->sergensio_sbreak, want, nullptr) ? NO_ERROR : ERROR_BAD_COMMAND;
        }
        case ASYNC_GETMODEMINPUT: {
            if (!ParmFits(pData, cbData, 1)) return ERROR_INVALID_PARAMETER;
            std::lock_guard<std::mutex> lock(link_->mutex);
            *(BYTE *)pData = (BYTE)(link_->modem & 0xF0);
            SetLen(pcbData, 1);
            return NO_ERROR;
        }
        case ASYNC_WAITMODEMINPUT: {
            // The server's notices wake it. Bounded, unlike a tty's: the
            // waiter holds the device, which a close must be able to let go.
            if (!ParmFits(pParams, cbParm, 1) || !ParmFits(pData, cbData, 1))
                return ERROR_INVALID_PARAMETER;
            const BYTE seen = *(const BYTE *)pParams;
            std::unique_lock<std::mutex> lock(link_->mutex);
            link_->changed.wait_for(lock, std::chrono::seconds(1), [&] {
                return (BYTE)(link_->modem & 0xF0) != seen || link_->gone;
            });
            *(BYTE *)pData = (BYTE)(link_->modem & 0xF0);
            SetLen(pcbData, 1);
            return NO_ERROR;
        }
        default: return ERROR_BAD_COMMAND;
        }
    }

private:
    unsigned Outputs() {
        std::lock_guard<std::mutex> lock(settings_);
        return outputs_;
    }

    // Raises or lowers DTR (1) or RTS (2) when it is not so already: a
    // request the server cannot carry out may leave it answering no other.
    bool SetOutput(unsigned line, bool raise, bool lower) {
        if ((!raise && !lower) || (raise && (Outputs() & line)) || (lower && !(Outputs() & line)))
            return true;
        bool ok = line == 1 ? Ask(sio_, Lib()->sergensio_dtr,
                                  raise ? SERGENSIO_DTR_ON : SERGENSIO_DTR_OFF, nullptr)
                            : Ask(sio_, Lib()->sergensio_rts,
                                  raise ? SERGENSIO_RTS_ON : SERGENSIO_RTS_OFF, nullptr);
        if (!ok) return false;
        std::lock_guard<std::mutex> lock(settings_);
        outputs_ = raise ? (outputs_ | line) : (outputs_ & ~line);
        if (line == 1) dcb_.fbCtlHndShake = (BYTE)((dcb_.fbCtlHndShake & ~0x03) | (raise ? 1 : 0));
        return true;
    }

    DCBINFO Settings() {
        std::lock_guard<std::mutex> lock(settings_);
        return dcb_;
    }

    // The timeouts always hold; handshake and DTR go to the server when
    // they change, and a plain socket has neither.
    APIRET SetControlBlock(const DCBINFO &dcb) {
        DCBINFO before = Settings();
        bool flowChanged = FlowOf(dcb) != FlowOf(before) ||
                           ((dcb.fbFlowReplace ^ before.fbFlowReplace) &
                            (MODE_AUTO_TRANSMIT | MODE_AUTO_RECEIVE | MODE_TRANSMIT_TOGGLE)) ||
                           ((dcb.fbCtlHndShake ^ before.fbCtlHndShake) & MODE_CTS_HANDSHAKE);
        unsigned dtrMode = dcb.fbCtlHndShake & 0x03;
        bool dtrChanged = dtrMode <= 1 && dtrMode != (Outputs() & 1u);
        APIRET rc = NO_ERROR;
        if ((flowChanged || dtrChanged) && !serial_) rc = ERROR_NOT_SUPPORTED;
        if (rc == NO_ERROR && flowChanged &&
            !Ask(sio_, Lib()->sergensio_flowcontrol, FlowOf(dcb), nullptr))
            rc = ERROR_BAD_COMMAND;
        if (rc == NO_ERROR && dtrChanged && !SetOutput(1, dtrMode == 1, dtrMode == 0))
            rc = ERROR_BAD_COMMAND;
        std::lock_guard<std::mutex> lock(settings_);
        if (rc == NO_ERROR) {
            dcb_ = dcb;
        } else {
            dcb_.usReadTimeout = dcb.usReadTimeout;
            dcb_.usWriteTimeout = dcb.usWriteTimeout;
        }
        return rc;
    }

    // Data bits, parity and stop bits, each answered by the server with
    // what its port holds; a frame it does not hold whole is put back.
    APIRET SetLineControl(BYTE bits, BYTE parity, BYTE stop) {
        LINECONTROL before;
        {
            std::lock_guard<std::mutex> lock(settings_);
            before = lc_;
        }
        unsigned heldBits = 0, heldParity = 0, heldStop = 0;
        bool ok = Ask(sio_, Lib()->sergensio_datasize, bits, &heldBits) &&
                  Ask(sio_, Lib()->sergensio_parity, ParityToWire(parity), &heldParity) &&
                  Ask(sio_, Lib()->sergensio_stopbits, StopToWire(stop), &heldStop);
        if (!ok) {
            Ask(sio_, Lib()->sergensio_datasize, before.bDataBits, nullptr);
            Ask(sio_, Lib()->sergensio_parity, ParityToWire(before.bParity), nullptr);
            Ask(sio_, Lib()->sergensio_stopbits, StopToWire(before.bStopBits), nullptr);
            return ERROR_BAD_COMMAND;
        }
        std::lock_guard<std::mutex> lock(settings_);
        lc_.bDataBits = bits;
        lc_.bParity = parity;
        lc_.bStopBits = stop;
        return NO_ERROR;
    }

    Link *link_;
    bool serial_;
    sergensio *sio_ = nullptr;
    std::mutex readers_, writers_, settings_;
    DCBINFO dcb_{};
    uint32_t rate_ = 0;
    LINECONTROL lc_{};
    unsigned outputs_ = 3;  // DTR and RTS, up as a port is opened with them
};

// The gensio string for a name, or empty when the name is not one: only a
// host name, an IPv4 address or a bracketed IPv6 address, and a port
// number, so that nothing of gensio's own syntax passes through.
std::string Describe(PCSZ pszName, bool *serial) {
    std::string name = pszName;
    std::string lower = name;
    for (char &c : lower) c = (char)std::tolower((unsigned char)c);
    std::string rest;
    if (lower.rfind("rfc2217://", 0) == 0) {
        *serial = true;
        rest = name.substr(10);
    } else if (lower.rfind("tcp://", 0) == 0) {
        *serial = false;
        rest = name.substr(6);
    } else {
        return "";
    }
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) return "";
    std::string host = rest.substr(0, colon), port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return "";
    long number = std::stol(port);
    if (number < 1 || number > 65535) return "";
    std::string family;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (!std::all_of(host.begin(), host.end(), [](char c) {
                return std::isxdigit((unsigned char)c) || c == ':' || c == '.';
            }))
            return "";
        family = "ipv6,";
    } else if (host.empty() || host.size() > 253 ||
               !std::all_of(host.begin(), host.end(), [](char c) {
                   return std::isalnum((unsigned char)c) || c == '.' || c == '-' || c == '_';
               })) {
        return "";
    }
    return std::string(*serial ? "telnet(rfc2217),tcp," : "tcp,") + family + host + "," +
           std::to_string(number);
}

}  // namespace

bool IsNetworkName(PCSZ pszName) {
    if (!pszName) return false;
    std::string lower = pszName;
    for (char &c : lower) c = (char)std::tolower((unsigned char)c);
    return lower.rfind("rfc2217://", 0) == 0 || lower.rfind("tcp://", 0) == 0;
}

APIRET Open(PCSZ pszName, PHFILE phf) {
    bool serial = false;
    std::string description = Describe(pszName, &serial);
    if (description.empty()) return ERROR_BAD_NETPATH;
    Loop *loop = TheLoop();
    if (!loop->o) return ERROR_OPEN_FAILED;
    Link *link = new Link;
    int err = Lib()->str_to_gensio(description.c_str(), loop->o, Event, link, &link->io);
    if (err) {
        delete link;
        return err == GE_NOTFOUND || err == GE_INVAL ? ERROR_BAD_NETPATH : ERROR_OPEN_FAILED;
    }
    if (Lib()->gensio_open(link->io, OpenDone, link) != 0) {
        Release(link);
        return ERROR_OPEN_FAILED;
    }
    {
        std::unique_lock<std::mutex> lock(link->mutex);
        if (!link->changed.wait_for(lock, kConnectWait, [&] { return link->openDone; })) {
            // The open finishes (or fails) some time; then it is let go of.
            link->abandoned = true;
            return ERROR_TIMEOUT;
        }
        if (link->openError) {
            lock.unlock();
            Release(link);
            return ERROR_OPEN_FAILED;
        }
    }
    Lib()->gensio_set_read_callback_enable(link->io, true);
    auto device = std::make_shared<NetDevice>(link, serial);
    // A server that does not speak the serial option is not a serial port.
    if (serial && !device->Learn()) return ERROR_OPEN_FAILED;
    *phf = dos::device::AttachDevice(device);
    return NO_ERROR;
}

}  // namespace dos::net

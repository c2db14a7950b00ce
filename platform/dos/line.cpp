// Terminal-line settings through the kernel's termios2 record, which holds
// any bit rate. This file must not include <termios.h>.
#include "platform/dos/line.h"

#include <asm/termios.h>
#include <cerrno>
#include <cstring>

// Changes a terminal line by read, edit and write of its whole kernel record, so that frame, rate,
// flow and raw mode can each be altered without losing the others. Raw and Flow edit a record in
// memory only; nothing reaches the line until Set. Modem lines and break have ioctls of their own
// and skip the record. No state is kept between calls, and the read and the write are separate
// system calls, so callers changing one line from several threads must take turns.
extern "C" int ioctl(int fd, unsigned long request, ...);

namespace dos::line {

namespace {

int Get(int fd, termios2 &t) {
    // EIO stands in for a zero errno, since returning 0 would report the failed call as a success.
    if (ioctl(fd, TCGETS2, &t) != 0) return errno ? errno : EIO;
    return 0;
}

int Set(int fd, const termios2 &t) {
    // TCSETS2 takes effect at once: it neither waits for queued output to go out nor drops unread
    // input.
    if (ioctl(fd, TCSETS2, &t) != 0) return errno ? errno : EIO;
    return 0;
}

// The raw mode on a record: flow control characters too, so that every
// byte from the line reaches the reader until a control block asks for
// XON/XOFF.
void Raw(termios2 &t) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL |
                   IXON | IXOFF | IXANY);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    // CLOCAL also keeps a falling carrier from hanging up the line.
    t.c_cflag |= CREAD | CLOCAL;
    // With VMIN 1 and VTIME 0 a blocking read returns as soon as one byte is there, with no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

void Flow(termios2 &t, bool hardware, bool xonOutput, bool xonInput, uint8_t xon, uint8_t xoff) {
    t.c_cflag = hardware ? (t.c_cflag | CRTSCTS) : (t.c_cflag & ~CRTSCTS);
    // IXON lets a received XOFF stop our output; IXOFF, below, has our side send XOFF when its
    // input fills.
    t.c_iflag = xonOutput ? (t.c_iflag | IXON) : (t.c_iflag & ~IXON);
    t.c_iflag = xonInput ? (t.c_iflag | IXOFF) : (t.c_iflag & ~IXOFF);
    // A zero character would make every NUL a flow byte; keep the line's own then.
    if (xon) t.c_cc[VSTART] = xon;
    if (xoff) t.c_cc[VSTOP] = xoff;
}

}  // namespace

bool IsTerminal(int fd) {
    termios2 t;
    return Get(fd, t) == 0;
}

int SaveSettings(int fd, std::vector<uint8_t> &saved) {
    termios2 t;
    if (int rc = Get(fd, t)) return rc;
    saved.resize(sizeof t);
    std::memcpy(saved.data(), &t, sizeof t);
    return 0;
}

int RestoreSettings(int fd, const std::vector<uint8_t> &saved) {
    return RestoreSavedBytes(fd, saved.data(), saved.size());
}

int RestoreSavedBytes(int fd, const uint8_t *saved, size_t size) {
    // Only a whole record is taken, so an empty or short buffer is refused before the copy could
    // read past its end.
    if (size != sizeof(termios2)) return EINVAL;
    termios2 t;
    std::memcpy(&t, saved, sizeof t);
    return Set(fd, t);
}

int ReleaseExclusive(int fd) {
    if (ioctl(fd, TIOCNXCL) != 0) return errno ? errno : EIO;
    return 0;
}

int MakeRaw(int fd) {
    termios2 t;
    if (int rc = Get(fd, t)) return rc;
    // Clears XON/XOFF but leaves CRTSCTS as found, so software flow control has to be set after
    // this call, not before.
    Raw(t);
    return Set(fd, t);
}

int KeepMode(int fd, bool hardware, bool xonOutput, bool xonInput, uint8_t xon, uint8_t xoff,
             bool &changed) {
    // Set first, so that a failed read reports no change.
    changed = false;
    termios2 t;
    if (int rc = Get(fd, t)) return rc;
    termios2 kept = t;
    // Raw must come before Flow: it clears IXON and IXOFF, which Flow then sets again where asked.
    Raw(kept);
    Flow(kept, hardware, xonOutput, xonInput, xon, xoff);
    // Only a record that differs is written: a set costs a real adapter a
    // round trip to the device, and some reprogram the UART for it.
    if (kept.c_iflag == t.c_iflag && kept.c_oflag == t.c_oflag && kept.c_lflag == t.c_lflag &&
        kept.c_cflag == t.c_cflag && std::memcmp(kept.c_cc, t.c_cc, sizeof t.c_cc) == 0)
        return 0;
    // Stands even if the write fails; the return value tells that.
    changed = true;
    return Set(fd, kept);
}

int SetFrame(int fd, int dataBits, int parity, int stopBits) {
    termios2 t;
    if (int rc = Get(fd, t)) return rc;
    static const unsigned sizes[4] = {CS5, CS6, CS7, CS8};
    if (dataBits < 5 || dataBits > 8 || parity < 0 || parity > 4 || stopBits < 0 || stopBits > 2)
        return EINVAL;
    // The size is a field of several bits and must be emptied first: CS7 ORed onto an old CS8
    // would still read as CS8.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t.c_cflag |= sizes[dataBits - 5];
    switch (parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    // CMSPAR makes the parity bit constant, and PARODD then picks 1 (mark) over 0 (space).
    case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // One and a half stop bits is what a UART sends for "two" with 5 data bits.
    if (stopBits != 0) t.c_cflag |= CSTOPB;
    return Set(fd, t);
}

int GetFrame(int fd, int &dataBits, int &parity, int &stopBits) {
    termios2 t;
    if (int rc = Get(fd, t)) return rc;
    switch (t.c_cflag & CSIZE) {
    case CS5: dataBits = 5; break;
    case CS6: dataBits = 6; break;
    case CS7: dataBits = 7; break;
    default: dataBits = 8; break;
    }
    // PARENB decides first, so a PARODD or CMSPAR left set without it still reads as no parity.
    if (!(t.c_cflag & PARENB))
        parity = 0;
    else if (t.c_cflag & CMSPAR)
        parity = (t.c_cflag & PARODD) ? 3 : 4;
    else
        parity = (t.c_cflag & PARODD) ? 1 : 2;
    // Needs dataBits decoded above, as CSTOPB alone does not tell 1.5 from 2: a frame set as 8
    // data bits with stopBits 1 reads back as 2.
    if (!(t.c_cflag & CSTOPB))
        stopBits = 0;
    else
        stopBits = dataBits == 5 ? 1 : 2;
    return 0;
}

// Rates with a classic code keep it, so that every other tool reads the
// line's rate as usual; any other rate goes as "other".
unsigned RateCode(uint32_t rate) {
    static const struct {
        uint32_t rate;
        unsigned code;
    } codes[] = {{50, B50},           {75, B75},           {110, B110},         {134, B134},
                 {150, B150},         {200, B200},         {300, B300},         {600, B600},
                 {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
                 {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
                 {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
                 {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
                 {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
                 {3500000, B3500000}, {4000000, B4000000}};
    for (const auto &c : codes)
        if (c.rate == rate) return c.code;
    // BOTHER makes the kernel take the number in c_ospeed; 31250, for one, has no entry and goes
    // this way.
    return BOTHER;
}

int SetRate(int fd, uint32_t rate) {
    termios2 t;
    if (int rc = Get(fd, t)) return rc;
    // The input rate field stays zero, which tells the kernel that input runs at the output rate.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= RateCode(rate);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    return Set(fd, t);
}

int GetRate(int fd, uint32_t &rate) {
    termios2 t;
    if (int rc = Get(fd, t)) return rc;
    // The kernel fills in this number for classic codes too, so no reverse table is needed.
    rate = t.c_ospeed;
    return 0;
}

int SetFlow(int fd, bool hardware, bool xonOutput, bool xonInput, uint8_t xon, uint8_t xoff) {
    termios2 t;
    if (int rc = Get(fd, t)) return rc;
    Flow(t, hardware, xonOutput, xonInput, xon, xoff);
    return Set(fd, t);
}

int GetFlow(int fd, bool &hardware, bool &xonOutput, bool &xonInput, uint8_t &xon, uint8_t &xoff) {
    termios2 t;
    if (int rc = Get(fd, t)) return rc;
    hardware = (t.c_cflag & CRTSCTS) != 0;
    xonOutput = (t.c_iflag & IXON) != 0;
    xonInput = (t.c_iflag & IXOFF) != 0;
    // Both characters are given even when software flow control is off.
    xon = t.c_cc[VSTART];
    xoff = t.c_cc[VSTOP];
    return 0;
}

namespace {
int ModemBits(unsigned lines) {
    int bits = 0;
    if (lines & 1) bits |= TIOCM_DTR;
    if (lines & 2) bits |= TIOCM_RTS;
    return bits;
}
}  // namespace

int RaiseLines(int fd, unsigned lines) {
    int bits = ModemBits(lines);
    // With neither bit 0 nor bit 1 set there is nothing to do, and the result is 0 even on a line
    // without modem control.
    if (!bits) return 0;
    if (ioctl(fd, TIOCMBIS, &bits) != 0) return errno ? errno : EIO;
    return 0;
}

int LowerLines(int fd, unsigned lines) {
    int bits = ModemBits(lines);
    if (!bits) return 0;
    // Only the named lines drop: lines = 2 lowers RTS and leaves DTR as it is.
    if (ioctl(fd, TIOCMBIC, &bits) != 0) return errno ? errno : EIO;
    return 0;
}

int GetLines(int fd, unsigned &lines) {
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) != 0) return errno ? errno : EIO;
    lines = ((bits & TIOCM_DTR) ? 1u : 0u) | ((bits & TIOCM_RTS) ? 2u : 0u);
    return 0;
}

int GetModem(int fd, uint8_t &inputs, uint8_t &outputs) {
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) != 0) return errno ? errno : EIO;
    // CTS and DCD up with the others down give 0x90.
    inputs = (uint8_t)(((bits & TIOCM_CTS) ? 0x10 : 0) | ((bits & TIOCM_DSR) ? 0x20 : 0) |
                       ((bits & TIOCM_RNG) ? 0x40 : 0) | ((bits & TIOCM_CD) ? 0x80 : 0));
    outputs = (uint8_t)(((bits & TIOCM_DTR) ? 0x01 : 0) | ((bits & TIOCM_RTS) ? 0x02 : 0));
    return 0;
}

int WaitModemChange(int fd) {
    // Blocks until one of the four inputs changes but does not say which, so the caller reads them
    // with GetModem. A signal can end the wait with EINTR, which is returned, not retried.
    if (ioctl(fd, TIOCMIWAIT, TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG) != 0)
        return errno ? errno : EIO;
    return 0;
}

int SetBreak(int fd, bool on) {
    // The break lasts until a second call with on = false; nothing here times it.
    if (ioctl(fd, on ? TIOCSBRK : TIOCCBRK) != 0) return errno ? errno : EIO;
    return 0;
}

}  // namespace dos::line

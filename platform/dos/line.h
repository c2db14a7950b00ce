// Terminal-line operations of the control-program layer. They live in their
// own file because the kernel's termios2 header cannot share a translation
// unit with <termios.h>. Every function returns 0 or an errno value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dos::line {

// True when fd is a terminal line (its settings can be read).
bool IsTerminal(int fd);

// The line's settings, byte for byte, so that they can be put back exactly.
int SaveSettings(int fd, std::vector<uint8_t> &saved);
int RestoreSettings(int fd, const std::vector<uint8_t> &saved);
// The same from a signal handler: no allocation, no lock, one system call.
int RestoreSavedBytes(int fd, const uint8_t *saved, size_t size);
// Ends the exclusive mode a line was opened in (TIOCNXCL); safe in a signal
// handler.
int ReleaseExclusive(int fd);

// Raw serial line: no echo, no canonical mode, no CR/LF translation, no
// signals, receiver on, modem status lines ignored for opening.
int MakeRaw(int fd);
// Puts the raw mode and the flow control given back where another program
// changed them (a program on the far end of a pseudo-terminal shares the
// line's settings); `changed` tells whether it had to. Frame and rate stay.
int KeepMode(int fd, bool hardware, bool xonOutput, bool xonInput, uint8_t xon, uint8_t xoff,
             bool &changed);

// Frame format: data bits 5..8, parity 0 none 1 odd 2 even 3 mark 4 space,
// stop bits 0 one, 1 one and a half, 2 two.
int SetFrame(int fd, int dataBits, int parity, int stopBits);
int GetFrame(int fd, int &dataBits, int &parity, int &stopBits);

// Any bit rate (the kernel's "other" rate encoding).
int SetRate(int fd, uint32_t rate);
int GetRate(int fd, uint32_t &rate);

// Hardware (RTS/CTS) and software (XON/XOFF) flow control.
int SetFlow(int fd, bool hardware, bool xonOutput, bool xonInput, uint8_t xon, uint8_t xoff);
int GetFlow(int fd, bool &hardware, bool &xonOutput, bool &xonInput, uint8_t &xon, uint8_t &xoff);

// Modem control lines; bit 0 DTR, bit 1 RTS.
int RaiseLines(int fd, unsigned lines);
int LowerLines(int fd, unsigned lines);
int GetLines(int fd, unsigned &lines);
// The modem lines in the bits of the serial I/O control records: inputs
// CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80; outputs DTR 0x01, RTS 0x02.
// ENOTTY or EINVAL where the line has none.
int GetModem(int fd, uint8_t &inputs, uint8_t &outputs);
// Waits for a change of the modem inputs (TIOCMIWAIT); ENOTTY or EINVAL
// where the driver cannot.
int WaitModemChange(int fd);
// Break on the line (TIOCSBRK) or off (TIOCCBRK).
int SetBreak(int fd, bool on);

}  // namespace dos::line

// Lines across the network, on a handle, against the real ser2net serving a
// pseudo-terminal whose master the test holds: names that are refused, what
// a plain TCP port refuses and what it keeps, the receive buffer, a server
// that goes away, and a host that does not answer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/dos_line.h"
#include "support/pty.h"

namespace {

// Opens lines by URL and checks what comes back at both ends. A Served object ties the pieces
// together: it makes a pseudo-terminal, writes a ser2net configuration for it, and Connect then
// starts the server and opens a handle on its address. From there a test drives the line through
// Ioctl, DosRead and DosWrite, and looks at the far side through the pty: its master supplies
// incoming bytes, its slave shows the settings the server applied. The tests for refused names,
// refused connections and timeouts need no server and open addresses directly.
int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero in this zero-filled address, so bind lets the kernel choose an unused
    // one, and getsockname then reads the number back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr *)&a, sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, (sockaddr *)&a, &n);
    // The socket is closed before the number is returned, so that a server can bind the port, or a
    // test can find nobody behind it.
    close(s);
    return ntohs(a.sin_port);
}

// Looks for a listener in the kernel's socket table instead of connecting to it, so that the wait
// in Start never uses up a connection on the server.
bool Listening(int port) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // State 0A is a listening socket. Its remote address is all zeros, so the address found on
    // such a line can only be the local one.
    while (std::getline(table, line))
        if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos)
            return true;
    return false;
}

// ser2net in front of the pty, in the foreground, until the end of the test.
class Ser2net {
public:
    // Only prepares the port number, directory and configuration; nothing runs before Start. Here
    // mkdtemp replaces the X's in the array itself, which is why it is no string literal.
    Ser2net(const std::string &device, const std::string &accepter) : port_(FreePort()) {
        char dir[] = "/tmp/morvex-ser2net-XXXXXX";
        dir_ = mkdtemp(dir);
        config_ = dir_ + "/ser2net.yaml";
        std::ofstream(config_) << "connection: &line\n  accepter: " << accepter << ",127.0.0.1,"
                               << port_ << "\n  connector: serialdev," << device
                               << ",115200n81,local\n  options:\n    kickolduser: false\n";
    }
    // The server is stopped before its configuration is removed, and the file goes before the
    // directory because rmdir takes only an empty one.
    ~Ser2net() {
        Stop();
        std::remove(config_.c_str());
        rmdir(dir_.c_str());
    }
    // Forks the server and polls until its port is listening. It gives false after ten seconds, or
    // as soon as the child has ended, which also covers a failed exec.
    bool Start() {
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            // The server must stay in the foreground: pid_ is then the serving process itself, and
            // killing it in Stop really ends the service.
            execlp("ser2net", "ser2net", "-d", "-u", "-c", config_.c_str(), (char *)nullptr);
            // The child is a copy of the test process, so it leaves with _exit: a plain exit would
            // run the test program's exit handlers and flush its copied output a second time.
            _exit(127);
        }
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!Listening(port_)) {
            if (Clock::now() > deadline || waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // May be called more than once: pid_ goes back to -1, so the destructor does nothing after a
    // test has stopped the server itself. The waitpid leaves no zombie and returns only when the
    // process is gone.
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    std::string Url(const char *scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }

private:
    int port_;
    pid_t pid_ = -1;
    std::string dir_, config_;
};

bool HaveSer2net() { return std::system("command -v ser2net >/dev/null 2>&1") == 0; }

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in,
// which has to be the test itself. With CI set a missing server is a failure, so the tests cannot
// drop out there unnoticed.
#define REQUIRE_SER2NET()                                                                          \
    do {                                                                                           \
        if (!HaveSer2net()) {                                                                      \
            if (std::getenv("CI")) FAIL() << "ser2net is missing (tools/setup.sh)";                \
            GTEST_SKIP() << "ser2net is not installed";                                            \
        }                                                                                          \
    } while (0)

// The pty as a serial port for ser2net: raw at both ends.
void MakeRaw(const Pty &pty) {
    // Without raw mode the terminal would echo bytes back to their sender and translate or act on
    // some control characters, and the comparisons byte for byte would fail.
    for (int fd : {pty.master, pty.slave}) {
        termios t;
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

// A pty served by ser2net, and a handle on it by its address.
struct Served {
    explicit Served(const std::string &accepter)
        : server(pty.name, accepter), scheme(accepter == "tcp" ? "tcp" : "rfc2217") {
        MakeRaw(pty);
    }
    // Closes the handle while the server still runs, since members are destroyed only after this
    // body. A test that closes the handle itself must set hf to 0, or it would be closed twice.
    ~Served() {
        if (hf) DosClose(hf);
    }
    bool Connect() { return server.Start() && Open(server.Url(scheme), &hf) == NO_ERROR; }
    // The order of the members matters: server is built from pty.name, so pty has to come first,
    // and it also outlives the server, which is destroyed before it.
    Pty pty;
    Ser2net server;
    const char *scheme;
    HFILE hf = 0;
};

TEST(NetworkPort, NamesThatAreNoAddressAreRefused) {
    // The shapes that must fail: no host, no port, a port outside 1 to 65535 or with other
    // characters in it, blanks, commas or parentheses in the host, and brackets that are unclosed
    // or hold no address.
    const char *names[] = {
        "rfc2217://",          "tcp://host",        "tcp://host:",    "tcp://:23",
        "tcp://host:0",        "tcp://host:65536",  "tcp://host:12a", "tcp://ho st:1",
        "rfc2217://a,b:1",     "tcp://a(b):1",      "tcp://[zz]:1",   "tcp://[::1:1",
        "rfc2217://tcp,x,1:2", "tcp://host:1234567"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        HFILE hf = 0;
        EXPECT_EQ(Open(name, &hf), ERROR_BAD_NETPATH);
    }
}

TEST(NetworkPort, NobodyListeningIsRefusedAtOnce) {
    HFILE hf = 0;
    // A closed port on the loopback answers with a reset, so the open has to fail quickly and with
    // another code than a silent host. The 3 seconds lie below the 4 that the timeout test demands
    // at least.
    auto start = Clock::now();
    EXPECT_EQ(Open("tcp://127.0.0.1:" + std::to_string(FreePort()), &hf), ERROR_OPEN_FAILED);
    EXPECT_LT(ElapsedMs(start), 3000);
}

TEST(NetworkPort, AHostThatDoesNotAnswerTimesOut) {
    // A listener whose queue is full: further connection attempts go
    // unanswered, as with a host that is down.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, (sockaddr *)&a, sizeof a), 0);
    // Nothing here ever accepts, and with a backlog of 0 Linux queues a single connection, so
    // three attempts are enough to fill it.
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t n = sizeof a;
    getsockname(listener, (sockaddr *)&a, &n);
    std::vector<int> fillers;
    for (int i = 0; i < 3; i++) {
        // Non-blocking, since connect would otherwise wait here for the answer that is not coming.
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(s, (sockaddr *)&a, sizeof a);
        fillers.push_back(s);
    }
    HFILE hf = 0;
    auto start = Clock::now();
    EXPECT_EQ(Open("rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port)), &hf), ERROR_TIMEOUT);
    // The lower bound shows that the open really waited and was not refused; the upper one that it
    // gives up by itself, long before the system's own connect timeout.
    EXPECT_GE(ElapsedMs(start), 4000);
    EXPECT_LT(ElapsedMs(start), 8000);
    // The fillers stay open until the measured open is over, because they are what keeps the queue
    // full.
    for (int s : fillers) close(s);
    close(listener);
}

TEST(NetworkPort, PlainTcpRefusesTheSerialFunctionsAndKeepsTheTimeouts) {
    REQUIRE_SER2NET();
    Served served("tcp");
    ASSERT_TRUE(served.Connect());
    const HFILE hf = served.hf;

    // Filled blocks of full size, so that a refusal comes from the kind of line and not from a
    // missing or short parameter.
    BITRATEPARM rate{9600, 0};
    LINECONTROL lc{7, 2, 0, 0};
    MODEMSTATUS ms{0x02, 0xFF};
    BitRateInfo bri{};
    BYTE modem = 0;
    USHORT err = 0;
    struct Case {
        const char *what;
        ULONG function;
        void *parm;
        ULONG cbParm;
        void *data;
        ULONG cbData;
    } cases[] = {
        {"set rate", ASYNC_EXTSETBAUDRATE, &rate, sizeof rate, nullptr, 0},
        {"get rate", ASYNC_EXTGETBAUDRATE, nullptr, 0, &bri, sizeof bri},
        {"set frame", ASYNC_SETLINECTRL, &lc, sizeof lc, nullptr, 0},
        {"get frame", ASYNC_GETLINECTRL, nullptr, 0, &lc, sizeof lc},
        {"raise RTS", ASYNC_SETMODEMCTRL, &ms, sizeof ms, &err, sizeof err},
        {"break on", ASYNC_SETBREAKON, nullptr, 0, &err, sizeof err},
        {"break off", ASYNC_SETBREAKOFF, nullptr, 0, &err, sizeof err},
        {"modem input", ASYNC_GETMODEMINPUT, nullptr, 0, &modem, sizeof modem},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ioctl(hf, c.function, c.parm, c.cbParm, c.data, c.cbData), ERROR_NOT_SUPPORTED);
    }

    DCBINFO dcb{};
    ASSERT_EQ(Ioctl(hf, ASYNC_GETDCBINFO, nullptr, 0, &dcb, sizeof dcb), NO_ERROR);
    // Another handshake is refused, but the timeouts in the same block hold.
    DCBINFO asked = dcb;
    asked.usReadTimeout = 30;
    asked.fbCtlHndShake &= (BYTE)~MODE_CTS_HANDSHAKE;
    asked.fbFlowReplace = MODE_RTS_CONTROL;
    // The call reports an error and still has a partial effect: the timeout of 30 is stored while
    // both handshake fields keep the values read into dcb before.
    EXPECT_EQ(Ioctl(hf, ASYNC_SETDCBINFO, &asked, sizeof asked, nullptr, 0), ERROR_NOT_SUPPORTED);
    DCBINFO held{};
    ASSERT_EQ(Ioctl(hf, ASYNC_GETDCBINFO, nullptr, 0, &held, sizeof held), NO_ERROR);
    EXPECT_EQ(held.usReadTimeout, 30);
    EXPECT_EQ(held.fbCtlHndShake, dcb.fbCtlHndShake);
    EXPECT_EQ(held.fbFlowReplace, dcb.fbFlowReplace);
    // The same block with only the timeouts changed is taken.
    held.usReadTimeout = 20;
    EXPECT_EQ(Ioctl(hf, ASYNC_SETDCBINFO, &held, sizeof held, nullptr, 0), NO_ERROR);

    // A read with nothing to come waits its timeout (0.2 s), no more.
    char buf[64];
    // Starts at a value no empty read can give, so the 0 below proves that DosRead set the count.
    ULONG got = 99;
    auto start = Clock::now();
    EXPECT_EQ(DosRead(hf, buf, sizeof buf, &got), NO_ERROR);
    EXPECT_EQ(got, 0u);
    // A timeout of 20 hundredths is 200 ms; the bounds leave room for coarse timers below and a
    // busy machine above.
    EXPECT_GE(ElapsedMs(start), 150);
    EXPECT_LT(ElapsedMs(start), 1500);
}

TEST(NetworkPort, HeldBytesThenAServerGoneIsAGoneLine) {
    REQUIRE_SER2NET();
    Served served("telnet(rfc2217)");
    ASSERT_TRUE(served.Connect());
    Pty &pty = served.pty;
    const HFILE hf = served.hf;
    BYTE state = 9;
    ASSERT_EQ(Ioctl(hf, ASYNC_GETLINESTATE, nullptr, 0, &state, 1), NO_ERROR);
    EXPECT_EQ(state, LINE_PRESENT);

    // Bytes that came are held until read, IAC among them, and tell their count.
    const std::string sent = std::string("a\xff\xff"
                                         "b\xfa\xf0",
                                         6) +
                             std::string(1000, 'x');
    // The text is 6 + 1000 = 1006 bytes. The literal is split before the b because it would
    // otherwise be read as one more hexadecimal digit of the escape. Telnet doubles each 0xFF on
    // the wire, so a count of 1008 would mean the doubling was not undone.
    ASSERT_EQ(write(pty.master, sent.data(), sent.size()), (ssize_t)sent.size());
    ULONG held = 0;
    // The bytes pass through another process, so their arrival is polled for, with a limit that
    // turns a loss into a failure and not a hang.
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (held < sent.size() && Clock::now() < deadline) {
        Ioctl(hf, ASYNC_GETHELDBYTES, nullptr, 0, &held, sizeof held);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(held, sent.size());
    std::string got(sent.size(), '\0');
    ULONG n = 0;
    ASSERT_EQ(DosRead(hf, got.data(), (ULONG)got.size(), &n), NO_ERROR);
    EXPECT_EQ(got.substr(0, n), sent);

    served.server.Stop();
    deadline = Clock::now() + std::chrono::seconds(5);
    while (state != LINE_GONE && Clock::now() < deadline) {
        Ioctl(hf, ASYNC_GETLINESTATE, nullptr, 0, &state, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(state, LINE_GONE);
    // A gone line reads nothing, slowly (no spinning), and takes no writes.
    auto start = Clock::now();
    char buf[16];
    EXPECT_EQ(DosRead(hf, buf, sizeof buf, &n), NO_ERROR);
    EXPECT_EQ(n, 0u);
    EXPECT_GE(ElapsedMs(start), 50);
    ULONG put = 0;
    EXPECT_EQ(DosWrite(hf, "z", 1, &put), ERROR_WRITE_FAULT);
    EXPECT_EQ(DosClose(hf), NO_ERROR);
    // Tells the destructor of Served that the handle is already closed.
    served.hf = 0;
}

TEST(NetworkPort, SettingsReachTheServersPort) {
    REQUIRE_SER2NET();
    Served served("telnet(rfc2217)");
    ASSERT_TRUE(served.Connect());
    Pty &pty = served.pty;
    const HFILE hf = served.hf;
    // What ser2net set on its port: the pty's settings as its slave holds them.
    auto portSettings = [&] {
        // Terminal settings belong to the device and not to a descriptor, so what the server sets
        // through its own open shows on the test's slave descriptor.
        termios t;
        tcgetattr(pty.slave, &t);
        return t;
    };
    BitRateInfo bri{};
    ASSERT_EQ(Ioctl(hf, ASYNC_EXTGETBAUDRATE, nullptr, 0, &bri, sizeof bri), NO_ERROR);
    EXPECT_EQ(bri.ulCurrentRate, 115200u) << "the rate the server's port has";

    struct RateCase {
        ULONG rate;
        speed_t speed;
    } rates[] = {{9600, B9600}, {57600, B57600}, {300, B300}};
    // Each rate differs from the one before, starting from 115200, so a request that did nothing
    // cannot pass. The port is read without polling: the set call must return only after the
    // server has applied the rate.
    for (const RateCase &c : rates) {
        SCOPED_TRACE(c.rate);
        BITRATEPARM parm{c.rate, 0};
        ASSERT_EQ(Ioctl(hf, ASYNC_EXTSETBAUDRATE, &parm, sizeof parm, nullptr, 0), NO_ERROR);
        termios t = portSettings();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        ASSERT_EQ(Ioctl(hf, ASYNC_EXTGETBAUDRATE, nullptr, 0, &bri, sizeof bri), NO_ERROR);
        EXPECT_EQ(bri.ulCurrentRate, c.rate);
    }

    // Eight data bits, no parity, and 2 for two stop bits, which termios shows as CSTOPB.
    LINECONTROL twoStop{8, 0, 2, 0};
    ASSERT_EQ(Ioctl(hf, ASYNC_SETLINECTRL, &twoStop, sizeof twoStop, nullptr, 0), NO_ERROR);
    EXPECT_NE(portSettings().c_cflag & CSTOPB, 0u);
    LINECONTROL lc{};
    ASSERT_EQ(Ioctl(hf, ASYNC_GETLINECTRL, nullptr, 0, &lc, sizeof lc), NO_ERROR);
    EXPECT_EQ(lc.bStopBits, 2);

    DCBINFO dcb{};
    ASSERT_EQ(Ioctl(hf, ASYNC_GETDCBINFO, nullptr, 0, &dcb, sizeof dcb), NO_ERROR);
    struct FlowCase {
        const char *what;
        BYTE hndShake, flowReplace;
        bool crtscts, ixon;
    } flows[] = {
        {"RTS/CTS", MODE_DTR_CONTROL | MODE_CTS_HANDSHAKE, MODE_RTS_HANDSHAKE, true, false},
        {"none", MODE_DTR_CONTROL, MODE_RTS_CONTROL, false, false},
        {"XON/XOFF", MODE_DTR_CONTROL, MODE_RTS_CONTROL | MODE_AUTO_TRANSMIT | MODE_AUTO_RECEIVE,
         false, true},
        {"none again", MODE_DTR_CONTROL, MODE_RTS_CONTROL, false, false},
    };
    // The block from the first query is reused with only the two handshake bytes changed. The
    // "none" cases follow one with a handshake, so they check that CRTSCTS and IXON are cleared
    // again as well as set.
    for (const FlowCase &c : flows) {
        SCOPED_TRACE(c.what);
        dcb.fbCtlHndShake = c.hndShake;
        dcb.fbFlowReplace = c.flowReplace;
        ASSERT_EQ(Ioctl(hf, ASYNC_SETDCBINFO, &dcb, sizeof dcb, nullptr, 0), NO_ERROR);
        termios t = portSettings();
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.crtscts);
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.ixon);
        DCBINFO held{};
        ASSERT_EQ(Ioctl(hf, ASYNC_GETDCBINFO, nullptr, 0, &held, sizeof held), NO_ERROR);
        EXPECT_EQ(held.fbFlowReplace, c.flowReplace);
    }
}

}  // namespace

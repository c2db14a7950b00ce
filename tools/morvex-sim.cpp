// morvex-sim: a small serial device on a pseudo-terminal, so that Morvex can
// be tried without hardware.
//
//   morvex-sim [--adopt] --run PATH_TO_MORVEX
//       opens a pty pair, starts Morvex on the slave (as -ppts/N, or with
//       --adopt as the inherited descriptor 3) and plays the device on the
//       master until Morvex ends; the exit code is Morvex's.
//   morvex-sim --pty
//       opens a pty pair, prints the slave's path and serves it until
//       interrupted (for `morvex -ppts/N` or `morvex 3 3<>/dev/pts/N`).
//
// The device greets each new user with a banner, echoes what is typed
// (CR as CR LF), answers AT commands like a modem and draws a small status
// panel with cursor addressing when the line "demo" is typed.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr const char *kName = "Morvex device simulator";
constexpr const char *kIdLine = "Morvex device simulator 1.0 (virtual line, 8N1)";
constexpr const char *kHelp = "Type AT, ATI, ATZ, demo, clear or help; Enter ends a line.";

// Code page 437 box drawing.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC',
               kHorizontal = '\xCD', kVertical = '\xBA', kFullBlock = '\xDB', kLightShade = '\xB0';

volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gChildDone = 0;
int gWakeWrite = -1;  // self-pipe: signals wake the poll loop

void OnSignal(int signo) {
    if (signo == SIGCHLD) {
        gChildDone = 1;
    } else {
        gStop = signo;
    }
    int saved = errno;
    if (gWakeWrite >= 0) {
        char c = 0;
        (void)!write(gWakeWrite, &c, 1);
    }
    errno = saved;
}

// Writes everything, waiting for room: the master may be full while the
// terminal is busy drawing.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) < 0 && errno != EINTR) return false;
            if (gStop) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Cursor addressing is 0-based: ESC[r;cH puts the cursor on row r, column c.
std::string At(int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string BoxLine(char left, char fill, char right, int inner) {
    // Built in place: GCC's -O3 misreads the temporaries of a + b + c as
    // overlapping copies (-Werror=restrict).
    std::string line;
    line.reserve(static_cast<size_t>(inner > 0 ? inner : 0) + 2);
    line += left;
    line.append(static_cast<size_t>(inner > 0 ? inner : 0), fill);
    line += right;
    return line;
}

std::string Centered(std::string_view text, int width) {
    int pad = width - static_cast<int>(text.size());
    if (pad < 0) pad = 0;
    int left = pad / 2;
    return std::string(static_cast<size_t>(left), ' ') + std::string(text) +
           std::string(static_cast<size_t>(pad - left), ' ');
}

std::string Banner() {
    const int inner = 40;
    std::string s = "\x1b[2J";  // clear and home
    s += BoxLine(kTopLeft, kHorizontal, kTopRight, inner) + "\r\n";
    s += std::string(1, kVertical) + Centered(kName, inner) + kVertical + "\r\n";
    s += BoxLine(kBottomLeft, kHorizontal, kBottomRight, inner) + "\r\n";
    s += kHelp;
    s += "\r\n> ";
    return s;
}

// The status panel: drawn in the top right corner with absolute cursor
// addressing between a save and a restore of the cursor, so the typing
// position is kept. Row 5, columns 60..69 hold a bar of full blocks.
std::string DemoPanel(unsigned long lines) {
    const int left = 54, inner = 24;
    std::string s = "\x1b[s";
    s += At(1, left) + BoxLine(kTopLeft, kHorizontal, kTopRight, inner);
    s += At(2, left) + kVertical + Centered("line status", inner) + kVertical;
    std::string count = " lines typed: " + std::to_string(lines);
    count.resize(static_cast<size_t>(inner), ' ');
    s += At(3, left) + kVertical + count + kVertical;
    s += At(4, left) + kVertical + " DTR on  CTS on  DSR on " + kVertical;
    s += At(5, left) + kVertical + " bar: " + std::string(10, kFullBlock) +
         std::string(8, kLightShade) + kVertical;
    s += At(6, left) + BoxLine(kBottomLeft, kHorizontal, kBottomRight, inner);
    // Row 7 right of the panel: a text that ESC[K then erases again, leaving
    // the row clean from column `left`.
    s += At(7, left) + "erased by ESC[K" + At(7, left) + "\x1b[K";
    s += "\x1b[u";
    return s;
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The device's line handling: echo, editing and the commands.
class Device {
public:
    explicit Device(int master) : master_(master) {}

    bool Greet() { return WriteAll(master_, Banner()); }

    bool Feed(const char *data, size_t size) {
        std::string out;
        for (size_t i = 0; i < size; ++i) {
            unsigned char c = static_cast<unsigned char>(data[i]);
            if (c == '\r') {
                out += "\r\n";
                out += Command(line_);
                out += "> ";
                line_.clear();
            } else if (c == 0x08 || c == 0x7F) {
                if (!line_.empty()) {
                    line_.pop_back();
                    out += "\b \b";
                }
            } else if (c == 0x03) {  // Ctrl+C drops the line
                out += "^C\r\n> ";
                line_.clear();
            } else if (c < 0x20 && c != '\t') {
                // Other control bytes are shown, not passed on: an echoed
                // ESC would start a sequence at the terminal.
                out += '^';
                out += static_cast<char>(c + '@');
            } else if (line_.size() < 76) {
                line_ += static_cast<char>(c);
                out += static_cast<char>(c);
            } else {
                out += '\a';
            }
        }
        return WriteAll(master_, out);
    }

private:
    std::string Command(const std::string &typed) {
        ++lines_;
        std::string command = Upper(typed);
        while (!command.empty() && command.back() == ' ') command.pop_back();
        while (!command.empty() && command.front() == ' ') command.erase(0, 1);
        if (command.empty()) return "";
        if (command == "DEMO") return DemoPanel(lines_);
        if (command == "HELP") return std::string(kHelp) + "\r\n";
        if (command == "CLEAR" || command == "CLS") return "\x1b[2J";
        if (command.rfind("AT", 0) == 0) {
            std::string rest = command.substr(2);
            if (rest.empty() || rest == "Z" || rest == "E0" || rest == "E1") return "OK\r\n";
            if (rest == "I") return std::string(kIdLine) + "\r\nOK\r\n";
            return "ERROR\r\n";
        }
        return "? " + typed + "\r\n";
    }

    int master_;
    std::string line_;
    unsigned long lines_ = 0;
};

struct Pty {
    int master = -1;
    std::string slavePath;  // /dev/pts/N
};

bool OpenPty(Pty &pty) {
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
        perror("morvex-sim: pseudo-terminal");
        return false;
    }
    char name[128];
    if (ptsname_r(pty.master, name, sizeof name) != 0) {
        perror("morvex-sim: ptsname");
        return false;
    }
    pty.slavePath = name;
    int flags = fcntl(pty.master, F_GETFL);
    fcntl(pty.master, F_SETFL, flags | O_NONBLOCK);
    return true;
}

// A user is attached once the line is raw (echo off): then the banner can
// be sent without the line discipline echoing it back. Linux reports the
// slave's settings through the master.
bool LineIsRaw(int master) {
    termios t{};
    if (tcgetattr(master, &t) != 0) return false;
    return (t.c_lflag & (ECHO | ICANON)) == 0;
}

// The serve loop, shared by both modes. Returns when asked to stop, or when
// the child (child > 0) has ended.
void Serve(const Pty &pty, int wakeRead, pid_t child) {
    Device device(pty.master);
    termios initial{};
    tcgetattr(pty.master, &initial);
    bool attached = false;
    char buffer[256];
    for (;;) {
        if (gStop) return;
        if (child > 0 && gChildDone) return;
        if (!attached && LineIsRaw(pty.master)) {
            attached = true;
            device.Greet();
        }
        pollfd fds[2] = {{pty.master, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        int n = poll(fds, 2, attached ? 200 : 20);
        if (n < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (read(wakeRead, drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            ssize_t got = read(pty.master, buffer, sizeof buffer);
            if (got > 0) {
                device.Feed(buffer, static_cast<size_t>(got));
                continue;
            }
        }
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Nobody holds the slave: get ready for the next user, who will
            // make the line raw again and gets a fresh banner.
            if (attached) {
                tcsetattr(pty.master, TCSANOW, &initial);
                attached = false;
                // Tells whoever waits to come back (a user, a test) that the
                // next open starts a new session.
                if (child <= 0) {
                    std::fprintf(stderr, "morvex-sim: the line is free again\n");
                }
            }
            usleep(20000);
        }
    }
}

int Usage() {
    std::fprintf(stderr, "usage: morvex-sim [--adopt] --run PATH_TO_MORVEX\n"
                         "       morvex-sim --pty\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    bool adopt = false, ptyOnly = false;
    const char *program = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--adopt") {
            adopt = true;
        } else if (a == "--pty") {
            ptyOnly = true;
        } else if (a == "--run" && i + 1 < argc) {
            program = argv[++i];
        } else {
            return Usage();
        }
    }
    if (ptyOnly == (program != nullptr)) return Usage();

    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        perror("morvex-sim: pipe");
        return 1;
    }
    gWakeWrite = wake[1];
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGCHLD, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Pty pty;
    if (!OpenPty(pty)) return 1;

    if (ptyOnly) {
        std::printf("%s\n", pty.slavePath.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "morvex-sim: serving %s; start `morvex -p%s` (Ctrl+C ends)\n",
                     pty.slavePath.c_str(), pty.slavePath.c_str() + 5);
        Serve(pty, wake[0], 0);
        return 0;
    }

    std::string portArg;
    int slave = -1;
    if (adopt) {
        slave = open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) {
            perror("morvex-sim: open slave");
            return 1;
        }
        portArg = "3";
    } else {
        portArg = "-p" + pty.slavePath.substr(std::strlen("/dev/"));
    }

    pid_t child = fork();
    if (child < 0) {
        perror("morvex-sim: fork");
        return 1;
    }
    if (child == 0) {
        if (adopt) {
            if (slave != 3) {
                dup2(slave, 3);
                close(slave);
            } else {
                fcntl(3, F_SETFD, 0);
            }
        }
        signal(SIGPIPE, SIG_DFL);
        execl(program, program, portArg.c_str(), static_cast<char *>(nullptr));
        std::fprintf(stderr, "morvex-sim: cannot start %s: %s\n", program, std::strerror(errno));
        _exit(127);
    }
    if (slave >= 0) close(slave);

    Serve(pty, wake[0], child);
    if (gStop && !gChildDone) kill(child, SIGTERM);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// morvex-open: the program the desktop's menu entry starts. Morvex wants the
// port on its command line; this window lists the serial ports present,
// marks those the user may not open, and starts Morvex on the chosen one,
// or on a port across the network whose address is typed (or picked from
// the last few used, kept in ~/.config/morvex/network-ports).
//
//   morvex-open [--dev DIR] [--morvex PROGRAM] [--list]
//
// --dev looks for ports below DIR instead of /dev (tests build a directory
// of links to pseudo-terminals), --morvex starts PROGRAM instead of the
// morvex beside this program, --list prints the ports and ends.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos/exclusive.h"
#include "platform/pm/display.h"

namespace fs = std::filesystem;

namespace {

// The longest device name Morvex takes after -p; a longer one is handed
// over as an open descriptor instead.
constexpr size_t kPortNameMax = 9;
constexpr int kHandedDescriptor = 3;

enum class Access { Ok, NoPermission, InUse };

struct Port {
    std::string name;         // below the device directory: ttyUSB0, pts/3
    std::string description;  // the adapter's name, or what kind of port it is
    Access access = Access::Ok;
};

const char *AccessText(Access a) {
    switch (a) {
    case Access::Ok: return "ok";
    case Access::NoPermission: return "no permission";
    case Access::InUse: return "in use";
    }
    return "";
}

// ttyS2 before ttyS10: digits compare as numbers.
bool NaturalLess(const std::string &a, const std::string &b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit((unsigned char)a[i]) && std::isdigit((unsigned char)b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit((unsigned char)a[ei])) ei++;
            while (ej < b.size() && std::isdigit((unsigned char)b[ej])) ej++;
            const unsigned long long na = std::strtoull(a.substr(i, ei - i).c_str(), nullptr, 10);
            const unsigned long long nb = std::strtoull(b.substr(j, ej - j).c_str(), nullptr, 10);
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            i++;
            j++;
        }
    }
    return a.size() - i < b.size() - j;
}

// usb-FTDI_FT232R_USB_UART_A10K2XYZ-if00-port0 -> FTDI FT232R USB UART A10K2XYZ
std::string AdapterName(std::string id) {
    for (const char *bus : {"usb-", "pci-", "platform-"})
        if (id.rfind(bus, 0) == 0) {
            id.erase(0, std::strlen(bus));
            break;
        }
    const size_t suffix = id.rfind("-if");
    if (suffix != std::string::npos && suffix + 3 < id.size() &&
        std::isdigit((unsigned char)id[suffix + 3]))
        id.erase(suffix);
    std::replace(id.begin(), id.end(), '_', ' ');
    return id;
}

std::string KindOf(const std::string &name) {
    if (name.rfind("ttyUSB", 0) == 0) return "USB serial adapter";
    if (name.rfind("ttyACM", 0) == 0) return "USB modem (CDC ACM)";
    return "serial port";
}

// Built-in serial ports exist as nodes whether or not a UART is behind
// them; the kernel says which ones have none (type 0) without our opening
// each of them.
bool KnownAbsent(const fs::path &devDir, const std::string &name) {
    if (devDir != "/dev") return false;
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int value = -1;
    return type >> value && value == PORT_UNKNOWN;
}

// Whether the path is a serial line the user could open now. False when it
// is no terminal at all (or no UART behind it), or is absent.
bool Probe(const fs::path &path, const std::string &name, Access *access) {
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
        if (errno != EACCES && errno != EPERM) return false;
        *access = Access::NoPermission;
        return true;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM)
            *access = Access::NoPermission;
        else if (errno == EBUSY)
            *access = Access::InUse;
        else
            return false;
        return true;
    }
    bool line = true;
    termios t;
    if (tcgetattr(fd, &t) != 0) line = false;
    serial_struct serial;
    if (line && name.rfind("ttyS", 0) == 0 && ioctl(fd, TIOCGSERIAL, &serial) == 0 &&
        serial.type == PORT_UNKNOWN)
        line = false;
    // Morvex takes its port with a lock; another program may hold one too.
    if (line && dos::exclusive::Held(fd)) *access = Access::InUse;
    ::close(fd);
    return line;
}

// The kernel and udev never put a control character in a device's name; one
// that has a tab or a line break could forge rows of the list, so such a
// name is not taken at all.
bool PlainName(const std::string &name) {
    return std::none_of(name.begin(), name.end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// The entries of dir whose names begin with prefix, in natural order.
std::vector<std::string> EntriesLike(const fs::path &dir, const std::string &prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > prefix.size() && name.rfind(prefix, 0) == 0 && PlainName(name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

// The ports present: adapters known by id first (with their name), then
// the USB, modem and built-in ports not listed already.
std::vector<Port> FindPorts(const fs::path &devDir) {
    std::vector<Port> ports;
    std::vector<std::string> seen;
    const fs::path byId = devDir / "serial" / "by-id";
    for (const std::string &id : EntriesLike(byId, "")) {
        std::error_code ec;
        const fs::path link = byId / id;
        fs::path target = fs::read_symlink(link, ec);
        if (ec) continue;
        target = (target.is_absolute() ? target : byId / target).lexically_normal();
        const fs::path relative = target.lexically_relative(devDir);
        if (relative.empty() || *relative.begin() == ".." || !PlainName(relative.string()))
            continue;
        Port port{relative.string(), AdapterName(id)};
        if (std::find(seen.begin(), seen.end(), port.name) != seen.end()) continue;
        if (!Probe(target, target.filename().string(), &port.access)) continue;
        seen.push_back(port.name);
        ports.push_back(port);
    }
    for (const char *prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
        for (const std::string &name : EntriesLike(devDir, prefix)) {
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
            if (KnownAbsent(devDir, name)) continue;
            Port port{name, KindOf(name)};
            if (!Probe(devDir / name, name, &port.access)) continue;
            ports.push_back(port);
        }
    }
    return ports;
}

// ---- Addresses of ports across the network ----

constexpr size_t kAddressesKept = 8;

// Where the last addresses are kept: the user's configuration directory,
// as XDG says ($XDG_CONFIG_HOME when absolute, else ~/.config).
fs::path AddressesFile() {
    const char *config = std::getenv("XDG_CONFIG_HOME");
    fs::path dir;
    if (config && config[0] == '/')
        dir = config;
    else if (const char *home = std::getenv("HOME"))
        dir = fs::path(home) / ".config";
    else
        return {};
    return dir / "morvex" / "network-ports";
}

// What Morvex takes as a network port: the scheme, a host and a port.
bool IsAddress(const std::string &text) {
    std::string lower = text;
    for (char &c : lower) c = (char)std::tolower((unsigned char)c);
    for (const char *scheme : {"rfc2217://", "tcp://"}) {
        const std::string s = scheme;
        if (lower.rfind(s, 0) != 0) continue;
        const size_t colon = lower.rfind(':');
        return colon > s.size() && colon + 1 < lower.size() &&
               lower.find_first_of(" \t\r\n") == std::string::npos;
    }
    return false;
}

std::vector<std::string> LoadAddresses() {
    std::vector<std::string> addresses;
    std::ifstream in(AddressesFile());
    std::string line;
    while (addresses.size() < kAddressesKept && std::getline(in, line))
        if (IsAddress(line)) addresses.push_back(line);
    return addresses;
}

// The address used goes first; the oldest beyond the few kept go.
void RememberAddress(const std::string &address) {
    std::vector<std::string> addresses = LoadAddresses();
    addresses.erase(std::remove(addresses.begin(), addresses.end(), address), addresses.end());
    addresses.insert(addresses.begin(), address);
    if (addresses.size() > kAddressesKept) addresses.resize(kAddressesKept);
    const fs::path file = AddressesFile();
    if (file.empty()) return;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const fs::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const std::string &a : addresses) out << a << "\n";
        if (!out) return;
    }
    fs::rename(temporary, file, ec);
}

const char kPermissionHint[] =
    "Ports marked \"no permission\" belong to a group you are not in, usually dialout "
    "(ls -l shows crw-rw---- root dialout). Add yourself with "
    "\"sudo usermod -aG dialout $USER\", then log out and in again.";

class ChooserWindow : public QWidget {
public:
    explicit ChooserWindow(const fs::path &devDir) : devDir_(devDir) {
        setWindowTitle("Morvex: open a port");
        auto *layout = new QVBoxLayout(this);
        auto *intro = new QLabel("Choose the serial port that Morvex should open:");
        layout->addWidget(intro);
        list_ = new QTreeWidget;
        list_->setColumnCount(3);
        list_->setHeaderLabels({"Port", "Device", "Access"});
        list_->setRootIsDecorated(false);
        list_->setAllColumnsShowFocus(true);
        list_->header()->setStretchLastSection(false);
        list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
        layout->addWidget(list_);
        hint_ = new QLabel;
        hint_->setWordWrap(true);
        layout->addWidget(hint_);
        auto *network = new QLabel("Or a port &across the network (rfc2217://HOST:PORT or "
                                   "tcp://HOST:PORT):");
        layout->addWidget(network);
        auto *row = new QHBoxLayout;
        address_ = new QComboBox;
        address_->setEditable(true);
        address_->setInsertPolicy(QComboBox::NoInsert);
        for (const std::string &a : LoadAddresses()) address_->addItem(QString::fromStdString(a));
        address_->lineEdit()->setPlaceholderText("rfc2217://labserver:2001");
        network->setBuddy(address_);
        row->addWidget(address_, 1);
        QPushButton *connectButton = new QPushButton("Co&nnect");
        row->addWidget(connectButton);
        layout->addLayout(row);
        connect(connectButton, &QPushButton::clicked, this, &ChooserWindow::ConnectTyped);
        connect(address_->lineEdit(), &QLineEdit::returnPressed, this,
                &ChooserWindow::ConnectTyped);
        auto *buttons = new QDialogButtonBox;
        open_ = buttons->addButton("&Open", QDialogButtonBox::AcceptRole);
        QPushButton *refresh = buttons->addButton("&Refresh", QDialogButtonBox::ResetRole);
        QPushButton *close = buttons->addButton(QDialogButtonBox::Close);
        layout->addWidget(buttons);
        open_->setDefault(true);
        connect(open_, &QPushButton::clicked, this, &ChooserWindow::OpenChosen);
        connect(refresh, &QPushButton::clicked, this, &ChooserWindow::Fill);
        connect(close, &QPushButton::clicked, this, &QWidget::close);
        connect(list_, &QTreeWidget::itemActivated, this, [this] { OpenChosen(); });
        resize(560, 320);
        Fill();
    }

    // The port chosen, once the window has closed for it.
    const Port *chosen() const { return chosen_ ? &*chosen_ : nullptr; }
    // Or the address typed.
    const std::string &address() const { return chosenAddress_; }

private:
    void Fill() {
        ports_ = FindPorts(devDir_);
        list_->clear();
        bool anyRefused = false;
        for (const Port &port : ports_) {
            auto *item = new QTreeWidgetItem(
                {QString::fromStdString(port.name), QString::fromStdString(port.description),
                 port.access == Access::Ok ? QString() : QString(AccessText(port.access))});
            if (port.access != Access::Ok) {
                for (int c = 0; c < 3; c++)
                    item->setForeground(c, palette().color(QPalette::Disabled, QPalette::Text));
                anyRefused |= port.access == Access::NoPermission;
            }
            list_->addTopLevelItem(item);
        }
        for (int c = 0; c < 3; c++) list_->resizeColumnToContents(c);
        if (ports_.empty())
            hint_->setText("No serial port was found. Plug in the adapter, then choose Refresh.");
        else
            hint_->setText(anyRefused ? kPermissionHint : "");
        open_->setEnabled(!ports_.empty());
        list_->setFocus();
        if (!ports_.empty()) list_->setCurrentItem(list_->topLevelItem(0));
    }

    void OpenChosen() {
        const int row = list_->indexOfTopLevelItem(list_->currentItem());
        if (row < 0 || row >= (int)ports_.size()) return;
        const Port &port = ports_[row];
        if (port.access == Access::NoPermission) {
            QMessageBox::warning(this, "Morvex",
                                 QString("You may not open %1.\n\n%2")
                                     .arg(QString::fromStdString(port.name), kPermissionHint));
            return;
        }
        chosen_ = port;
        close();
    }

    void ConnectTyped() {
        const std::string text = address_->currentText().trimmed().toStdString();
        if (!IsAddress(text)) {
            QMessageBox::warning(this, "Morvex",
                                 "A port across the network is written rfc2217://HOST:PORT "
                                 "(a serial port served with RFC 2217, as ser2net does) or "
                                 "tcp://HOST:PORT (a plain TCP socket).");
            return;
        }
        chosenAddress_ = text;
        close();
    }

    fs::path devDir_;
    std::vector<Port> ports_;
    std::optional<Port> chosen_;
    std::string chosenAddress_;
    QTreeWidget *list_ = nullptr;
    QComboBox *address_ = nullptr;
    QLabel *hint_ = nullptr;
    QPushButton *open_ = nullptr;
};

std::string BesideMe(const char *program) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return program;
    return (self.parent_path() / program).string();
}

// Replaces this process by Morvex on the port: by name where Morvex can
// take the name, else as an open descriptor, locked as Morvex locks a port
// it opens itself.
int StartMorvex(const std::string &program, const fs::path &devDir, const Port &port) {
    std::string argument;
    if (port.name.size() <= kPortNameMax) {
        argument = "-p" + port.name;
    } else {
        const int fd = ::open((devDir / port.name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // Taken as DosOpen takes a line; what the kernel cannot keep
        // exclusive is no line.
        bool kernel = false;
        const int error = fd < 0 ? errno : dos::exclusive::TakeLine(fd, &kernel);
        if (error || !kernel) {
            std::fprintf(stderr, "morvex-open: cannot open %s: %s\n", port.name.c_str(),
                         std::strerror(error ? error : ENOTTY));
            return 1;
        }
        const int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        if (fd != kHandedDescriptor) {
            if (dup2(fd, kHandedDescriptor) < 0) return 1;
            ::close(fd);
        }
        argument = std::to_string(kHandedDescriptor);
    }
    char *argv[] = {const_cast<char *>(program.c_str()), argument.data(), nullptr};
    execv(program.c_str(), argv);
    std::fprintf(stderr, "morvex-open: cannot start %s: %s\n", program.c_str(),
                 std::strerror(errno));
    return 1;
}

int Usage() {
    std::fprintf(stderr, "usage: morvex-open [--dev DIR] [--morvex PROGRAM] [--list]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    fs::path devDir = "/dev";
    std::string program = BesideMe("morvex");
    bool list = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--list")
            list = true;
        else if (arg == "--dev" && i + 1 < argc)
            devDir = argv[++i];
        else if (arg == "--morvex" && i + 1 < argc)
            program = argv[++i];
        else
            return Usage();
    }
    devDir = devDir.lexically_normal();
    if (devDir.has_relative_path() && devDir.filename().empty()) devDir = devDir.parent_path();

    if (list) {
        for (const Port &port : FindPorts(devDir))
            std::printf("%s\t%s\t%s\n", port.name.c_str(), port.description.c_str(),
                        AccessText(port.access));
        return 0;
    }

    std::optional<Port> chosen;
    std::string address;
    {
        std::unique_ptr<QApplication> app(pm::StartApplication(argc, argv, "morvex-open"));
        ChooserWindow window(devDir);
        window.show();
        app->exec();
        if (window.chosen()) chosen = *window.chosen();
        address = window.address();
    }
    // Qt and its display connection are gone before Morvex takes over.
    if (!address.empty()) {
        RememberAddress(address);
        char *args[] = {const_cast<char *>(program.c_str()), address.data(), nullptr};
        execv(program.c_str(), args);
        std::fprintf(stderr, "morvex-open: cannot start %s: %s\n", program.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (!chosen) return 0;
    return StartMorvex(program, devDir, *chosen);
}

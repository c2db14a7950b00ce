// The application object, created so that a missing display ends the
// program with one plain line instead of Qt's abort and its page about
// plugins.
#include <QApplication>
#include <QByteArray>
#include <QSettings>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pm/internal.h"

namespace {

// What Qt says while it starts its platform: kept back, and passed on only
// when the start succeeds.
struct Held {
    QtMsgType type;
    int line;
    std::string category, file, function;
    QString text;
};
std::mutex gHeldMutex;  // Qt's own threads may speak while it starts
std::vector<Held> *gHeld = nullptr;
QtMessageHandler gPrevious = nullptr;  // never null: Qt hands back its default

std::string Reason() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    const bool windowing =
        platform.isEmpty() || platform == "xcb" || platform.startsWith("wayland");
    if (!windowing) return "the Qt platform \"" + platform.toStdString() + "\" did not start";
    if (display.isEmpty() && qgetenv("WAYLAND_DISPLAY").isEmpty()) return "DISPLAY is not set";
    if (!display.isEmpty()) return "cannot connect to display " + display.toStdString();
    return "cannot connect to the Wayland display";
}

void WhileStarting(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        std::fprintf(stderr, "morvex needs a graphical display (%s)\n", Reason().c_str());
        std::fflush(stderr);
        std::_Exit(1);  // halfway through Qt's start-up: nothing to tear down
    }
    std::unique_lock<std::mutex> lock(gHeldMutex);
    if (type == QtFatalMsg || !gHeld) {
        lock.unlock();
        gPrevious(type, context, text);
        return;
    }
    gHeld->push_back({type, context.line, context.category ? context.category : "",
                      context.file ? context.file : "", context.function ? context.function : "",
                      text});
}

}  // namespace

namespace pm {

void CreateApplication(int &argc, char **argv) {
    std::vector<Held> held;
    gHeld = &held;
    gPrevious = qInstallMessageHandler(WhileStarting);
    auto *app = new QApplication(argc, argv);
    qInstallMessageHandler(gPrevious);
    {
        std::lock_guard<std::mutex> lock(gHeldMutex);
        gHeld = nullptr;
    }
    app->setQuitOnLastWindowClosed(false);
    // Qt's file dialog keeps its history, the folders last visited, in the
    // user's QtProject.conf, shared by every Qt program. Morvex remembers
    // only what its profile holds: Qt's user settings go to a place no file
    // can be made in, for root too, so nothing is read or left there.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
    for (Held &m : held) {
        QMessageLogContext context(m.file.c_str(), m.line, m.function.c_str(), m.category.c_str());
        gPrevious(m.type, context, m.text);
    }
}

}  // namespace pm

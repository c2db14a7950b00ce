// Starting Qt on a display, so that a missing one ends a program with one
// plain line instead of Qt's abort and its page about plugins. Used by Morvex
// (pm::CreateApplication) and by morvex-open.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace pm {

// Why Qt found no display, in words. Qt tries X (xcb) and Wayland unless
// QT_QPA_PLATFORM names one; the reason speaks of what was tried.
inline std::string NoDisplayReason() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray x = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const bool fX = platform.isEmpty() || platform.contains("xcb");
    const bool fWayland = platform.isEmpty() || platform.contains("wayland");
    if (!fX && !fWayland) return "the Qt platform \"" + platform.toStdString() + "\" did not start";
    if (fX && !x.isEmpty()) return "cannot connect to display " + x.toStdString();
    if (fWayland && !wayland.isEmpty())
        return "cannot connect to the Wayland display " + wayland.toStdString();
    if (fX && fWayland) return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return fX ? "DISPLAY is not set" : "WAYLAND_DISPLAY is not set";
}

namespace starting {

// What Qt says while it starts its platform: kept back, and passed on only
// when the start succeeds.
struct Held {
    QtMsgType type;
    int line;
    std::string category, file, function;
    QString text;
};
inline std::mutex mutex;  // Qt's own threads may speak while it starts
inline std::vector<Held> *held = nullptr;
inline QtMessageHandler previous = nullptr;  // never null: Qt hands back its default
inline const char *program = "";

inline void WhileStarting(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        std::fprintf(stderr, "%s needs a graphical display (%s)\n", program,
                     NoDisplayReason().c_str());
        std::fflush(stderr);
        std::_Exit(1);  // halfway through Qt's start-up: nothing to tear down
    }
    std::unique_lock<std::mutex> lock(mutex);
    if (type == QtFatalMsg || !held) {
        lock.unlock();
        previous(type, context, text);
        return;
    }
    held->push_back({type, context.line, context.category ? context.category : "",
                     context.file ? context.file : "", context.function ? context.function : "",
                     text});
}

}  // namespace starting

// The application object of `programName` (the word that starts the line).
inline QApplication *StartApplication(int &argc, char **argv, const char *programName) {
    std::vector<starting::Held> held;
    starting::program = programName;
    starting::held = &held;
    starting::previous = qInstallMessageHandler(starting::WhileStarting);
    auto *app = new QApplication(argc, argv);
    qInstallMessageHandler(starting::previous);
    {
        std::lock_guard<std::mutex> lock(starting::mutex);
        starting::held = nullptr;
    }
    for (starting::Held &m : held) {
        QMessageLogContext context(m.file.c_str(), m.line, m.function.c_str(), m.category.c_str());
        starting::previous(m.type, context, m.text);
    }
    return app;
}

}  // namespace pm

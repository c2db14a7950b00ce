// The application object (see display.h for what a missing display does).
#include <QApplication>
#include <QSettings>
#include <QString>

#include "platform/pm/application.h"
#include "platform/pm/display.h"

namespace pm {

void CreateApplication(int &argc, char **argv) {
    QApplication *app = StartApplication(argc, argv, "morvex");
    app->setQuitOnLastWindowClosed(false);
    // Qt's file dialog keeps its history, the folders last visited, in the
    // user's QtProject.conf, shared by every Qt program. Morvex remembers
    // only what its profile holds: Qt's user settings go to a place no file
    // can be made in, for root too, so nothing is read or left there.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
}

}  // namespace pm

// The application object (see display.h for what a missing display does).
#include <QApplication>

#include "platform/pm/display.h"
#include "platform/pm/internal.h"

namespace pm {

void CreateApplication(int &argc, char **argv) {
    QApplication *app = StartApplication(argc, argv, "morvex");
    app->setQuitOnLastWindowClosed(false);
}

}  // namespace pm

// Termination signals end the program the way its frame's Close button
// does. The handler only writes to a pipe (dos/signals.cpp); the window
// thread sees the pipe in its event loop, and the program's own close
// handling does the rest: the log closed with every byte, the line given
// back, the port released, all in the usual order.
#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/dos/signals.h"
#include "platform/pm/application.h"
#include "platform/pm/frame.h"
#include "platform/pm/queue.h"

namespace pm {

void WatchTermination() {
    static bool watching = false;
    if (watching || !QCoreApplication::instance()) return;
    const int fd = dos::sig::WatchTermination();
    if (fd < 0) return;
    watching = true;
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        static bool asked = false;
        if (dos::sig::TakeTerminationRequests() == 0 || asked) return;
        asked = true;
        // Posted past the queue's limit, behind what already waits, so that
        // it arrives also under a fast line and inside a dialog's loop.
        if (HWND client = FirstFrameClient(ThreadHab()))
            PostForced(client, WM_CLOSE, MPFROMLONG(CLOSE_SIGNAL), 0);
        else
            PostForced(0, WM_QUIT, 0, 0);
    });
}

}  // namespace pm

// The display's bell.
#include <QApplication>

#include "platform/pm/bell.h"

namespace pm {

void RingBell() {
    if (QCoreApplication::instance()) QApplication::beep();
}

}  // namespace pm

// Windows on a Wayland compositor (Qt's wayland platform).
#pragma once

class QWindow;

namespace pm::wayland {

// Makes the window leave the screen the moment it is hidden, before Qt
// takes its surface down. Weston fades a closing window out and gives the
// keyboard to the next window only when the fade is over, about a second
// later; keys typed meanwhile reach no window at all. A window that has
// left the screen first is not faded, and the keyboard goes back at once.
// Does nothing on other platforms.
void UnmapWhenHidden(QWindow *window);

}  // namespace pm::wayland

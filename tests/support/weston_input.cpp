// A weston module that gives the Wayland end-to-end tests a keyboard and a
// pointer. Weston's headless backend has no input devices, and the virtual
// keyboard protocol that wtype needs is not one weston offers; so this module
// adds a seat of its own and feeds it from a FIFO. The events take the path a
// real keyboard's take through libinput: the compositor's seat, its keymap,
// its focus, and wl_keyboard/wl_pointer events to the focused client.
//
// weston --modules=/path/weston_input.so, with MORVEX_WESTON_INPUT naming the
// FIFO (created by the test), and MORVEX_WESTON_FOCUS a file to which a line
// "focus TITLE" is added whenever the keyboard moves (TITLE empty when no
// window has it), so a test knows where its keys go. One command per line:
//   key CODE 1|0      an evdev key code pressed (1) or released (0)
//   move X Y          the pointer to global coordinates
//   button CODE 1|0   an evdev button code (BTN_LEFT 272) pressed or released
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>
#include <wayland-server.h>
#include <weston/weston.h>

// What weston's backends call; exported by libweston but declared only in a
// header it keeps private.
extern "C" {
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *ec,
                      const char *seat_name);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);
int weston_seat_init_pointer(struct weston_seat *seat);
void weston_seat_release(struct weston_seat *seat);
void notify_key(struct weston_seat *seat, const struct timespec *time, uint32_t key,
                enum wl_keyboard_key_state state, enum weston_key_state_update update_state);
void notify_motion_absolute(struct weston_seat *seat, const struct timespec *time, double x,
                            double y);
void notify_button(struct weston_seat *seat, const struct timespec *time, int32_t button,
                   enum wl_pointer_button_state state);
void notify_pointer_frame(struct weston_seat *seat);
}

namespace {

struct Input {
    struct weston_compositor *compositor = nullptr;
    struct weston_seat seat;
    struct wl_event_source *source = nullptr;
    struct wl_listener destroy;
    struct wl_listener focus;
    int fd = -1;
    int fdFocus = -1;
    std::string pending;
};

void Command(Input *input, const char *line) {
    struct timespec now;
    weston_compositor_get_time(&now);
    unsigned code = 0;
    int down = 0;
    double x = 0, y = 0;
    if (std::sscanf(line, "key %u %d", &code, &down) == 2) {
        notify_key(&input->seat, &now, code,
                   down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED,
                   STATE_UPDATE_AUTOMATIC);
    } else if (std::sscanf(line, "move %lf %lf", &x, &y) == 2) {
        notify_motion_absolute(&input->seat, &now, x, y);
        notify_pointer_frame(&input->seat);
    } else if (std::sscanf(line, "button %u %d", &code, &down) == 2) {
        notify_button(&input->seat, &now, static_cast<int32_t>(code),
                      down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        notify_pointer_frame(&input->seat);
    } else {
        weston_log("weston_input: unknown command \"%s\"\n", line);
    }
}

int Readable(int fd, uint32_t, void *data) {
    auto *input = static_cast<Input *>(data);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) input->pending.append(buffer, size_t(n));
    std::string::size_type end;
    while ((end = input->pending.find('\n')) != std::string::npos) {
        std::string line = input->pending.substr(0, end);
        input->pending.erase(0, end + 1);
        if (!line.empty()) Command(input, line.c_str());
    }
    return 0;
}

void FocusMoved(struct wl_listener *listener, void *data) {
    Input *input = wl_container_of(listener, input, focus);
    auto *keyboard = static_cast<struct weston_keyboard *>(data);
    const char *title = "";
    if (keyboard->focus && weston_surface_is_desktop_surface(keyboard->focus)) {
        const char *t =
            weston_desktop_surface_get_title(weston_surface_get_desktop_surface(keyboard->focus));
        if (t) title = t;
    }
    std::string line = std::string("focus ") + title + "\n";
    if (write(input->fdFocus, line.data(), line.size()) < 0)
        weston_log("weston_input: cannot report the focus: %s\n", std::strerror(errno));
}

void Destroyed(struct wl_listener *listener, void *) {
    Input *input = wl_container_of(listener, input, destroy);
    wl_list_remove(&input->destroy.link);
    if (input->source) wl_event_source_remove(input->source);
    if (input->fd >= 0) close(input->fd);
    if (input->fdFocus >= 0) {
        wl_list_remove(&input->focus.link);
        close(input->fdFocus);
    }
    weston_seat_release(&input->seat);
    delete input;
}

}  // namespace

extern "C" WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *, char *[]) {
    const char *path = std::getenv("MORVEX_WESTON_INPUT");
    if (!path || !*path) {
        weston_log("weston_input: MORVEX_WESTON_INPUT names no FIFO\n");
        return -1;
    }
    // Read and write: the FIFO never reaches end of file when a writer
    // closes, so one test may write to it many times.
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        weston_log("weston_input: cannot open %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    auto *input = new Input;
    std::memset(&input->seat, 0, sizeof input->seat);
    input->compositor = compositor;
    input->fd = fd;
    weston_seat_init(&input->seat, compositor, "morvex-test");
    if (weston_seat_init_keyboard(&input->seat, nullptr) < 0 ||
        weston_seat_init_pointer(&input->seat) < 0) {
        weston_log("weston_input: no keyboard or pointer for the seat\n");
        weston_seat_release(&input->seat);
        close(fd);
        delete input;
        return -1;
    }
    if (const char *focus = std::getenv("MORVEX_WESTON_FOCUS"); focus && *focus) {
        input->fdFocus = open(focus, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (input->fdFocus < 0) {
            weston_log("weston_input: cannot open %s: %s\n", focus, std::strerror(errno));
        } else {
            input->focus.notify = FocusMoved;
            wl_signal_add(&weston_seat_get_keyboard(&input->seat)->focus_signal, &input->focus);
        }
    }
    input->source = wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), fd,
                                         WL_EVENT_READABLE, Readable, input);
    input->destroy.notify = Destroyed;
    wl_signal_add(&compositor->destroy_signal, &input->destroy);
    weston_log("weston_input: seat \"morvex-test\" reads %s\n", path);
    return 0;
}

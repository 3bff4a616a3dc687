/*
 * Finds a started program's window on the X server and asks once for it to be iconified.
 * MinimizeFirstWindowOf makes a Watch with an X connection of its own, whose timer then drives
 * poll until a window carrying the pid turns up or the time runs out. The helpers before the class
 * wait for the server's reply and treat a missing one as nothing found, so a window that vanishes
 * during the search simply does not match.
 */
#include "x11minimize.h"

#include <QGuiApplication>
#include <QObject>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace orva {

namespace {

constexpr int kPollMs = 100;
// Counted in polls, not by the clock: 15000 / 100 ends the watch at the 150th, later in real time
// when the event loop is busy.
constexpr int kGiveUpMs = 15000;
constexpr std::uint32_t kIconicState = 3;

// The 0 has the server create a name it does not know yet, so XCB_ATOM_NONE means the request
// failed.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The limit of 4096 counts 32-bit units, so at most 4096 windows are read, while the reply's
// length is in bytes: 12 bytes make three windows. A missing property has format 0 and gives an
// empty list.
std::vector<xcb_window_t> windowList(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop) {
    std::vector<xcb_window_t> out;
    auto cookie = xcb_get_property(c, 0, w, prop, XCB_ATOM_WINDOW, 0, 4096);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (reply && reply->format == 32) {
        auto* data = static_cast<xcb_window_t*>(xcb_get_property_value(reply));
        out.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

std::vector<xcb_window_t> childWindows(xcb_connection_t* c, xcb_window_t w) {
    std::vector<xcb_window_t> out;
    xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (reply) {
        xcb_window_t* kids = xcb_query_tree_children(reply);
        out.assign(kids, kids + xcb_query_tree_children_length(reply));
    }
    std::free(reply);
    return out;
}

// Format and length are checked first, because a window without the property has no value to read.
bool ownedBy(xcb_connection_t* c, xcb_window_t w, xcb_atom_t pidAtom, pid_t pid) {
    auto cookie = xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    bool match = reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4 &&
                 *static_cast<std::uint32_t*>(xcb_get_property_value(reply)) ==
                     static_cast<std::uint32_t>(pid);
    std::free(reply);
    return match;
}

bool isViewable(xcb_connection_t* c, xcb_window_t w) {
    auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

// One watch: polls the window manager's client list (or, without one, the top-level windows
// and the frames' children) until the program's window is there.
class Watch : public QObject {
public:
    explicit Watch(pid_t pid) : pid_(pid) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        pidAtom_ = internAtom(connection_, "_NET_WM_PID");
        clientListAtom_ = internAtom(connection_, "_NET_CLIENT_LIST");
        changeStateAtom_ = internAtom(connection_, "WM_CHANGE_STATE");
        connect(&timer_, &QTimer::timeout, this, &Watch::poll);
        timer_.start(kPollMs);
        started_ = true;
    }
    // Needed after a failed connect too, since xcb_connect returns an object to release even then.
    ~Watch() override { xcb_disconnect(connection_); }
    bool started() const { return started_; }

private:
    void poll() {
        elapsed_ += kPollMs;
        if (xcb_window_t w = findWindow()) {
            iconify(w);
            finish();
        } else if (elapsed_ >= kGiveUpMs || xcb_connection_has_error(connection_)) {
            finish();
        }
    }

    xcb_window_t findWindow() {
        std::vector<xcb_window_t> candidates = windowList(connection_, root_, clientListAtom_);
        // Only an empty client list leads here. A window manager may put a client inside a frame,
        // so the children of each viewable top-level window are tried as well.
        if (candidates.empty()) {
            for (xcb_window_t top : childWindows(connection_, root_)) {
                if (!isViewable(connection_, top)) continue;
                candidates.push_back(top);
                for (xcb_window_t inner : childWindows(connection_, top))
                    candidates.push_back(inner);
            }
        }
        for (xcb_window_t w : candidates)
            if (ownedBy(connection_, w, pidAtom_, pid_)) return w;
        return 0;
    }

    // The ICCCM request to iconify a client's window, which every window manager honours.
    void iconify(xcb_window_t w) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = changeStateAtom_;
        ev.data.data32[0] = kIconicState;
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        // The watch ends right after this and closes its connection, so a request still in the
        // buffer would be lost.
        xcb_flush(connection_);
    }

    void finish() {
        timer_.stop();
        // poll is called from timer_'s own signal, so the object must outlive that call.
        deleteLater();
    }

    pid_t pid_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = 0, clientListAtom_ = 0, changeStateAtom_ = 0;
    QTimer timer_;
    int elapsed_ = 0;
    bool started_ = false;
};

} // namespace

bool CanMinimizeStartedPrograms() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void MinimizeFirstWindowOf(pid_t pid) {
    if (pid <= 0 || !CanMinimizeStartedPrograms()) return;
    auto* watch = new Watch(pid);
    // Without a connection no timer runs that could end the watch, so it is deleted here. A
    // started one deletes itself, and its parent covers the application ending first.
    if (!watch->started())
        delete watch;
    else
        watch->setParent(qGuiApp);
}

} // namespace orva

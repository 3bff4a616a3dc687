#include "platform/desktop/x11frame.h"

#include "platform/desktop/x11display.h"

#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace orva::desktop {

#if QT_CONFIG(xcb)
// What is asked here goes on Qt's own connection (platform/desktop/x11display.h): the window's
// requests are on it, so the questions come after them.
namespace {

// The root window of the window's own screen (an X server may have several).
xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t w) {
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    const xcb_window_t root =
        geometry ? geometry->root : xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::free(geometry);
    return root;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The window a property of type WINDOW names, or 0.
xcb_window_t windowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop) {
    auto* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t value = 0;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        value = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

// An EWMH window manager names its check window on the root window and on that window
// itself; a name left behind by one that has gone is not taken for a running one.
bool windowManagerRuns(xcb_connection_t* c, xcb_window_t root) {
    const xcb_atom_t check = internAtom(c, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE) return false;
    const xcb_window_t w = windowProperty(c, root, check);
    return w != 0 && windowProperty(c, w, check) == w;
}

// The X server counts device pixels; Qt's windows count scaled ones (QT_SCALE_FACTOR).
int toLogical(int native, qreal ratio) {
    return qRound(native / ratio);
}

std::optional<QMargins> extentsProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop,
                                        qreal ratio) {
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, prop, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    std::optional<QMargins> margins;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // left, right, top, bottom; a value beyond any screen is not a frame.
        if (v[0] < 4096 && v[1] < 4096 && v[2] < 4096 && v[3] < 4096)
            margins = QMargins(toLogical(int(v[0]), ratio), toLogical(int(v[2]), ratio),
                               toLogical(int(v[1]), ratio), toLogical(int(v[3]), ratio));
    }
    std::free(reply);
    return margins;
}

} // namespace
#endif

std::optional<QMargins> RequestFrameExtents(QWindow* window, int timeoutMs) {
    if (!window) return QMargins();
#if QT_CONFIG(xcb)
    if (xcb_connection_t* c = QtXConnection()) {
        const auto w = static_cast<xcb_window_t>(window->winId());
        const xcb_window_t root = rootOf(c, w);
        if (!windowManagerRuns(c, root)) return QMargins();
        const xcb_atom_t extents = internAtom(c, "_NET_FRAME_EXTENTS");
        const qreal ratio = window->devicePixelRatio();
        if (auto known = extentsProperty(c, w, extents, ratio)) return known;
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = internAtom(c, "_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(c);
        // Each look is a round trip, so the answer is seen as soon as the server has it;
        // the window manager usually answers within a millisecond or two.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (auto answer = extentsProperty(c, w, extents, ratio)) return answer;
            if (std::chrono::steady_clock::now() >= deadline || xcb_connection_has_error(c))
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
#endif
    return window->frameMargins();
}

std::optional<QMargins> FrameExtents(QWindow* window) {
    if (!window) return QMargins();
#if QT_CONFIG(xcb)
    if (xcb_connection_t* c = QtXConnection()) {
        const auto w = static_cast<xcb_window_t>(window->winId());
        if (!windowManagerRuns(c, rootOf(c, w))) return QMargins();
        return extentsProperty(c, w, internAtom(c, "_NET_FRAME_EXTENTS"),
                               window->devicePixelRatio());
    }
#endif
    return window->frameMargins();
}

std::optional<QPoint> ClientOrigin(QWindow* window) {
    if (!window) return std::nullopt;
#if QT_CONFIG(xcb)
    if (xcb_connection_t* c = QtXConnection()) {
        const auto w = static_cast<xcb_window_t>(window->winId());
        auto* at = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, w, rootOf(c, w), 0, 0), nullptr);
        std::optional<QPoint> origin;
        const qreal ratio = window->devicePixelRatio();
        if (at) origin = QPoint(toLogical(at->dst_x, ratio), toLogical(at->dst_y, ratio));
        std::free(at);
        return origin;
    }
#endif
    return std::nullopt;
}

void ActivateAsPager(QWindow* window) {
    if (!window) return;
#if QT_CONFIG(xcb)
    if (xcb_connection_t* c = QtXConnection()) {
        const auto w = static_cast<xcb_window_t>(window->winId());
        const xcb_window_t root = rootOf(c, w);
        if (windowManagerRuns(c, root)) {
            xcb_client_message_event_t ev{};
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = w;
            ev.type = internAtom(c, "_NET_ACTIVE_WINDOW");
            ev.data.data32[0] = 2; // a pager's request
            ev.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(c, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&ev));
            xcb_flush(c);
            return;
        }
    }
#endif
    window->requestActivate();
}

} // namespace orva::desktop

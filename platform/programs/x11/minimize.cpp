#include "platform/programs/x11/minimize.h"

#include "platform/files/plainfile.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xcb/res.h>
#include <xcb/xcb.h>

Q_LOGGING_CATEGORY(lcMinimize, "orva.minimize", QtWarningMsg)

namespace orva::programs {

namespace {

constexpr std::uint32_t kNormalState = 1;
constexpr std::uint32_t kIconicState = 3;

std::function<void(const MinimizeOutcome&)>& currentObserver() {
    static std::function<void(const MinimizeOutcome&)> f;
    return f;
}

// Fields 4 (parent) and 6 (session) of /proc/PID/stat; -1 where the process is gone.
std::pair<long, long> parentAndSession(files::FileSystem& fs, long pid) {
    const files::FsResult<std::string> read =
        files::ReadFileHead(fs, files::kCwd, "/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!read) return {-1, -1};
    const QByteArray line = QByteArray::fromStdString(*read);
    // The fields after the command name, which is in parentheses and may hold anything.
    const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (rest.size() < 4) return {-1, -1};
    return {rest[1].toLong(), rest[3].toLong()};
}

std::string hostName() {
    char buf[256] = {};
    return ::gethostname(buf, sizeof buf - 1) == 0 ? std::string(buf) : std::string();
}

class Watch : public QObject {
public:
    // A connection of its own to the display, with the screen its name gives.
    Watch(files::FileSystem& fs, pid_t pid, const std::string& display) : fs_(fs) {
        outcome_.pid = pid;
        int screenNumber = 0;
        c_ = xcb_connect(display.c_str(), &screenNumber);
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) return; // a screen the server does not have
        root_ = it.data->root;
        pidAtom_ = atom("_NET_WM_PID");
        clientListAtom_ = atom("_NET_CLIENT_LIST");
        changeStateAtom_ = atom("WM_CHANGE_STATE");
        wmStateAtom_ = atom("WM_STATE");
        machineAtom_ = atom("WM_CLIENT_MACHINE");
        checkAtom_ = atom("_NET_SUPPORTING_WM_CHECK");
        wmSelection_ = atom(("WM_S" + std::to_string(screenNumber)).c_str());
        host_ = hostName();

        // Events first, then what is there already: no window can come between the two.
        const std::uint32_t rootMask =
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &rootMask);
        notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &Watch::pump);
        // Precise: a coarse timer may fire up to 5 % early, and the hold of 500 ms is a promise.
        for (QTimer* t : {&hold_, &windowDeadline_, &noWindowDeadline_}) {
            t->setSingleShot(true);
            t->setTimerType(Qt::PreciseTimer);
        }
        connect(&hold_, &QTimer::timeout, this, [this] { finish(MinimizeOutcome::Held); });
        connect(&windowDeadline_, &QTimer::timeout, this,
                [this] { finish(MinimizeOutcome::WindowTimedOut); });
        connect(&noWindowDeadline_, &QTimer::timeout, this,
                [this] { finish(MinimizeOutcome::NoWindow); });
        noWindowDeadline_.start(kNoWindowMs);
        clock_.start();
        started_ = true;
        clientListChanged();
        // On a bare server (or under a window manager without a client list) the top-level
        // windows already shown.
        for (xcb_window_t top : children(root_))
            if (!target_ && isViewable(top)) consider(top);
        pump();
    }
    ~Watch() override { xcb_disconnect(c_); }
    bool started() const { return started_; }

private:
    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
        xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    // A property's 32-bit values (up to max), empty when it is not there.
    std::vector<std::uint32_t> values(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                      std::uint32_t max) {
        std::vector<std::uint32_t> out;
        auto cookie = xcb_get_property(c_, 0, w, prop, type, 0, max);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c_, cookie, nullptr);
        if (reply && reply->format == 32) {
            auto* data = static_cast<std::uint32_t*>(xcb_get_property_value(reply));
            out.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return out;
    }

    // The process of the window's X connection, as the server knows it (X-Resource 1.2, local
    // clients only); -1 where it cannot tell.
    long connectionProcessOf(xcb_window_t w) {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_res_id);
        if (!ext || !ext->present) return -1;
        xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        xcb_res_query_client_ids_reply_t* reply =
            xcb_res_query_client_ids_reply(c_, xcb_res_query_client_ids(c_, 1, &spec), nullptr);
        long pid = -1;
        if (reply) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem;
                 xcb_res_client_id_value_next(&it)) {
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                    xcb_res_client_id_value_value_length(it.data) == 1)
                    pid = static_cast<long>(*xcb_res_client_id_value_value(it.data));
            }
        }
        std::free(reply);
        return pid;
    }

    // The window's process, when it names one on this host (or, for a program that names
    // none, such as xcalc, the process of its connection); -1 otherwise.
    long processOf(xcb_window_t w) {
        const std::vector<std::uint32_t> pid = values(w, pidAtom_, XCB_ATOM_CARDINAL, 1);
        if (pid.empty()) return connectionProcessOf(w);
        if (pid.size() != 1) return -1;
        auto cookie = xcb_get_property(c_, 0, w, machineAtom_, XCB_ATOM_STRING, 0, 64);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c_, cookie, nullptr);
        bool elsewhere = false;
        if (reply && reply->format == 8 && xcb_get_property_value_length(reply) > 0) {
            std::string machine(static_cast<const char*>(xcb_get_property_value(reply)),
                                static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            machine = machine.c_str(); // a trailing zero is allowed
            elsewhere = !host_.empty() && machine != host_;
        }
        std::free(reply);
        return elsewhere ? -1 : static_cast<long>(pid.front());
    }

    // The started process, one in its session (it leads a session of its own), or one below
    // it in the process tree.
    bool isTheProgram(long p) {
        if (p <= 0) return false;
        if (p == outcome_.pid) return true;
        auto [parent, session] = parentAndSession(fs_, p);
        if (session == outcome_.pid) return true;
        for (int depth = 0; depth < 64 && parent > 1; ++depth) {
            if (parent == outcome_.pid) return true;
            parent = parentAndSession(fs_, parent).first;
        }
        return false;
    }

    bool isOverrideRedirect(xcb_window_t w) {
        auto* reply =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        bool o = !reply || reply->override_redirect;
        std::free(reply);
        return o;
    }

    bool isViewable(xcb_window_t w) {
        auto* reply =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        bool v = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return v;
    }

    std::vector<xcb_window_t> children(xcb_window_t w) {
        std::vector<xcb_window_t> out;
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        if (reply) {
            xcb_window_t* kids = xcb_query_tree_children(reply);
            out.assign(kids, kids + xcb_query_tree_children_length(reply));
        }
        std::free(reply);
        return out;
    }

    // An EWMH window manager names its check window; an ICCCM one owns WM_Sn.
    bool windowManagerRuns() {
        auto owner =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, wmSelection_), nullptr);
        const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        if (owned) return true;
        const std::vector<std::uint32_t> check = values(root_, checkAtom_, XCB_ATOM_WINDOW, 1);
        return check.size() == 1 && values(check[0], checkAtom_, XCB_ATOM_WINDOW, 1) == check;
    }

    void pump() {
        while (!finished_) {
            xcb_generic_event_t* ev = xcb_poll_for_event(c_);
            if (!ev) break;
            handle(ev);
            std::free(ev);
        }
        if (!finished_ && xcb_connection_has_error(c_)) finish(MinimizeOutcome::Lost);
    }

    void handle(xcb_generic_event_t* ev) {
        switch (ev->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_property_notify_event_t*>(ev);
            if (e->window == root_ && e->atom == clientListAtom_) clientListChanged();
            if (target_ && e->window == target_ && e->atom == wmStateAtom_) stateChanged();
            break;
        }
        case XCB_MAP_NOTIFY: {
            // A top-level window, or a window manager's frame around one: for window managers
            // without a client list, and for a bare server.
            auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
            if (e->event != root_ || e->override_redirect || target_) break;
            consider(e->window);
            for (xcb_window_t inner : children(e->window))
                if (!target_) consider(inner);
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
            // Its id is free again: the server may give it to a new window, perhaps the
            // program's, which must then be looked at afresh.
            seen_.erase(e->window);
            if (target_ && e->window == target_) {
                // A window that went before it held (a splash screen): the next one counts.
                target_ = 0;
                hold_.stop();
                clientListChanged();
            }
            break;
        }
        case 0: {
            // A window gone before a request about it reached the server: gone as above.
            auto* e = reinterpret_cast<xcb_generic_error_t*>(ev);
            if (e->error_code == XCB_WINDOW) seen_.erase(e->resource_id);
            break;
        }
        default:
            break;
        }
    }

    void clientListChanged() {
        if (target_) return;
        for (std::uint32_t w : values(root_, clientListAtom_, XCB_ATOM_WINDOW, 4096))
            if (!target_) consider(w);
    }

    void consider(xcb_window_t w) {
        if (!seen_.insert(w).second) return;
        // Told when it goes, so that its id, once free, is looked at again (above).
        const std::uint32_t gone = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &gone);
        qCDebug(lcMinimize, "window 0x%x: process %ld", w, processOf(w));
        if (!isTheProgram(processOf(w)) || isOverrideRedirect(w)) return;
        target_ = w;
        if (!outcome_.window) {
            outcome_.window = w;
            outcome_.windowMs = static_cast<int>(clock_.elapsed());
            noWindowDeadline_.stop();
            windowDeadline_.start(kWindowMs);
        }
        if (!windowManagerRuns()) {
            finish(MinimizeOutcome::NoWindowManager);
            return;
        }
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
        // Any state change from now on comes as an event; the state read after the selection
        // is the one to start from. A window not yet managed has none: its normal state, when
        // the window manager gives it, brings the first request.
        stateChanged();
    }

    void stateChanged() {
        const std::vector<std::uint32_t> state = values(target_, wmStateAtom_, wmStateAtom_, 2);
        const std::uint32_t s = state.empty() ? 0 : state[0];
        if (s == kIconicState) {
            if (outcome_.iconicMs < 0) outcome_.iconicMs = static_cast<int>(clock_.elapsed());
            if (!hold_.isActive()) hold_.start(kHoldMs);
            return;
        }
        hold_.stop();
        if (s == kNormalState) iconify();
        // Withdrawn (unmapped by the program): its next mapping brings the normal state.
    }

    // The ICCCM request to iconify a client's window, which every window manager honours.
    void iconify() {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = target_;
        ev.type = changeStateAtom_;
        ev.data.data32[0] = kIconicState;
        xcb_send_event(c_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(c_);
        ++outcome_.requests;
    }

    void finish(MinimizeOutcome::End end) {
        if (finished_) return;
        finished_ = true;
        outcome_.end = end;
        for (QTimer* t : {&hold_, &windowDeadline_, &noWindowDeadline_})
            t->stop();
        if (notifier_) notifier_->setEnabled(false);
        qCInfo(lcMinimize,
               "pid %d: end %d, window 0x%x found at %d ms, iconic at %d ms, %d requests",
               int(outcome_.pid), int(end), outcome_.window, outcome_.windowMs, outcome_.iconicMs,
               outcome_.requests);
        if (currentObserver()) currentObserver()(outcome_);
        deleteLater();
    }

    MinimizeOutcome outcome_;
    xcb_connection_t* c_ = nullptr;
    files::FileSystem& fs_;
    xcb_window_t root_ = 0, target_ = 0;
    xcb_atom_t pidAtom_ = 0, clientListAtom_ = 0, changeStateAtom_ = 0, wmStateAtom_ = 0,
               machineAtom_ = 0, checkAtom_ = 0, wmSelection_ = 0;
    std::string host_;
    std::set<xcb_window_t> seen_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer hold_, windowDeadline_, noWindowDeadline_;
    QElapsedTimer clock_;
    bool started_ = false, finished_ = false;
};

} // namespace

bool CanMinimizeStartedPrograms() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void MinimizeFirstWindowOf(files::FileSystem& fs, pid_t pid, const std::string& display) {
    if (pid <= 0 || display.empty() || !CanMinimizeStartedPrograms()) return;
    auto* watch = new Watch(fs, pid, display);
    if (!watch->started())
        delete watch;
    else
        watch->setParent(qGuiApp);
}

void SetMinimizeObserver(std::function<void(const MinimizeOutcome&)> observer) {
    currentObserver() = std::move(observer);
}

} // namespace orva::programs

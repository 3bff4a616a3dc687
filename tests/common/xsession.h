// A private X display for the end-to-end tests: its own Xvfb on a display number it picks,
// optionally with a real window manager (openbox, xfwm4, icewm) that frames every window,
// xdotool to act as the user, and the window manager's close request and a look at a window
// done through xcb.
#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <xcb/xcb.h>

namespace orva::test {

// The window managers the tests run under; None is a bare X server (a kiosk session).
enum class WindowManager { None, Openbox, Xfwm4, IceWM };

inline QString windowManagerName(WindowManager wm) {
    switch (wm) {
    case WindowManager::Openbox:
        return QStringLiteral("openbox");
    case WindowManager::Xfwm4:
        return QStringLiteral("xfwm4");
    case WindowManager::IceWM:
        return QStringLiteral("icewm");
    case WindowManager::None:
        break;
    }
    return QString();
}

class XSession {
public:
    QString display;
    QString skipReason;

    // needXdotool: whether the session is to act as the user (xdotool); a session that only
    // shows windows does without it.
    explicit XSession(WindowManager wm = WindowManager::None, QSize screen = QSize(1024, 768),
                      bool needXdotool = true) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || (needXdotool && xdotool_.isEmpty())) {
            skipReason = needXdotool ? QStringLiteral("Xvfb or xdotool is not installed")
                                     : QStringLiteral("Xvfb is not installed");
            return;
        }
        // A server that lost the race for its socket to another one dies at once: try again.
        for (int attempt = 0; attempt < 5 && display.isEmpty(); ++attempt) {
            if (attempt > 0) QThread::msleep(200);
            startServer(xvfb, screen);
        }
        if (display.isEmpty()) skipReason = QStringLiteral("no X display could be started");
        if (skipReason.isEmpty() && wm != WindowManager::None) startWindowManager(wm);
    }
    ~XSession() {
        // The window manager first, by its process id, then its server.
        if (wm_.state() == QProcess::Running) {
            wm_.terminate();
            if (!wm_.waitForFinished(5000)) wm_.kill();
            wm_.waitForFinished();
        }
        if (bus_.state() == QProcess::Running) {
            bus_.terminate();
            if (!bus_.waitForFinished(5000)) bus_.kill();
            bus_.waitForFinished();
        }
        if (server_.state() == QProcess::Running) {
            server_.terminate();
            if (!server_.waitForFinished(5000)) server_.kill();
            server_.waitForFinished();
        }
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    // Runs xdotool on this display; its standard output, trimmed.
    QString xdotool(const QStringList& args, int timeoutMs = 15000) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(xdotool_, args);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return QString();
        }
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The visible windows named exactly title, now.
    QStringList windowsNamed(const QString& title) const {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--name"),
                        QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The first window whose name is exactly title, waiting for it to be mapped.
    QString findWindow(const QString& title, int tries = 100) const {
        for (int i = 0; i < tries; ++i) {
            const QStringList ids = windowsNamed(title);
            if (!ids.isEmpty()) return ids.first();
            QThread::msleep(100);
        }
        return QString();
    }

    QSize windowSize(const QString& window) const {
        const QString shell =
            xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        QSize size;
        for (const QString& line : shell.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("WIDTH="))) size.setWidth(line.mid(6).toInt());
            if (line.startsWith(QLatin1String("HEIGHT="))) size.setHeight(line.mid(7).toInt());
        }
        return size;
    }

    // A left click at a point of the window, as the user's mouse makes it.
    void click(const QString& window, QPoint at) const {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                 window, QString::number(at.x()), QString::number(at.y())});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QThread::msleep(150);
    }
    void type(const QString& text) const {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
        QThread::msleep(100);
    }

    // Asks the window to close, as a window manager's close command does (WM_DELETE_WINDOW).
    bool closeWindow(const QString& window) const {
        xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
        if (!c || xcb_connection_has_error(c)) return false;
        auto atom = [c](const char* name) {
            xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
            xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(r);
            return a;
        };
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window.toUInt();
        ev.type = atom("WM_PROTOCOLS");
        ev.data.data32[0] = atom("WM_DELETE_WINDOW");
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, ev.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&ev));
        // A round trip: the server has handled the event before the connection goes.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
        return true;
    }

    // Closes the window as a window manager does and waits for its program to end, asking
    // again while it runs, as a user presses the close box again on a busy machine. Whether
    // the program ended.
    bool closeAndWait(const QString& window, QProcess& program, int attempts = 5) const {
        for (int i = 0; i < attempts && program.state() != QProcess::NotRunning; ++i) {
            if (!closeWindow(window)) return false;
            program.waitForFinished(3000);
        }
        return program.state() == QProcess::NotRunning;
    }

    // What the window shows, read back from the X server: there is no window manager on this
    // display, so the window is its client area and menu bar, without a frame.
    QImage grab(const QString& window) const {
        xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            return {};
        }
        const xcb_window_t id = window.toUInt();
        QImage image;
        xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        if (geo && geo->depth >= 24) {
            xcb_get_image_reply_t* img = xcb_get_image_reply(
                c,
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0, geo->width, geo->height, ~0u),
                nullptr);
            // 24-bit visuals come as 32 bits a pixel, blue first: Qt's RGB32 on little-endian.
            if (img && xcb_get_image_data_length(img) >= geo->width * geo->height * 4)
                image = QImage(xcb_get_image_data(img), geo->width, geo->height,
                               qsizetype(geo->width) * 4, QImage::Format_RGB32)
                            .copy();
            free(img);
        }
        free(geo);
        xcb_disconnect(c);
        return image;
    }

    // The window's outer frame in root coordinates: the top-level ancestor that the window
    // manager made around it (the window itself where there is none).
    QRect frameGeometry(const QString& window) const {
        xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            return {};
        }
        xcb_window_t w = window.toUInt();
        QRect rect;
        for (int depth = 0; depth < 16; ++depth) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
            if (!tree) break;
            const xcb_window_t parent = tree->parent, root = tree->root;
            free(tree);
            if (parent == root || parent == XCB_WINDOW_NONE) {
                xcb_get_geometry_reply_t* geo =
                    xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
                if (geo)
                    rect = QRect(geo->x, geo->y, geo->width + 2 * geo->border_width,
                                 geo->height + 2 * geo->border_width);
                free(geo);
                break;
            }
            w = parent;
        }
        xcb_disconnect(c);
        return rect;
    }

    // The window's client area in root coordinates.
    QRect clientGeometry(const QString& window) const {
        xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            return {};
        }
        const xcb_window_t id = window.toUInt();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        QRect rect;
        xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
        if (geo && at) rect = QRect(at->dst_x, at->dst_y, geo->width, geo->height);
        free(geo);
        free(at);
        xcb_disconnect(c);
        return rect;
    }

    // A property of the root window as 32-bit values; none where it is not set.
    QList<quint32> rootProperty(const char* name, xcb_atom_t type) const {
        QList<quint32> out;
        xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            return out;
        }
        xcb_intern_atom_reply_t* a =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr);
        if (a && a->atom != XCB_ATOM_NONE) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            xcb_get_property_reply_t* p = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, a->atom, type, 0, 1024), nullptr);
            if (p && p->format == 32) {
                const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(p));
                for (int i = 0; i < xcb_get_property_value_length(p) / 4; ++i)
                    out << v[i];
            }
            free(p);
        }
        free(a);
        xcb_disconnect(c);
        return out;
    }

    // The window manager's list of its client windows, bottom to top.
    QList<quint32> clientStacking() const {
        return rootProperty("_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    }

    bool hasWindowManager() const { return wm_.state() == QProcess::Running; }
    qint64 windowManagerPid() const { return wm_.processId(); }
    // For a test that ends the server before its clients, as a logout may.
    qint64 serverPid() const { return server_.processId(); }

private:
    // Xvfb picks a free display number itself and writes it to its standard output once it
    // listens: choosing one here would race with other tests starting servers. -noreset: a
    // server resets when its last client leaves and drops the connection it is setting up at
    // that moment, so on a display without a window manager a program started just as the one
    // before it ended, or as an xdotool of the test's ended, could not connect. A desktop's
    // server never comes to that, as its session's clients stay.
    void startServer(const QString& xvfb, QSize screen) {
        // A test that crashes or is killed takes its server along.
        server_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                             QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                             QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                             QStringLiteral("-noreset")});
        if (server_.waitForStarted(5000)) {
            QByteArray number;
            for (int i = 0;
                 i < 200 && !number.contains('\n') && server_.state() == QProcess::Running; ++i) {
                server_.waitForReadyRead(50);
                number += server_.readAllStandardOutput();
            }
            const QString socket =
                QStringLiteral("/tmp/.X11-unix/X") + QString::fromLatin1(number.trimmed());
            if (number.contains('\n') && server_.state() == QProcess::Running &&
                QFile::exists(socket))
                display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        }
        if (display.isEmpty() && server_.state() != QProcess::NotRunning) {
            server_.kill();
            server_.waitForFinished();
        }
    }

    // Starts the window manager and waits until it has taken the screen: it then names itself
    // on the root window (_NET_SUPPORTING_WM_CHECK), as every EWMH window manager does.
    void startWindowManager(WindowManager wm) {
        const QString program = QStandardPaths::findExecutable(windowManagerName(wm));
        if (program.isEmpty()) {
            skipReason = windowManagerName(wm) + QStringLiteral(" is not installed");
            return;
        }
        QStringList args;
        if (wm == WindowManager::Xfwm4) args << QStringLiteral("--compositor=off");
        QProcessEnvironment env = environment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // A home of its own, so no user's configuration changes what the tests measure.
        env.insert(QStringLiteral("HOME"), wmHome_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), wmHome_.path() + QStringLiteral("/.config"));
        // xfwm4 reads its settings through xfconf, over the session's D-Bus, and gives up
        // without one; a desktop session has a bus, a bare X server none: it gets one of its own.
        if (wm == WindowManager::Xfwm4) {
            const QString address = startSessionBus();
            if (address.isEmpty()) {
                skipReason = QStringLiteral("xfwm4 needs a D-Bus session bus, and dbus-daemon "
                                            "did not start one");
                return;
            }
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        }
        wm_.setProcessEnvironment(env);
        wm_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        wm_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm_.setStandardOutputFile(QProcess::nullDevice());
        wm_.start(program, args);
        if (!wm_.waitForStarted(5000)) {
            skipReason = windowManagerName(wm) + QStringLiteral(" did not start");
            return;
        }
        for (int i = 0; i < 200; ++i) {
            if (windowManagerRunning()) return;
            if (wm_.state() != QProcess::Running) break;
            QThread::msleep(50);
        }
        skipReason = windowManagerName(wm) + QStringLiteral(" did not take the screen");
    }

    // A private session bus (dbus-daemon, ended with the session): its address, or empty.
    QString startSessionBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return {};
        bus_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        bus_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bus_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!bus_.waitForStarted(5000)) return {};
        QByteArray out;
        for (int i = 0; i < 100 && !out.contains('\n'); ++i) {
            if (!bus_.waitForReadyRead(50) && bus_.state() != QProcess::Running) break;
            out += bus_.readAllStandardOutput();
        }
        return out.contains('\n') ? QString::fromLocal8Bit(out.left(out.indexOf('\n'))) : QString();
    }

    bool windowManagerRunning() const {
        return rootProperty("_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).size() == 1;
    }

    QString xdotool_;
    mutable QProcess server_;
    QProcess wm_;
    QProcess bus_; // xfwm4's session bus
    QTemporaryDir wmHome_;
};

} // namespace orva::test

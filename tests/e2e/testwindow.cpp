// A Qt program for the run-minimized tests: one window with the title it is given, shown
// normally, that ends by itself after the given seconds (60 unless told) so none outlives a
// test that failed. Given a count, it also brings its window back that many times when it is
// iconified, as a program that restores its last state does; given "stubborn" after that, it
// shows its window anew every 300 ms, so that no iconic state lasts.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <xcb/xcb.h>

namespace {

// Maps the window again 50 ms after the window manager unmapped it (iconified it), count
// times: on the X connection itself, since Qt's window state reads WM_STATE only when it
// handles the change, so a return to normal that is iconified again at once can reach the
// program as no change at all, and it would not come back again.
class Restorer : public QAbstractNativeEventFilter {
public:
    Restorer(QWidget& window, int count) : window_(window), count_(count) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (count_ <= 0 || type != "xcb_generic_event_t") return false;
        const auto* ev = static_cast<const xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7f) != XCB_UNMAP_NOTIFY ||
            reinterpret_cast<const xcb_unmap_notify_event_t*>(ev)->window != window())
            return false;
        --count_;
        QTimer::singleShot(50, &window_, [this] {
            xcb_connection_t* c =
                qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
            xcb_map_window(c, window());
            xcb_flush(c);
        });
        return false;
    }

private:
    xcb_window_t window() const { return static_cast<xcb_window_t>(window_.winId()); }

    QWidget& window_;
    int count_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("window"));
    window.resize(240, 120);
    window.show();
    Restorer restorer(window, argc > 3 ? QByteArray(argv[3]).toInt() : 0);
    if (app.nativeInterface<QNativeInterface::QX11Application>())
        app.installNativeEventFilter(&restorer);
    QTimer stubborn;
    if (argc > 4 && QByteArray(argv[4]) == "stubborn") {
        QObject::connect(&stubborn, &QTimer::timeout, &window, [&window] {
            window.hide();
            window.showNormal();
        });
        stubborn.start(300);
    }
    const int seconds = argc > 2 ? QByteArray(argv[2]).toInt() : 60;
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}

/*
 * Converts points between Qt's scaled pixels and device pixels, and places windows by the frame
 * drawn around them. PlaceFrame works out the position from the extents it gets before mapping.
 * Without an answer it assumes no frame and hands the same callbacks to correctOnceFramed, whose
 * timer repeats the sum when real extents arrive. FitIntoWorkArea can therefore run twice on one
 * window.
 */
#include "platform/desktop/screens.h"

#include "platform/desktop/x11frame.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtMath>
#include <algorithm>
#include <memory>

namespace orva::desktop {

namespace {

QWindow* handleOf(QWidget* window) {
    if (!window) return nullptr;
    window->winId(); // the native window, so that its frame can be asked for
    return window->windowHandle();
}

// How long a window manager may take to frame a mapped window before it is left alone.
constexpr int kFramedWithinMs = 3000;
constexpr int kLookEveryMs = 20;

} // namespace

std::optional<QMargins> Screens::FrameExtentsBeforeShow(QWidget* window) const {
    return RequestFrameExtents(handleOf(window));
}

std::optional<QMargins> Screens::FrameExtents(QWidget* window) const {
    return orva::desktop::FrameExtents(handleOf(window));
}

// Falls back to Qt's own record of the client area when the window system gives no position.
QPoint Screens::ClientOrigin(QWidget* window) const {
    if (!window) return {};
    return orva::desktop::ClientOrigin(handleOf(window)).value_or(window->geometry().topLeft());
}

QRect QtScreens::ScreenAt(QPoint point) const {
    if (QScreen* s = QGuiApplication::screenAt(point)) return s->geometry();
    return PrimaryScreen();
}

QRect QtScreens::PrimaryScreen() const {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 640, 480);
}

QRect QtScreens::WorkAreaAt(QPoint point) const {
    QScreen* s = QGuiApplication::screenAt(point);
    if (!s) s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 640, 480);
}

QPoint QtScreens::ToDevicePixels(QPoint scaled) const {
    QScreen* s = QGuiApplication::screenAt(scaled);
    if (!s) s = QGuiApplication::primaryScreen();
    return s ? ScaledToDevice(scaled, s->geometry().topLeft(), s->devicePixelRatio()) : scaled;
}

// Each screen's device area keeps its origin and grows by its ratio: 1920x1080 at ratio 2 covers
// 3840x2160 device pixels. A point on no screen is converted by the primary one.
QPoint QtScreens::FromDevicePixels(QPoint device) const {
    QScreen* on = nullptr;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        if (QRect(g.topLeft(), g.size() * s->devicePixelRatio()).contains(device)) {
            on = s;
            break;
        }
    }
    if (!on) on = QGuiApplication::primaryScreen();
    return on ? DeviceToScaled(device, on->geometry().topLeft(), on->devicePixelRatio()) : device;
}

// With origin 100 and ratio 1.5, scaled 103 lies 3 in, times 1.5 is 4.5, rounded to 5, giving 105.
QPoint ScaledToDevice(QPoint scaled, QPoint origin, qreal ratio) {
    return origin + (QPointF(scaled - origin) * ratio).toPoint();
}

QPoint DeviceToScaled(QPoint device, QPoint origin, qreal ratio) {
    // The scaled pixel that holds the device pixel.
    const QPointF scaled = QPointF(device - origin) / ratio;
    // Floor, not rounding: with origin 100 and ratio 1.5, device 104 gives 2.67 and belongs to
    // pixel 102. It also holds for points left of or above the origin.
    return origin + QPoint(qFloor(scaled.x()), qFloor(scaled.y()));
}

const Screens& DesktopScreens() {
    // Lives until the program exits, so the pointer kept by a waiting timer stays valid.
    static const QtScreens screens;
    return screens;
}

// In an area 1000 wide starting at 0, a frame of 400 goes to 300; one of 1200 would go to -100 and
// is held at 0.
QPoint CentredFrame(QSize frame, const QRect& area) {
    const int left = area.left() + (area.width() - frame.width()) / 2;
    const int top = area.top() + (area.height() - frame.height()) / 2;
    return {std::max(left, area.left()), std::max(top, area.top())};
}

void FitIntoWorkArea(QWidget* window, const QRect& area, QMargins frame) {
    if (!window) return;
    const QSize room = area.size().shrunkBy(frame);
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("workAreaScroll"),
                                                   Qt::FindDirectChildrenOnly);
    // After a first call the page still has the designed size while the window may be smaller.
    // Measuring the page lets a second call with other margins enlarge the window again.
    const QSize whole = scroll ? scroll->widget()->size() : window->size();
    if (!scroll && whole.width() <= room.width() && whole.height() <= room.height()) return;
    if (!scroll) {
        // The controls keep their places, now inside a page of the window's designed size.
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("workAreaPage"));
        page->setFixedSize(whole);
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isWindow()) continue;
            const QRect at = child->geometry();
            // setParent hides a widget and moves it to the new parent's corner, so its place and
            // its own hidden flag are read first and put back afterwards.
            const bool hidden = child->isHidden();
            child->setParent(page);
            child->setGeometry(at);
            child->setHidden(hidden);
        }
        // Made after the loop; otherwise it would be among the children moved into the page.
        scroll = new QScrollArea(window);
        scroll->setObjectName(QStringLiteral("workAreaScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(page);
    }
    // Each dimension is limited by itself: 800x700 in a room of 900x600 becomes 800x600.
    const QSize size = whole.boundedTo(room);
    window->setFixedSize(size);
    scroll->setGeometry(QRect(QPoint(0, 0), size));
    // A child added to a window already on screen stays hidden until shown, as when the timer
    // calls this.
    scroll->show();
}

QPoint FrameTopLeft(QWidget* window, const Screens& screens) {
    const QMargins m = screens.FrameExtents(window).value_or(QMargins());
    return screens.ClientOrigin(window) - QPoint(m.left(), m.top());
}

namespace {

// Once the window manager has framed the window, it is moved where it belongs: one move, never
// more.
void correctOnceFramed(QWidget* window, const Screens& screens, std::function<QPoint(QSize)> place,
                       std::function<void(QMargins)> fit) {
    auto* timer = new QTimer(window);
    timer->setInterval(kLookEveryMs);
    QPointer<QWidget> guard(window);
    // The timer uses this after the function has returned, so the Screens object must outlive the
    // wait.
    const Screens* seam = &screens;
    auto waited = std::make_shared<int>(0);
    QObject::connect(
        timer, &QTimer::timeout, window, [=, place = std::move(place), fit = std::move(fit)] {
            *waited += kLookEveryMs;
            QWidget* w = guard.data();
            // The wait counts ticks, not clock time, and also ends when the window is hidden, so a
            // later show needs its own call.
            const bool giveUp = !w || !w->isVisible() || *waited > kFramedWithinMs;
            std::optional<QMargins> now;
            if (!giveUp && w->windowHandle() && w->windowHandle()->isExposed())
                now = seam->FrameExtents(w);
            if (!giveUp && !now) return;
            // Stopped before anything is moved, which keeps this to one correction. Deletion is
            // deferred because the timer's own signal is still running.
            timer->stop();
            timer->deleteLater();
            if (giveUp) return;
            // Runs before the size is read, as it may shrink the window and so change where the
            // frame belongs.
            if (fit) fit(*now);
            const QSize size = w->size();
            // place() speaks of the frame, setGeometry of the client area: a frame at (100, 50)
            // with 4 left and 30 on top puts the client at (104, 80).
            const QPoint wanted = place(size.grownBy(*now)) + QPoint(now->left(), now->top());
            if (seam->ClientOrigin(w) != wanted) w->setGeometry(QRect(wanted, size));
        });
    timer->start();
}

} // namespace

void PlaceFrame(QWidget* window, const Screens& screens, std::function<QPoint(QSize)> place,
                std::function<void(QMargins)> fit) {
    if (!window) return;
    const std::optional<QMargins> before = screens.FrameExtentsBeforeShow(window);
    const QMargins m = before.value_or(QMargins());
    if (fit) fit(m);
    const QSize client = window->size();
    const QPoint frame = place(client.grownBy(m));
    window->setGeometry(QRect(frame + QPoint(m.left(), m.top()), client));
    // The callbacks are moved away only here, after their last use above; fit then runs again with
    // the real extents in place of zeros.
    if (!before) correctOnceFramed(window, screens, std::move(place), std::move(fit));
}

void PlaceCentredIn(QWidget* window, const Screens& screens, const QRect& workArea) {
    // The lambdas hold the work area by value because they may run after this function has
    // returned.
    PlaceFrame(
        window, screens, [workArea](QSize frame) { return CentredFrame(frame, workArea); },
        [window, workArea](QMargins frame) { FitIntoWorkArea(window, workArea, frame); });
}

void KeepFrameAt(QWidget* window, const Screens& screens, QPoint frame) {
    // The place ignores the frame's size, and with no fit the window keeps its own.
    if (window) correctOnceFramed(window, screens, [frame](QSize) { return frame; }, {});
}

} // namespace orva::desktop

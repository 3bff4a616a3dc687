// Where the window stands and whether it stays on top: the saved placement applied at the
// first showing and written back at the close (and a moment after each move, for a session
// that ends without a close), the stay-on-top toggle, the title timer with the window's name
// for screen readers, and the About box.
#include "launcher/mainform.h"

#include "launcher/aboutbox.h"
#include "launcher/rules.h"
#include "platform/base/strtoint.h"
#include "platform/base/text1252.h"
#include "platform/desktop/registry.h"

#include <QAccessibleWidget>
#include <QMoveEvent>
#include <QToolButton>
#include <QWindow>
#include <cstdint>
#include <mutex>

namespace orvalin {

using namespace orva::base;
using namespace orva::desktop;

namespace {

// The title as the title bar shows it: "[*][*]" is a written "[*]"; a lone "[*]" marks unsaved
// changes, which this window never has, and shows as nothing.
QString shownTitle(QString title) {
    const QLatin1String mark("[*]");
    for (qsizetype at = title.indexOf(mark); at >= 0; at = title.indexOf(mark, at)) {
        if (title.mid(at + mark.size(), mark.size()) == mark) {
            title.remove(at, mark.size());
            at += mark.size();
        } else {
            title.remove(at, mark.size());
        }
    }
    return title;
}

// The main window as screen readers meet it: a frame named by its title, whatever the title
// is at the moment (Qt offers a plain widget window as a filler, and names it by its icon's
// text while it is iconified).
class LauncherWindowAccess : public QAccessibleWidget {
public:
    explicit LauncherWindowAccess(QWidget* window)
        : QAccessibleWidget(window, QAccessible::Window) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return shownTitle(widget()->windowTitle());
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* launcherWindowAccess(const QString& key, QObject* object) {
    if (key != QLatin1String(TForm1::staticMetaObject.className()) || !object ||
        !object->isWidgetType())
        return nullptr;
    return new LauncherWindowAccess(static_cast<QWidget*>(object));
}

} // namespace

void TForm1::offerAsFrame() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(launcherWindowAccess); });
}

QPoint TForm1::savedFrameTopLeft() const {
    // The 16 bits of the window coordinates hold for the stored value itself.
    const QPoint device(static_cast<std::int16_t>(placement_.SavedLeft),
                        static_cast<std::int16_t>(placement_.SavedTop));
    return services_.screens.FromDevicePixels(device);
}

QPoint TForm1::frameTopLeftToStore() {
    // Where the frame really stands, which is where the next start puts it back; while the
    // About box shows, where it stood when it was hidden.
    const QPoint frame = hiddenAt_ && !isVisible()
                             ? *hiddenAt_
                             : orva::desktop::FrameTopLeft(this, services_.screens);
    return services_.screens.ToDevicePixels(frame);
}

void TForm1::FormShow() {
    if (placement_.PlacementRead) {
        // The saved point is the frame's top-left, and the frame's real size is what must
        // stay on the screen.
        const QPoint saved = savedFrameTopLeft();
        const QRect screen = services_.screens.ScreenAt(saved);
        orva::desktop::PlaceFrame(this, services_.screens, [saved, screen](QSize frame) {
            return KeepOnScreen(saved, frame, screen);
        });
    }
    placement_.PlacementRead = false;
}

void TForm1::FormClose() {
    PlaceTimer.stop();
    StorePlacement();
    if (services_.quit) services_.quit();
}

void TForm1::StorePlacement() {
    Registry& reg = services_.registry;
    if (reg.RegOpenKey() != ERROR_SUCCESS) return;
    const QPoint frame = frameTopLeftToStore();
    // Results are not examined: a value that cannot be stored does not stop the others.
    reg.RegSetValue("ORVALIN\\TOP", IntToStr(frame.y()));
    reg.RegSetValue("ORVALIN\\LEFT", IntToStr(frame.x()));
    reg.RegSetValue("ORVALIN\\STYLE", IntToStr(formStyle_));
    reg.RegCloseKey();
    stored_ = StoredPlace{frame, formStyle_};
}

void TForm1::PlaceTimerTimer() {
    if (stored_ && stored_->style == formStyle_ && stored_->frame == frameTopLeftToStore()) return;
    StorePlacement();
}

void TForm1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A logout may take the X server away before the launcher is closed: the place is on disk
    // a moment after the window comes to rest, written once for a whole drag.
    if (isVisible()) PlaceTimer.start();
}

void TForm1::OverClick() {
    setFormStyle(Over->isChecked() ? fsStayOnTop : fsNormal);
}

void TForm1::setFormStyle(int style) {
    // Only the two styles the launcher writes mean anything; any other stored value is normal.
    formStyle_ = style == fsStayOnTop ? fsStayOnTop : fsNormal;
    const bool onTop = formStyle_ == fsStayOnTop;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    if (windowHandle() && isVisible()) {
        // Changed in place: going through setWindowFlags would hide the window.
        overrideWindowFlags(flags);
        windowHandle()->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void TForm1::Timer1Timer() {
    Timer1.stop();
    titleShown_ = true;
    // "[*]" would be taken for the mark of unsaved changes; doubled, it shows as written.
    QString title = QString::fromStdString(AnsiToUtf8(menuTitle_.text()));
    setWindowTitle(title.replace(QLatin1String("[*]"), QLatin1String("[*][*]")));
    // Screen readers hear the new name.
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
}

void TForm1::AboutButtonClick() {
    if (!Form2 && makeAboutBox_) Form2 = makeAboutBox_();
    if (!Form2) return;
    hiddenAt_ = orva::desktop::FrameTopLeft(this, services_.screens);
    hide();
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}

} // namespace orvalin

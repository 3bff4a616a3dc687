// Where the window stands and whether it stays on top: the saved placement applied at the
// first showing and written back at the close, the stay-on-top toggle, the title timer and
// the About box.
#include "launcher/mainform.h"

#include "launcher/aboutbox.h"
#include "launcher/rules.h"
#include "platform/qt/registry.h"
#include "platform/strtoint.h"
#include "platform/text1252.h"

#include <QToolButton>
#include <QWindow>

namespace orvalin {

using namespace orva::platform;

void TForm1::FormShow() {
    if (placement_.PlacementRead) {
        // The saved point is the frame's top-left, and the frame's real size is what must
        // stay on the screen.
        const QPoint saved(placement_.SavedLeft, placement_.SavedTop);
        const QRect screen = services_.screens.ScreenAt(saved);
        orva::platform::PlaceFrame(this, services_.screens, [saved, screen](QSize frame) {
            return KeepOnScreen(saved, frame, screen);
        });
    }
    placement_.PlacementRead = false;
}

void TForm1::FormClose() {
    Registry& reg = services_.registry;
    if (reg.RegOpenKey() == ERROR_SUCCESS) {
        // Where the frame really stands, which is where the next start puts it back.
        const QPoint frame = orva::platform::FrameTopLeft(this, services_.screens);
        // Results are not examined: a value that cannot be stored does not stop the others.
        reg.RegSetValue("ORVALIN\\TOP", IntToStr(frame.y()));
        reg.RegSetValue("ORVALIN\\LEFT", IntToStr(frame.x()));
        reg.RegSetValue("ORVALIN\\STYLE", IntToStr(formStyle_));
        reg.RegCloseKey();
    }
    if (services_.quit) services_.quit();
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
    // "[*]" would be taken for the mark of unsaved changes; doubled, it shows as written.
    QString title = QString::fromStdString(AnsiToUtf8(menuTitle_.text()));
    setWindowTitle(title.replace(QLatin1String("[*]"), QLatin1String("[*][*]")));
}

void TForm1::AboutButtonClick() {
    if (!Form2 && makeAboutBox_) Form2 = makeAboutBox_();
    if (!Form2) return;
    hiddenAt_ = orva::platform::FrameTopLeft(this, services_.screens);
    hide();
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}

} // namespace orvalin

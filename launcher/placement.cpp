// Where the window stands and whether it stays on top: the saved placement applied at the
// first showing and written back at the close, the stay-on-top toggle, the title timer and
// the About box.
#include "mainform.h"

#include "aboutbox.h"
#include "registry.h"
#include "rules.h"
#include "strtoint.h"
#include "text1252.h"

#include <QToolButton>
#include <QWindow>

namespace orvalin {

using namespace orva;

void TForm1::FormShow() {
    if (placement_.PlacementRead) {
        // The frame as the window system reports it (the client area where there is none yet).
        QSize size = frameGeometry().size();
        QPoint saved(placement_.SavedLeft, placement_.SavedTop);
        QRect screen = services_.screens.ScreenAt(saved);
        move(KeepOnScreen(saved, size, screen));
    }
    placement_.PlacementRead = false;
}

void TForm1::FormClose() {
    Registry& reg = services_.registry;
    if (reg.RegOpenKey() == ERROR_SUCCESS) {
        // Results are not examined: a value that cannot be stored does not stop the others.
        reg.RegSetValue("ORVALIN\\TOP", IntToStr(y()));
        reg.RegSetValue("ORVALIN\\LEFT", IntToStr(x()));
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
    if (!Form2) return;
    hide();
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}

} // namespace orvalin

#include "seams.h"

#include "winexec.h"
#include "x11minimize.h"

#include <QGuiApplication>
#include <QScreen>

namespace orvalin {

QRect QtScreens::ScreenAt(QPoint point) const {
    if (QScreen* s = QGuiApplication::screenAt(point)) return s->geometry();
    return PrimaryScreen();
}

QRect QtScreens::PrimaryScreen() const {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 640, 480);
}

int DesktopProgramStarter::WinExec(const std::string& commandLine, int show) {
    pid_t pid = 0;
    int result = orva::WinExec(commandLine, show, &pid, launcherOnly_);
    if (show == orva::SW_MINIMIZE && pid > 0) orva::MinimizeFirstWindowOf(pid);
    return result;
}

} // namespace orvalin

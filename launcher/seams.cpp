/*
 * Starts a program through the platform's WinExec and hands its result back unchanged.
 */
#include "launcher/seams.h"

#include "platform/qt/x11minimize.h"
#include "platform/winexec.h"

#include <QGuiApplication>
#include <QScreen>

namespace orvalin {

int DesktopProgramStarter::WinExec(const std::string& commandLine, int show) {
    // Stays 0 unless WinExec fills it in; then nothing is minimized.
    pid_t pid = 0;
    int result = orva::platform::WinExec(commandLine, show, &pid, launcherOnly_);
    if (show == orva::platform::SW_MINIMIZE && pid > 0) orva::platform::MinimizeFirstWindowOf(pid);
    return result;
}

} // namespace orvalin

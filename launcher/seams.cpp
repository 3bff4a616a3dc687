/*
 * Starts programs in two steps: Start hands the command line, the gate and the variables to
 * orva::programs::WinExec and may run off the window's thread, and Started then follows up a
 * minimized start on the window's thread. WinExec here runs both in a row.
 */
#include "launcher/seams.h"

#include "platform/desktop/x11display.h"
#include "platform/programs/winexec.h"
#include "platform/programs/x11/minimize.h"

namespace orvalin {

DesktopProgramStarter::DesktopProgramStarter(orva::files::FileSystem& fs,
                                             std::vector<orva::programs::OwnVariable> launcherOnly,
                                             std::string display)
    : fs_(fs), variables_(std::move(launcherOnly)),
      // Asked of Qt here, on the window's thread: the starts run off it.
      display_(display.empty() ? orva::desktop::QtXDisplayName() : std::move(display)) {
    // Still empty when Qt named no display either; then no DISPLAY entry is added.
    if (!display_.empty()) variables_.push_back({"DISPLAY", display_});
}

int DesktopProgramStarter::Start(orva::files::FileSystem& fs, const std::string& commandLine,
                                 int show, const orva::programs::StartGate& gate, pid_t* pid) {
    return orva::programs::WinExec(fs, commandLine, show, pid, variables_, gate);
}

void DesktopProgramStarter::Started(pid_t pid, int show) {
    if (show == orva::programs::SW_MINIMIZE && pid > 0)
        orva::programs::MinimizeFirstWindowOf(fs_, pid, display_);
}

int DesktopProgramStarter::WinExec(const std::string& commandLine, int show) {
    // Stays 0 unless Start sets it, and Started does nothing for a pid of 0.
    pid_t pid = 0;
    const int result = Start(fs_, commandLine, show, {}, &pid);
    Started(pid, show);
    return result;
}

} // namespace orvalin

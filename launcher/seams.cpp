#include "launcher/seams.h"

#include "platform/desktop/x11display.h"
#include "platform/programs/winexec.h"
#include "platform/programs/x11/minimize.h"

namespace orvalin {

int DesktopProgramStarter::WinExec(const std::string& commandLine, int show) {
    const std::string display = display_.empty() ? orva::desktop::QtXDisplayName() : display_;
    std::vector<orva::programs::OwnVariable> variables = launcherOnly_;
    if (!display.empty()) variables.push_back({"DISPLAY", display});
    pid_t pid = 0;
    int result = orva::programs::WinExec(fs_, commandLine, show, &pid, variables);
    if (show == orva::programs::SW_MINIMIZE && pid > 0)
        orva::programs::MinimizeFirstWindowOf(fs_, pid, display);
    return result;
}

} // namespace orvalin

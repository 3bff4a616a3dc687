#include "launcher/seams.h"

#include "platform/qt/x11display.h"
#include "platform/qt/x11minimize.h"
#include "platform/winexec.h"

namespace orvalin {

int DesktopProgramStarter::WinExec(const std::string& commandLine, int show) {
    const std::string display = display_.empty() ? orva::platform::QtXDisplayName() : display_;
    std::vector<orva::platform::OwnVariable> variables = launcherOnly_;
    if (!display.empty()) variables.push_back({"DISPLAY", display});
    pid_t pid = 0;
    int result = orva::platform::WinExec(commandLine, show, &pid, variables);
    if (show == orva::platform::SW_MINIMIZE && pid > 0)
        orva::platform::MinimizeFirstWindowOf(pid, display);
    return result;
}

} // namespace orvalin

// What the launcher's forms reach outside themselves, each through one small interface that
// tests replace: the screens, the program start and the end of the program. (The error box is
// the Dialogs seam, the saved placement the Registry of registry.h.)
#pragma once

#include "platform/desktop/screens.h"
#include "platform/programs/winexec.h"

#include <QPoint>
#include <QRect>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvalin {

// The screens, their work areas and the window manager's frames (platform/desktop/screens.h).
using Screens = orva::desktop::Screens;
using QtScreens = orva::desktop::QtScreens;

class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // Starts the command line (UTF-8) with show command 5 or 6 in the gate's directory, held
    // back by the gate (orva::programs::StartGate), finding the program through fs; the result
    // is the original's, above 31 when the program started (its process id in *pid), or
    // kStartCancelled. Runs off the window's thread: it touches nothing of Qt.
    virtual int Start(orva::files::FileSystem& fs, const std::string& commandLine, int show,
                      const orva::programs::StartGate& gate, pid_t* pid) = 0;
    // On the window's thread, once Start has started the program pid.
    virtual void Started(pid_t /*pid*/, int /*show*/) {}
};

// orva::programs::WinExec, and for show command 6 the iconifying of the program's first window on
// X11. The programs get the launcher's environment without what it set for itself alone, and on
// X11 the launcher's display as their DISPLAY (which may be another than its own DISPLAY, given
// -display), so they open beside it and are watched there.
class DesktopProgramStarter : public ProgramStarter {
public:
    // The program's process is watched through fs (which must outlive the starter). display:
    // the X display the programs start on; empty: the one the launcher runs on, when it runs on
    // X11 (else the programs choose for themselves). Made on the window's thread.
    explicit DesktopProgramStarter(orva::files::FileSystem& fs,
                                   std::vector<orva::programs::OwnVariable> launcherOnly = {},
                                   std::string display = {});
    int Start(orva::files::FileSystem& fs, const std::string& commandLine, int show,
              const orva::programs::StartGate& gate, pid_t* pid) override;
    void Started(pid_t pid, int show) override;
    // Start and Started in one, on the window's thread, in this process's current directory.
    int WinExec(const std::string& commandLine, int show);

private:
    orva::files::FileSystem& fs_;
    std::vector<orva::programs::OwnVariable> variables_;
    std::string display_;
};

} // namespace orvalin

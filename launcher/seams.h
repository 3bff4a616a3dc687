// What the launcher's forms reach outside themselves, each through one small interface that
// tests replace: the screens, the program start and the end of the program. (The error box is
// the Dialogs seam, the saved placement the Registry of registry.h.)
#pragma once

#include "winexec.h"

#include <QPoint>
#include <QRect>
#include <string>
#include <vector>

namespace orvalin {

class Screens {
public:
    virtual ~Screens() = default;
    // The geometry of the screen that holds the point, else of the primary screen.
    virtual QRect ScreenAt(QPoint point) const = 0;
    virtual QRect PrimaryScreen() const = 0;
};

class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // Starts the command line (UTF-8) in the current directory with show command 5 or 6;
    // the result is the original's, above 31 when the program started.
    virtual int WinExec(const std::string& commandLine, int show) = 0;
};

class QtScreens : public Screens {
public:
    QRect ScreenAt(QPoint point) const override;
    QRect PrimaryScreen() const override;
};

// orva::WinExec, and for show command 6 the iconifying of the program's first window on X11.
// The programs get the launcher's environment without what it set for itself alone.
class DesktopProgramStarter : public ProgramStarter {
public:
    explicit DesktopProgramStarter(std::vector<orva::OwnVariable> launcherOnly = {})
        : launcherOnly_(std::move(launcherOnly)) {}
    int WinExec(const std::string& commandLine, int show) override;

private:
    std::vector<orva::OwnVariable> launcherOnly_;
};

} // namespace orvalin

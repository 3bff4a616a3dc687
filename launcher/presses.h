// The presses of the picture buttons, started one at a time in the order of the clicks on a
// thread of their own: making the working directory current, the program search and the start
// may each wait on a share that does not answer, and the window goes on meanwhile. A press that
// has not started its program kPressAnswerMs after its click is cancelled with a box naming what
// does not answer (the directory or the program); it never starts later, whenever the share
// answers. Presses after it wait their turn, each with its own time.
//
// The launcher's current directory is kept here rather than in the process: the directory that
// the last press that went through made current ("" for the one the launcher started in), where
// the search looks first and the program starts. Only a press that went through changes it, in
// the order of the presses, so a cancelled press whose look-up answers late changes nothing.
#pragma once

#include "launcher/seams.h"

#include <QObject>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace orva::desktop {
class Dialogs;
} // namespace orva::desktop

namespace orvalin {

// How long a press may take to start its program, from its click.
inline constexpr int kPressAnswerMs = 2000;

class PressQueue : public QObject {
public:
    // The window shows the hourglass while a press is pending and owns the boxes; fs, starter
    // and dialogs must outlive the queue (the worker leaves them alone once it is gone).
    PressQueue(QWidget& window, orva::files::FileSystem& fs, ProgramStarter& starter,
               orva::desktop::Dialogs& dialogs);
    ~PressQueue() override;
    PressQueue(const PressQueue&) = delete;
    PressQueue& operator=(const PressQueue&) = delete;

    struct Request {
        std::string commandLine; // UTF-8, as handed to the start
        int show = 0;
        std::string workingDir; // UTF-8 as stored; "" for none
    };
    // Queues the press; returns at once.
    void Press(Request request);
    // Whether a press has neither started its program nor ended otherwise.
    bool Pending() const { return !pending_.empty(); }
    // The launcher's current directory: "" while no press has made one current.
    std::string CurrentDir() const;

    struct Shared;
    struct Pressed;

private:
    void deadlinePassed(const std::shared_ptr<Pressed>& press);
    void finished(const std::shared_ptr<Pressed>& press);

    QWidget& window_;
    orva::desktop::Dialogs& dialogs_;
    ProgramStarter& starter_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::shared_ptr<Pressed>> pending_;
};

} // namespace orvalin

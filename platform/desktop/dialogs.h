// The one seam through which a form talks to the user outside its own window: the error
// box, the questions, the open-file dialogs and the beep. Programs pass QtDialogs, whose boxes
// and dialogs stand above every other window while they are shown; tests pass a recording
// fake, so no test ever blocks on a modal dialog.
//
// Also the application title: the caption of the error box and of the task. It is kept here
// rather than in Qt's application display name, which Qt would append to every caption.
#pragma once

#include <QString>
#include <exception>

class QWidget;

namespace orva::desktop {

// What an open-file dialog is asked for beyond its title, directory and filter.
struct OpenFileRequest {
    QString title;
    QString dir;
    QString filter;
    QString defaultSuffix; // added to a name typed without an extension
    QString selectedFile;  // offered again: the name chosen the last time
    bool mustExist = true; // false: a typed name of a file that does not exist is accepted
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Stop icon, one OK button; text already ends in its full stop.
    virtual void errorBox(QWidget* parent, const QString& caption, const QString& text) = 0;
    // OK and Cancel, no icon; true for OK.
    virtual bool confirm(QWidget* parent, const QString& caption, const QString& text,
                         bool okIsDefault) = 0;
    // An existing file chosen by the user, or "" when the dialog was cancelled.
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& dir,
                                 const QString& filter) = 0;
    // The full form; by default the plain one above answers it.
    virtual QString openFile(QWidget* parent, const OpenFileRequest& request) {
        return openFileName(parent, request.title, request.dir, request.filter);
    }
    virtual void beep() = 0;
};

class QtDialogs : public Dialogs {
public:
    void errorBox(QWidget* parent, const QString& caption, const QString& text) override;
    bool confirm(QWidget* parent, const QString& caption, const QString& text,
                 bool okIsDefault) override;
    QString openFileName(QWidget* parent, const QString& title, const QString& dir,
                         const QString& filter) override;
    QString openFile(QWidget* parent, const OpenFileRequest& request) override;
    void beep() override;
};

// A box or dialog made to stand above other windows while it is shown: above the launcher,
// which stays on top of them (on X11, the window manager's "above" state). Without it, a box
// that the launcher covers would wait for an answer nobody can see. Call before it is shown.
void StandAboveOthers(QWidget* window);

void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// The error box for a failure: the message and a full stop, captioned with the application title.
void ShowError(Dialogs& dialogs, QWidget* parent, const std::exception& e);

// The top-level handler: every event handler runs through it, so no exception crosses a Qt
// frame and each failure is shown once in the error box.
template <class F> void Guarded(Dialogs& dialogs, QWidget* parent, F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowError(dialogs, parent, e);
    }
}

} // namespace orva::desktop

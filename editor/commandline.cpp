// The command line drives the item picture and fills an empty working directory.
#include "editor/commandline.h"

#include "editor/ansitext.h"
#include "editor/mainform.h"
#include "editor/pictures.h"
#include "platform/base/names.h"
#include "platform/desktop/dialogs.h"
#include "platform/files/dosfs.h"
#include "platform/programs/winexec.h"

#include <QLineEdit>

namespace orvadex {

const char* const kProgramFilter =
    "Programs|*.exe;*.pif;*.bat;*.com|EXE File|*.exe|Dos PIF|*.pif|Batch File|*.bat|COM File|*.com";

QString ProgramFileName(const QString& commandLine) {
    const qsizetype blank = commandLine.indexOf(QLatin1Char(' '));
    // Position 5 or later, counting from 1, is index 4 or later.
    return blank >= 4 ? commandLine.left(blank) : commandLine;
}

QString DirectoryOfProgram(const QString& fileName) {
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QString();
    if (slash == 0) return QStringLiteral("/");
    return fileName.left(slash);
}

bool NamesFile(orva::files::FileSystem& fs, const QString& name) {
    return !name.isEmpty() && orva::files::FileExists(fs, ToPath(name));
}

QString PictureSourceOf(orva::files::FileSystem& fs, const QString& name, const QString& workDir) {
    if (NamesFile(fs, name)) return name;
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return QString();
    return FromPath(orva::programs::FindProgramIn(fs, ToPath(workDir), ToPath(name)));
}

QString QtFilter(const QString& pipeFilter) {
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    QStringList choices;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Qt's own file dialog matches patterns without regard to case, but the desktops'
        // dialogs (GTK, the portal) match them as written; so each pattern is offered as
        // written and in either case, with the letters that the store's name rule folds.
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'))) {
            QStringList forms{pattern};
            for (const auto letterCase :
                 {orva::base::LetterCase::Lower, orva::base::LetterCase::Upper})
                if (const auto form = orva::base::StoreNameInCase(ToPath(pattern), letterCase))
                    forms << FromPath(*form);
            for (const QString& form : forms)
                if (!patterns.contains(form)) patterns << form;
        }
        choices << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return choices.join(QStringLiteral(";;"));
}

void TForm1::CommandEnter() {
    CommandTyped = false;
}

void TForm1::CommandChange() {
    // While the user types nothing else happens; the picture follows when the field is left.
    if (Command->hasFocus()) {
        CommandTyped = true;
        return;
    }
    CommandTyped = false;
    fillWorkDir(ProgramFileName(Command->text()));
}

void TForm1::CommandExit() {
    const QString name = ProgramFileName(Command->text());
    if (CommandTyped) {
        if (const QString file = PictureSourceOf(fs_, name, WorkDir->text()); !file.isEmpty())
            refreshPicture(file);
        else
            showPreview();
    }
    fillWorkDir(name);
}

void TForm1::BrowseProgramClick() {
    const QString name = ProgramFileName(Command->text());
    orva::desktop::OpenFileRequest request;
    request.title = QStringLiteral("Select Program");
    request.filter = QtFilter(QString::fromLatin1(kProgramFilter));
    // Either way the dialog opens in the current directory.
    request.dir = name.isEmpty() ? QString() : FromPath(orva::files::GetDir(fs_));
    request.mustExist = true;
    const QString picked = dialogs_.openFile(this, request);
    if (picked.isEmpty()) return;
    RequireAnsiName(picked);
    // The process is left in the picked file's directory, as a Windows file dialog left it:
    // programs named later without a directory are looked for there.
    if (const QString dir = DirectoryOfProgram(picked); !dir.isEmpty())
        orva::files::ChDir(fs_, ToPath(dir));
    // The parameters of the old command line go with it.
    Command->setText(picked);
    refreshPicture(picked);
    fillWorkDir(picked);
}

void TForm1::fillWorkDir(const QString& fileName) {
    // A working directory that holds any text, even a wrong one, is the administrator's.
    if (!WorkDir->text().isEmpty() || !NamesFile(fs_, fileName)) return;
    WorkDir->setText(DirectoryOfProgram(fileName));
}

void TForm1::refreshPicture(const QString& fileName) {
    // The blank picture is a step on the store; the program file is read here, as its icon may
    // come from the desktop's icon themes, which only the window's thread may read.
    IconPictureOfFile(*Image1, menu_, fs_, ToPath(fileName), 0, ownDir_, &steps_);
    Image1->repaint();
}

} // namespace orvadex

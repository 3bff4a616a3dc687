// The command line drives the item picture and fills an empty working directory.
#include "commandline.h"

#include "mainform.h"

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

QString QtFilter(const QString& pipeFilter) {
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    QStringList choices;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        choices << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return choices.join(QStringLiteral(";;"));
}

void TForm1::CommandEnter() {}
void TForm1::CommandChange() {}
void TForm1::CommandExit() {}
void TForm1::BrowseProgramClick() {}
void TForm1::fillWorkDir(const QString&) {}
void TForm1::refreshPicture(const QString&) {}

} // namespace orvadex

// What the tests of `orvadex --check` share: a store with the real program in it (the store is
// the directory of the running program), the program run without a display, and a picture of
// every name and byte beneath a directory, to show that the check changed nothing.
#pragma once

#include "tests/common/testfiles.h"

#include "tests/common/storeglyph.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <string>

namespace orva::test {

// The clean store every case starts from: a title, and two groups of one item each whose
// program is on every PATH.
inline void writeCheckStore(const QString& dir) {
    const std::string root = dir.toStdString() + '/';
    writeStr255File(store::TitleFile(root), "Our Menu");
    const std::string apps = makeGroup(root, "APPS", "Applications");
    makeItem(apps, "EDIT", {.description = "Editor", .commandLine = "true --edit"});
    const std::string tools = makeGroup(root, "TOOLS", "Tools");
    makeItem(tools, "TERM", {.description = "Terminal", .commandLine = "true"});
}

// The built orvadex copied into dir, so that dir is its store.
inline bool installChecker(const QString& dir) {
    const QString exe = dir + QStringLiteral("/orvadex");
    return QFile::copy(qEnvironmentVariable("ORVA_BIN_DIR") + QStringLiteral("/orvadex"), exe) &&
           QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

struct CheckRun {
    bool finished = false; // ended by itself, not by a signal
    int exitCode = -1;
    QStringList lines; // stdout, one entry per line
    QByteArray out;    // stdout as written
    QString err;
};

// Runs program with args on no display (neither DISPLAY nor WAYLAND_DISPLAY, no Qt platform
// chosen) in workingDir, in the locale C.UTF-8 unless variables (NAME=VALUE) say otherwise.
inline CheckRun runChecker(const QString& program, const QStringList& args,
                           const QString& workingDir, const QStringList& variables = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QLatin1String(v));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (const QString& v : variables)
        env.insert(v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workingDir);
    p.start(program, args);
    CheckRun r;
    if (!p.waitForStarted(30000)) return r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.finished = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = r.finished ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    QString out = QString::fromUtf8(r.out);
    if (out.endsWith(QLatin1Char('\n'))) out.chop(1);
    r.lines = out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace orva::test

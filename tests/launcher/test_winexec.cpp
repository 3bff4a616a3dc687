// The program start: the command line split into words, the program found in the current
// directory before PATH, started detached without a shell, leaving no child behind.
#include "winexec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

using namespace orva;

namespace {

void writeScript(const QString& path, const QByteArray& body) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QByteArray waitForFile(const QString& path) {
    QByteArray content;
    for (int i = 0; i < 500 && content.isEmpty(); ++i) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) content = f.readAll();
        if (content.isEmpty()) QTest::qSleep(10);
    }
    return content;
}

long field(pid_t pid, int index) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    QByteArray line = f.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return index - 3 < rest.size() ? rest[index - 3].toLong() : -1;
}

} // namespace

class TestWinExec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        char buf[4096] = {};
        startDir_ = ::getcwd(buf, sizeof buf) ? buf : "/";
        path_ = qgetenv("PATH");
    }
    void cleanup() {
        QVERIFY(::chdir(startDir_.c_str()) == 0);
        qputenv("PATH", path_);
    }
    void splitCommandLine_data();
    void splitCommandLine();
    void startsWithItsWordsInTheCurrentDirectory();
    void programSearch_data();
    void programSearch();
    void nameInAnotherCase_data();
    void nameInAnotherCase();
    void nothingToStart_data();
    void nothingToStart();
    void detachedAndNoZombie();

private:
    std::string startDir_;
    QByteArray path_;
};

void TestWinExec::splitCommandLine_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("blanks separate")
        << "edit  a.txt b.txt" << QStringList{"edit", "a.txt", "b.txt"};
    QTest::newRow("quotes group") << "\"my editor\" \"a b.txt\""
                                  << QStringList{"my editor", "a b.txt"};
    QTest::newRow("quotes inside a word") << "pro\"g x\"y z" << QStringList{"prog xy", "z"};
    QTest::newRow("empty quotes are a word") << "prog \"\" x" << QStringList{"prog", "", "x"};
    QTest::newRow("tabs and outer blanks") << "  a\tb  " << QStringList{"a", "b"};
    QTest::newRow("unclosed quote runs to the end") << "a \"b c" << QStringList{"a", "b c"};
    QTest::newRow("no shell meaning")
        << "echo $HOME; rm *" << QStringList{"echo", "$HOME;", "rm", "*"};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestWinExec::splitCommandLine() {
    QFETCH(QString, line);
    QFETCH(QStringList, words);
    QStringList got;
    for (const auto& w : SplitCommandLine(line.toStdString()))
        got << QString::fromStdString(w);
    QCOMPARE(got, words);
}

void TestWinExec::startsWithItsWordsInTheCurrentDirectory() {
    QTemporaryDir dir;
    writeScript(dir.filePath("mark"), "printf '%s|' \"$@\" > marker; pwd >> marker");
    QVERIFY(::chdir(dir.path().toUtf8().constData()) == 0);
    pid_t pid = 0;
    QVERIFY(WinExec("mark \"two words\" x", SW_SHOW, &pid) > 31);
    QVERIFY(pid > 0);
    QCOMPARE(waitForFile(dir.filePath("marker")),
             "two words|x|" + QDir(dir.path()).canonicalPath().toUtf8() + "\n");
}

void TestWinExec::programSearch_data() {
    QTest::addColumn<bool>("inCurrent");
    QTest::addColumn<bool>("currentExecutable");
    QTest::addColumn<bool>("onPath");
    QTest::addColumn<QByteArray>("ran"); // "" = nothing started
    QTest::newRow("current directory before PATH") << true << true << true << QByteArray("cwd");
    QTest::newRow("only on PATH") << false << false << true << QByteArray("path");
    QTest::newRow("not executable here, so PATH") << true << false << true << QByteArray("path");
    QTest::newRow("only in the current directory") << true << true << false << QByteArray("cwd");
}

void TestWinExec::programSearch() {
    QFETCH(bool, inCurrent);
    QFETCH(bool, currentExecutable);
    QFETCH(bool, onPath);
    QFETCH(QByteArray, ran);
    QTemporaryDir cwd, bin;
    const QString marker = cwd.filePath("marker");
    if (inCurrent) {
        writeScript(cwd.filePath("tool"), "echo cwd > '" + marker.toUtf8() + "'");
        if (!currentExecutable)
            QFile::setPermissions(cwd.filePath("tool"), QFile::ReadOwner | QFile::WriteOwner);
    }
    if (onPath) writeScript(bin.filePath("tool"), "echo path > '" + marker.toUtf8() + "'");
    qputenv("PATH", bin.path().toUtf8() + ":" + path_);
    QVERIFY(::chdir(cwd.path().toUtf8().constData()) == 0);
    QVERIFY(WinExec("tool", SW_SHOW) > 31);
    QCOMPARE(waitForFile(marker), ran + "\n");
}

void TestWinExec::nameInAnotherCase_data() {
    QTest::addColumn<QString>("line"); // %1 = the current directory
    QTest::newRow("in the current directory") << "TOOL";
    QTest::newRow("with a path") << "%1/SUB/Tool";
    QTest::newRow("relative path") << "sub/TOOL";
}

void TestWinExec::nameInAnotherCase() {
    // Names are matched without regard to case: a program stored as "tool" in "sub" starts
    // for a command line that spells it otherwise.
    QFETCH(QString, line);
    QTemporaryDir cwd;
    QVERIFY(QDir(cwd.path()).mkdir("sub"));
    const QString marker = cwd.filePath("marker");
    writeScript(cwd.filePath("sub/tool"), "echo ran > '" + marker.toUtf8() + "'");
    if (!line.contains('/')) QVERIFY(QFile::rename(cwd.filePath("sub/tool"), cwd.filePath("tool")));
    QVERIFY(::chdir(cwd.path().toUtf8().constData()) == 0);
    QVERIFY(WinExec(line.arg(cwd.path()).toStdString(), SW_SHOW) > 31);
    QCOMPARE(waitForFile(marker), QByteArray("ran\n"));
}

void TestWinExec::nothingToStart_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("empty command line") << "";
    QTest::newRow("only blanks") << "   ";
    QTest::newRow("no such program") << "no-such-program-orvalin --x";
    QTest::newRow("a directory") << "/tmp";
}

void TestWinExec::nothingToStart() {
    QFETCH(QString, line);
    pid_t pid = 1;
    QCOMPARE(WinExec(line.toStdString(), SW_SHOW, &pid), 2);
    QCOMPARE(pid, 0);
}

void TestWinExec::detachedAndNoZombie() {
    pid_t pid = 0;
    QVERIFY(WinExec("sleep 3", SW_MINIMIZE, &pid) > 31);
    // Nothing is left for the launcher to reap: the intermediate process is gone and the
    // program is not its child.
    errno = 0;
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), pid_t(-1));
    QCOMPARE(errno, ECHILD);
    QVERIFY(field(pid, 4) != ::getpid()); // parent
    QCOMPARE(field(pid, 6), long(pid));   // a session of its own
    ::kill(pid, SIGTERM);
}

QTEST_GUILESS_MAIN(TestWinExec)
#include "test_winexec.moc"

// The last check of a test run: every process that this build's tests started has ended.
// Every test runs with ORVA_BIN_DIR set to this build's programs (tests/CMakeLists.txt) and
// whatever it starts inherits that, so a process that carries this build's value is one of
// its tests or of what they started: a program, an X server, a window manager, a program that
// the launcher ran. `snapshot` runs before all other tests and notes those that are running
// already (another run of the same build); `noneLeft` runs after all of them and fails naming
// any other, then ends those by their process ids, so that they do not pile up. The user's own
// programs carry no such value and are never looked at twice.
#include "tests/common/testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {

// A process, named so that a later one with the same id is another: its id and start time.
struct Process {
    pid_t pid = 0;
    QByteArray started;
    pid_t parent = 0;
    QString key() const { return QString::number(pid) + u' ' + QString::fromLatin1(started); }
};

// The process's parent and start time. False for a process that has gone.
bool Stat(pid_t pid, Process& out) {
    const QList<QByteArray> fields = orva::test::procStatFields(pid);
    if (fields.size() < 20 || fields.at(0) == "Z") return false;
    out.pid = pid;
    out.parent = static_cast<pid_t>(fields.at(1).toLongLong());
    out.started = fields.at(19);
    return true;
}

// This process and its ancestors, which the check leaves out.
QSet<pid_t> Ours() {
    QSet<pid_t> ours;
    for (pid_t pid = ::getpid(); pid > 1 && !ours.contains(pid);) {
        ours.insert(pid);
        Process p;
        if (!Stat(pid, p)) break;
        pid = p.parent;
    }
    return ours;
}

// The processes that carry this build's ORVA_BIN_DIR, but for this one and its ancestors.
QList<Process> Marked() {
    const QByteArray mark = "ORVA_BIN_DIR=" + qgetenv("ORVA_BIN_DIR");
    const QSet<pid_t> ours = Ours();
    QList<Process> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const auto pid = static_cast<pid_t>(entry.toInt(&number));
        if (!number || ours.contains(pid)) continue;
        const QList<QByteArray> environment =
            orva::test::readFile(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0');
        if (!environment.contains(mark)) continue;
        Process p;
        if (Stat(pid, p)) found << p;
    }
    return found;
}

QString Describe(const Process& p) {
    QByteArray command = orva::test::readFile(QStringLiteral("/proc/%1/cmdline").arg(p.pid));
    command.replace('\0', ' ');
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(p.pid)).symLinkTarget();
    return QStringLiteral("%1 (parent %2) %3: %4")
        .arg(p.pid)
        .arg(p.parent)
        .arg(exe, QString::fromLocal8Bit(command.trimmed()));
}

QString SnapshotFile() {
    return qEnvironmentVariable("ORVA_LEFTOVERS_SNAPSHOT");
}

} // namespace

class TestLeftovers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("ORVA_BIN_DIR"), "ORVA_BIN_DIR is not set");
        QVERIFY2(!SnapshotFile().isEmpty(), "ORVA_LEFTOVERS_SNAPSHOT is not set");
        if (!QFileInfo(QStringLiteral("/proc/self/environ")).isReadable())
            QSKIP("no /proc: the processes are not looked at");
    }

    void snapshot() {
        QStringList keys;
        for (const Process& p : Marked())
            keys << p.key();
        QFile file(SnapshotFile());
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate),
                 qPrintable(file.errorString()));
        file.write(keys.join(u'\n').toLatin1());
    }

    void noneLeft() {
        const QStringList before = QString::fromLatin1(orva::test::readFile(SnapshotFile()))
                                       .split(u'\n', Qt::SkipEmptyParts);
        const auto left = [&before] {
            QList<Process> left;
            for (const Process& p : Marked())
                if (!before.contains(p.key())) left << p;
            return left;
        };
        // What a test ended may still be on its way out (a file layer unmounting after its
        // parent died, an X server after its last client).
        QElapsedTimer waited;
        waited.start();
        QList<Process> found = left();
        while (!found.isEmpty() && waited.elapsed() < 10000) {
            QTest::qWait(100);
            found = left();
        }
        QStringList names;
        for (const Process& p : found)
            names << Describe(p);
        // Ended here, by their ids (each checked to be the same process still).
        for (const int signal : {SIGTERM, SIGKILL}) {
            for (const Process& p : found) {
                Process now;
                if (Stat(p.pid, now) && now.started == p.started) ::kill(p.pid, signal);
            }
            QElapsedTimer t;
            t.start();
            while (!left().isEmpty() && t.elapsed() < 5000)
                QTest::qWait(100);
            found = left();
        }
        QVERIFY2(names.isEmpty(), qPrintable("left running by this build's tests (now ended):\n" +
                                             names.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestLeftovers)
#include "test_leftovers.moc"

// A second start of the built orvalin by the same user on the same display for the same store,
// on a private Xvfb under openbox: it brings the running window to the front and ends with
// status 0, opening no window; where the first does not answer (stopped by SIGSTOP, or killed)
// it runs; on another display it keeps its own window; two starts at the same moment end with
// one window.
#include "tests/common/storeglyph.h"
#include "tests/common/xsession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <list>
#include <memory>

using namespace orva::test;

namespace {

const QString kLauncher = QStringLiteral("^Orvalin v1\\.00$");

// A menu store of one group of one item (the launcher's window is then 193 wide, with the
// About button and Over at its right) with the launcher beside it, a settings directory and a
// runtime directory of its own (where the channel lives), and the launchers started on it,
// each ended at the end.
struct Store {
    QTemporaryDir dir, config, runtime;
    std::list<QProcess> launchers;

    Store() {
        makeItem(makeGroup(dir.path().toStdString() + "/", "TOOLS", "Tools"), "TRUE",
                 {.description = "Nothing", .commandLine = "true"});
        const QString exe = dir.filePath("orvalin");
        QFile::copy(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin", exe);
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~Store() {
        for (QProcess& p : launchers) {
            if (p.state() == QProcess::NotRunning) continue;
            ::kill(pid_t(p.processId()), SIGCONT); // a stopped one hears no other signal
            p.terminate();
            if (!p.waitForFinished(5000)) p.kill();
            p.waitForFinished();
        }
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Starts orvalin on the session's display (DISPLAY set to display, when given, else the
    // session's; -display args as given).
    QProcess& start(const XSession& x, const QStringList& args = {}, const QString& display = {}) {
        QProcess& p = launchers.emplace_back();
        QProcessEnvironment env = x.environment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_SCALE_FACTOR");
        if (!display.isEmpty()) env.insert("DISPLAY", display);
        if (display == "-") env.remove("DISPLAY");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(dir.filePath("orvalin"), args);
        p.waitForStarted();
        return p;
    }
};

// The visible launcher windows of one process.
QStringList windowsOf(const XSession& x, const QProcess& p, const QString& name = kLauncher) {
    return x
        .xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(p.processId()),
                  "--name", name})
        .split('\n', Qt::SkipEmptyParts);
}

// Waits until the process shows a window of that name: its id, or empty.
QString waitForWindow(const XSession& x, QProcess& p, const QString& name = kLauncher) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000 && p.state() == QProcess::Running) {
        const QStringList ids = windowsOf(x, p, name);
        if (!ids.isEmpty()) return ids.first();
        QTest::qWait(50);
    }
    return {};
}

QString activeWindow(const XSession& x) {
    return x.xdotool({"getactivewindow"});
}

} // namespace

class TestSecondStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void broughtToTheFront_data();
    void broughtToTheFront();
    void firstNotAnswering_data();
    void firstNotAnswering();
    void twoDisplaysTwoLaunchers();
    void startsAtTheSameMoment();

private:
    std::unique_ptr<XSession> x_;
};

void TestSecondStart::initTestCase() {
    if (!QFile::exists(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin"))
        QSKIP("orvalin is not built");
    x_ = std::make_unique<XSession>(WindowManager::Openbox);
    if (!x_->skipReason.isEmpty()) QSKIP(qPrintable(x_->skipReason));
}

void TestSecondStart::broughtToTheFront_data() {
    // state: how the first launcher stands when the second starts: "front", "behind" another
    // program's window that has the focus, "iconified", "about" (its About box shows instead).
    // how: the second's display: "same", "screen" (DISPLAY with the screen number), "option"
    // (-display, no DISPLAY).
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("how");
    QTest::newRow("in front") << "front"
                              << "same";
    QTest::newRow("behind another window") << "behind"
                                           << "same";
    QTest::newRow("iconified") << "iconified"
                               << "same";
    QTest::newRow("About box open") << "about"
                                    << "same";
    QTest::newRow("display named with its screen") << "behind"
                                                   << "screen";
    QTest::newRow("display given by -display") << "behind"
                                               << "option";
}

void TestSecondStart::broughtToTheFront() {
    QFETCH(QString, state);
    QFETCH(QString, how);
    XSession& x = *x_;
    Store store;
    QProcess& first = store.start(x);
    QString window = waitForWindow(x, first);
    QVERIFY(!window.isEmpty());
    QString expected = window;
    if (state == "behind") {
        // Over up, so that the other window can cover it; then a window that takes the focus.
        x.click(window, QPoint(193 - 26 + 10, 34));
        QProcess& other = store.launchers.emplace_back();
        other.setProcessEnvironment(x.environment());
        other.start(QStringLiteral(ORVA_TEST_WINDOW), {"covering", "60"});
        QVERIFY(other.waitForStarted());
        const QString cover = waitForWindow(x, other, "^covering$");
        QVERIFY(!cover.isEmpty());
        x.xdotool({"windowmove", "--sync", cover, "0", "0"});
        x.xdotool({"windowsize", "--sync", cover, "1024", "768"});
        // The user works in it: a window manager then refuses the focus to a program that
        // asks for itself with an older time.
        x.click(cover, QPoint(100, 100));
        QTRY_COMPARE(activeWindow(x), cover);
    } else if (state == "iconified") {
        x.xdotool({"windowminimize", "--sync", window});
        QTRY_VERIFY(windowsOf(x, first).isEmpty());
    } else if (state == "about") {
        x.click(window, QPoint(193 - 26 + 10, 12));
        expected = waitForWindow(x, first, "^About $");
        QVERIFY(!expected.isEmpty());
        QTRY_VERIFY(windowsOf(x, first).isEmpty());
        x.xdotool({"windowminimize", "--sync", expected});
    }

    QElapsedTimer took;
    took.start();
    QProcess& second = how == "screen"   ? store.start(x, {}, x.display + ".0")
                       : how == "option" ? store.start(x, {"-display", x.display}, "-")
                                         : store.start(x);
    QVERIFY(second.waitForFinished(10000));
    qInfo("%s: the second start ended after %lld ms", QTest::currentDataTag(), took.elapsed());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE(activeWindow(x), expected);
    QCOMPARE(x.clientStacking().last(), expected.toUInt());
    // One window: the second opened none, and the first shows the one it showed.
    QCOMPARE(x.xdotool({"search", "--onlyvisible", "--name", kLauncher})
                 .split('\n', Qt::SkipEmptyParts)
                 .size(),
             state == "about" ? 0 : 1);
    QCOMPARE(first.state(), QProcess::Running);
}

void TestSecondStart::firstNotAnswering_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("first stopped (SIGSTOP)") << SIGSTOP;
    QTest::newRow("first killed (SIGKILL)") << SIGKILL;
}

// A launcher that does not answer never makes a later start give up: the later one runs and
// shows its window, and once both have ended nothing is left that blocks the next one.
void TestSecondStart::firstNotAnswering() {
    QFETCH(int, signal);
    XSession& x = *x_;
    Store store;
    QProcess& first = store.start(x);
    const QString window = waitForWindow(x, first);
    QVERIFY(!window.isEmpty());
    QCOMPARE(::kill(pid_t(first.processId()), signal), 0);

    QElapsedTimer took;
    took.start();
    QProcess& second = store.start(x);
    const QString own = waitForWindow(x, second);
    QVERIFY2(!own.isEmpty(), "the second start did not run");
    qInfo("%s: the second start showed its window after %lld ms", QTest::currentDataTag(),
          took.elapsed());

    // The first goes on (its window comes back to life) and ends as a user closes it.
    if (signal == SIGSTOP) {
        QCOMPARE(windowsOf(x, first), QStringList{window});
        QCOMPARE(::kill(pid_t(first.processId()), SIGCONT), 0);
        QVERIFY(x.closeAndWait(window, first));
        QCOMPARE(first.exitCode(), 0);
    }
    // The channel is the second's: a third start is answered.
    QProcess& third = store.start(x);
    QVERIFY(third.waitForFinished(10000));
    QCOMPARE(third.exitCode(), 0);
    QVERIFY(x.closeAndWait(own, second));
    QCOMPARE(second.exitCode(), 0);
    // Once all have ended, the next start runs.
    QProcess& next = store.start(x);
    const QString again = waitForWindow(x, next);
    QVERIFY(!again.isEmpty());
    QVERIFY(x.closeAndWait(again, next));
}

// One user in two sessions on two displays: each keeps a launcher of its own for one store.
void TestSecondStart::twoDisplaysTwoLaunchers() {
    XSession other(WindowManager::Openbox);
    if (!other.skipReason.isEmpty()) QSKIP(qPrintable(other.skipReason));
    Store store;
    QProcess& here = store.start(*x_);
    const QString window = waitForWindow(*x_, here);
    QVERIFY(!window.isEmpty());
    QProcess& there = store.start(other);
    const QString otherWindow = waitForWindow(other, there);
    QVERIFY2(!otherWindow.isEmpty(), "the second display got no launcher");
    QCOMPARE(here.state(), QProcess::Running);
    // A further start on either display is answered by that display's launcher.
    for (XSession* x : {x_.get(), &other}) {
        QProcess& again = store.start(*x);
        QVERIFY(again.waitForFinished(10000));
        QCOMPARE(again.exitCode(), 0);
    }
    QVERIFY(x_->closeAndWait(window, here));
    QVERIFY(other.closeAndWait(otherWindow, there));
}

// The autostart and a click in the desktop's menu at the same moment: one window.
void TestSecondStart::startsAtTheSameMoment() {
    XSession& x = *x_;
    Store store;
    QProcess& a = store.start(x);
    QProcess& b = store.start(x);
    QTRY_VERIFY_WITH_TIMEOUT(a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning,
                             10000);
    QProcess& ended = a.state() == QProcess::NotRunning ? a : b;
    QProcess& running = &ended == &a ? b : a;
    QCOMPARE(ended.exitCode(), 0);
    const QString window = waitForWindow(x, running);
    QVERIFY(!window.isEmpty());
    QCOMPARE(x.xdotool({"search", "--onlyvisible", "--name", kLauncher})
                 .split('\n', Qt::SkipEmptyParts)
                 .size(),
             1);
    QVERIFY(x.closeAndWait(window, running));
}

QTEST_GUILESS_MAIN(TestSecondStart)
#include "test_secondstart.moc"

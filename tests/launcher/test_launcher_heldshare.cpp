// The built orvalin from local disk with --store naming a share (the test file layer) that stops
// answering: a button whose working directory is on the share, pressed while the share holds
// every operation, gets its box at the press's time, and its program never starts, also once the
// share answers again; the launcher then closes as ever. On a private X display.
#include "launcher/presses.h"
#include "tests/common/testfs.h"
#include "tests/common/xsession.h"
#include "tests/launcher/launcherfixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

using orva::test::TestFs;
using orva::test::XSession;

class TestLauncherHeldShare : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pressWhileHeld();
};

void TestLauncherHeldShare::initTestCase() {
    if (!QFile::exists(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin"))
        QSKIP("orvalin is not built");
    if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
}

void TestLauncherHeldShare::pressWhileHeld() {
    XSession x;
    if (!x.skipReason.isEmpty()) QSKIP(qPrintable(x.skipReason));
    QTemporaryDir source, home;
    TestFs share(source.path());
    QVERIFY2(share.isMounted(), qPrintable(share.errorString()));
    // Whatever happens below, nothing stays held: the launcher and its started program end.
    auto released = qScopeGuard([&] { share.release(); });
    QVERIFY(QDir().mkpath(source.filePath("WORK")));
    const QString marker = home.filePath("LAUNCHED.TXT");
    orvalin::test::makeItem(
        orvalin::test::makeGroup(source.path().toStdString() + "/", "TOOLS", "Tools"), "TOUCH",
        {"Leave a mark", "touch " + marker.toStdString(), share.path("WORK").toStdString(), 0});

    QProcess orvalin;
    QProcessEnvironment env = x.environment();
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.remove("WAYLAND_DISPLAY");
    orvalin.setProcessEnvironment(env);
    orvalin.setWorkingDirectory(home.path());
    orvalin.setProcessChannelMode(QProcess::ForwardedChannels);
    orvalin.start(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin",
                  {"--store", share.mountPoint()});
    QVERIFY(orvalin.waitForStarted());
    auto ends = qScopeGuard([&] {
        if (orvalin.state() == QProcess::NotRunning) return;
        share.release();
        orvalin.kill();
        orvalin.waitForFinished();
    });
    const QString window = x.findWindow(QStringLiteral("Orvalin v1.00"), 300);
    QVERIFY2(!window.isEmpty(), "the launcher's window did not appear");

    QVERIFY2(share.hold(), qPrintable(share.errorString()));
    QElapsedTimer clock;
    clock.start();
    // Pressed until the press reaches the share (a click on a window still settling is lost).
    for (int attempt = 0; attempt < 5 && share.heldCount() < 1; ++attempt) {
        clock.restart();
        x.click(window, QPoint(19, 19));
        share.waitUntilHeld(1, 1500);
    }
    QVERIFY2(share.heldCount() >= 1, "the press did not reach the share");
    QString box;
    for (QDeadlineTimer deadline(15000); box.isEmpty() && !deadline.hasExpired();) {
        const QStringList boxes = x.windowsNamed(QStringLiteral("Orvalin"));
        if (!boxes.isEmpty())
            box = boxes.first();
        else
            QThread::msleep(50);
    }
    QVERIFY2(!box.isEmpty(), "no box while the share did not answer");
    // At the press's time, not before (measured loosely).
    QVERIFY(clock.elapsed() >= orvalin::kPressAnswerMs / 2);
    QVERIFY(!QFile::exists(marker));

    // The share answers again: what was cancelled never starts.
    QVERIFY(share.release());
    QThread::msleep(1500);
    QVERIFY2(!QFile::exists(marker), "the cancelled press started its program late");

    QVERIFY(x.closeWindow(box));
    QVERIFY2(x.closeAndWait(window, orvalin), "the launcher did not end");
    QCOMPARE(orvalin.exitStatus(), QProcess::NormalExit);
    QCOMPARE(orvalin.exitCode(), 0);
}

QTEST_MAIN(TestLauncherHeldShare)
#include "test_launcher_heldshare.moc"

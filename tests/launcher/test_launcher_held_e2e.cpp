// The real launcher, from local disk, with its store on a share that stops answering (the test
// file layer's hold): its window is there while the share holds every read, with the last known
// menu or the line that it waits (wider than the live page: the line takes the tab row); the
// live menu replaces it once the share answers again, with a group added meanwhile; and a close
// (the close box or the session's SIGTERM) takes the window away at once and writes the place
// while a read is still held. The same on the real file servers stopped (SIGSTOP to Samba's smbd,
// or to OpenSSH's sshd and sftp-server, with smbnetfs and sshfs as their clients), run apart
// (ORVA_REAL_SERVERS=1, one Samba at a time). Every process ends: the hold is released, or the
// server continued, before the test ends.
#include "store/paths.h"
#include "tests/common/servers.h"
#include "tests/common/storefixture.h"
#include "tests/common/storeglyph.h"
#include "tests/common/testfs.h"
#include "tests/common/xsession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <unistd.h>

using namespace orva::test;

Q_DECLARE_METATYPE(orva::test::ServerKind)

namespace {

const QString kTitle = QStringLiteral("Orvalin v1.00");

void group(const std::string& root, const std::string& id, int items) {
    const std::string g = makeGroup(root, id, id);
    for (int i = 0; i < items; ++i)
        makeItem(g, QStringLiteral("I%1").arg(i).toStdString(), {id + " item", "prog", "", 0});
}

bool hasCacheFile(const QString& cacheHome) {
    return !QDir(cacheHome + QStringLiteral("/Orvalin"))
                .entryList({QStringLiteral("*.menu")}, QDir::Files)
                .isEmpty();
}

} // namespace

class TestLauncherHeldE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { x_.reset(); }
    void startWhileHeld_data();
    void startWhileHeld();
    void closeWhileHeld_data();
    void closeWhileHeld();
    void serverStopped_data();
    void serverStopped();

private:
    // A store of two groups on the test file layer, the launcher's settings and cache; the
    // size of the live window, after one live start (which leaves the last known menu).
    struct Setup {
        QTemporaryDir source, config, cache;
        std::unique_ptr<TestFs> fs;
        QSize live;
    };
    void setUp(Setup& s);
    void start(QProcess& p, const Setup& s) const { start(p, s, s.fs->mountPoint()); }
    void start(QProcess& p, const Setup& s, const QString& store) const;
    QString settingsFile(const Setup& s) const;

    std::unique_ptr<XSession> x_;
};

void TestLauncherHeldE2E::initTestCase() {
    if (!QFile::exists(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin"))
        QSKIP("orvalin is not built");
    if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
    x_ = std::make_unique<XSession>();
    if (!x_->skipReason.isEmpty()) QSKIP(qPrintable(x_->skipReason));
}

void TestLauncherHeldE2E::start(QProcess& p, const Setup& s, const QString& store) const {
    QProcessEnvironment env = x_->environment();
    env.insert("XDG_CONFIG_HOME", s.config.path());
    env.insert("XDG_CACHE_HOME", s.cache.path());
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QDir::tempPath());
    // The program on local disk, the store named.
    p.start(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin", {"--store", store});
}

QString TestLauncherHeldE2E::settingsFile(const Setup& s) const {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return s.config.path() + "/Orvalin/" + QString::fromLocal8Bit(host) + ".conf";
}

void TestLauncherHeldE2E::setUp(Setup& s) {
    const std::string root = s.source.path().toStdString() + "/";
    group(root, "A", 2);
    group(root, "B", 3);
    s.fs = std::make_unique<TestFs>(s.source.path());
    QVERIFY2(s.fs->isMounted(), qPrintable(s.fs->errorString()));
    QProcess p;
    start(p, s);
    const QString window = x_->findWindow(kTitle);
    QVERIFY2(!window.isEmpty(), p.readAllStandardError().constData());
    s.live = x_->windowSize(window);
    QVERIFY(QTest::qWaitFor([&s] { return hasCacheFile(s.cache.path()); }, 10000));
    QVERIFY(x_->closeAndWait(window, p));
}

void TestLauncherHeldE2E::startWhileHeld_data() {
    QTest::addColumn<bool>("known");
    QTest::newRow("with a last known menu") << true;
    QTest::newRow("without") << false;
}

void TestLauncherHeldE2E::startWhileHeld() {
    QFETCH(bool, known);
    Setup s;
    setUp(s);
    if (QTest::currentTestFailed()) return;
    if (!known) QVERIFY(QDir(s.cache.path() + "/Orvalin").removeRecursively());
    QVERIFY(s.fs->hold());
    QProcess p;
    start(p, s);
    const QString window = x_->findWindow(kTitle);
    QVERIFY2(!window.isEmpty(), p.readAllStandardError().constData());
    // Shown while the share holds the start-up's read, the line widening it.
    QVERIFY(s.fs->heldCount() > 0);
    const QSize held = x_->windowSize(window);
    QVERIFY2(held.width() > s.live.width(), qPrintable(QString::number(held.width())));
    // Meanwhile a group that sorts first is added (six buttons), and the selected group gets
    // more buttons: the live page (of the tab kept, where the known menu had one selected; else
    // the new first tab's) is shown once the share is back, within 10 seconds, without the line.
    const std::string root = s.source.path().toStdString() + "/";
    group(root, "0NEW", 6);
    for (int i = 2; i < 5; ++i)
        makeItem(orva::store::GroupDir(root, "A"), QStringLiteral("I%1").arg(i).toStdString(),
                 {"A item", "prog", "", 0});
    QVERIFY(s.fs->release());
    QVERIFY(QTest::qWaitFor(
        [&] {
            const int w = x_->windowSize(window).width();
            return w != s.live.width() && w != held.width();
        },
        10000));
    QVERIFY(x_->closeAndWait(window, p));
    QCOMPARE(p.exitCode(), 0);
}

void TestLauncherHeldE2E::closeWhileHeld_data() {
    QTest::addColumn<bool>("signal");
    QTest::newRow("the close box") << false;
    QTest::newRow("the session's SIGTERM") << true;
}

void TestLauncherHeldE2E::closeWhileHeld() {
    QFETCH(bool, signal);
    Setup s;
    setUp(s);
    if (QTest::currentTestFailed()) return;
    QFile::remove(settingsFile(s));
    QVERIFY(s.fs->hold());
    QProcess p;
    start(p, s);
    const QString window = x_->findWindow(kTitle);
    QVERIFY2(!window.isEmpty(), p.readAllStandardError().constData());
    QVERIFY(s.fs->heldCount() > 0);
    if (signal)
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    else
        QVERIFY(x_->closeWindow(window));
    // The window goes at once and the place is on disk, the read still held.
    QVERIFY(QTest::qWaitFor([&] { return x_->windowsNamed(kTitle).isEmpty(); }, 3000));
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(settingsFile(s)); }, 3000));
    QSettings settings(settingsFile(s), QSettings::IniFormat);
    QCOMPARE(settings.value("ORVALIN/STYLE").toString(), QStringLiteral("3"));
    QVERIFY(s.fs->heldCount() > 0);
    // Let go: the thread the kernel held ends with the process.
    QVERIFY(s.fs->release());
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
}

void TestLauncherHeldE2E::serverStopped_data() {
    QTest::addColumn<ServerKind>("kind");
    QTest::newRow("Samba") << ServerKind::Smb;
    QTest::newRow("OpenSSH") << ServerKind::Ssh;
}

void TestLauncherHeldE2E::serverStopped() {
    if (qEnvironmentVariableIntValue("ORVA_REAL_SERVERS") != 1)
        QSKIP("the real servers run apart: ORVA_REAL_SERVERS=1");
    QFETCH(ServerKind, kind);
    FileServer server(kind);
    if (!server.skipReason.isEmpty()) QSKIP(qPrintable(server.skipReason));
    Setup s;
    const std::string root = server.exported().toStdString() + "/";
    group(root, "A", 2);
    group(root, "B", 3);
    const QString store = server.client(0);
    // A live start leaves the last known menu.
    {
        QProcess p;
        start(p, s, store);
        const QString window = x_->findWindow(kTitle);
        QVERIFY2(!window.isEmpty(), p.readAllStandardError().constData());
        s.live = x_->windowSize(window);
        QVERIFY(QTest::qWaitFor([&s] { return hasCacheFile(s.cache.path()); }, 10000));
        QVERIFY(x_->closeAndWait(window, p));
    }
    QVERIFY(server.stop());
    QProcess p;
    start(p, s, store);
    const QString window = x_->findWindow(kTitle);
    if (window.isEmpty()) server.resume();
    QVERIFY2(!window.isEmpty(), p.readAllStandardError().constData());
    // The known menu with its line, while the server is stopped.
    const QSize held = x_->windowSize(window);
    const bool widened = held.width() > s.live.width();
    // Back within 10 s: the live menu, without the line. (What was added meanwhile shows as
    // the client lets it: sshfs keeps its listings for 20 s; the rows on the test file layer
    // show it.)
    QVERIFY(server.resume());
    QVERIFY2(widened, qPrintable(QString::number(held.width())));
    QVERIFY(
        QTest::qWaitFor([&] { return x_->windowSize(window).width() == s.live.width(); }, 10000));
    // Stopped again, a close ends it at once with the place written; the process goes once the
    // server does.
    QFile::remove(settingsFile(s));
    QVERIFY(server.stop());
    // The second tab (Alt+2): its read waits on the server; after the grace time the window
    // shows the page's line (it answers), wider than the live page.
    const int before = x_->windowSize(window).width();
    x_->xdotool({"windowfocus", "--sync", window, "key", "alt+2"});
    const bool answered =
        QTest::qWaitFor([&] { return x_->windowSize(window).width() > before; }, 5000);
    QVERIFY(x_->closeWindow(window));
    const bool gone = QTest::qWaitFor([&] { return x_->windowsNamed(kTitle).isEmpty(); }, 3000);
    const bool written = QTest::qWaitFor([&] { return QFile::exists(settingsFile(s)); }, 3000);
    QVERIFY(server.resume());
    QVERIFY(answered);
    QVERIFY(gone);
    QVERIFY(written);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
}

QTEST_MAIN(TestLauncherHeldE2E)
#include "test_launcher_held_e2e.moc"

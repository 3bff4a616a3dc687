// The built orvalin as users run it: a real process on a real X server (Xvfb), started from a
// store root it was copied into (or through a symbolic link), a button pressed with xdotool,
// the program's effect seen, the window closed, and the placement found in the settings file.
// Also the pictures a reviewer looks at: the main window on a demo menu and the About box,
// written to the build's artefacts directory.
#include "tests/common/xsession.h"
#include "tests/launcher/launcherfixture.h"

#include <QProcess>
#include <QTest>
#include <memory>

using namespace orvalin::test;
using orva::test::XSession;

namespace {

// Runs the built launcher as a separate process on a test X server and judges it from outside, by
// its windows, the file its button's program leaves behind, its exit code and its settings. The X
// session in x_ is shared by all tests and must be made by initTestCase before any of them runs.
// Each test has its own temporary store and settings directory, starts the launcher, waits in
// findWindow for the window's ID, and then sends mouse and keys to that ID through xdotool.
// Closing the window ends the process, and only then is the settings file read.
QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Looks every 50 ms, so 2000 ms means 40 looks. Only the pauses are counted, and qWait keeps Qt's
// events running during them.
bool waitForFile(const QString& path, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (QFile::exists(path)) return true;
        QTest::qWait(50);
    }
    return false;
}

} // namespace

class TestLauncherE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void pressButtonCloseAndRemember();
    void startedThroughASymbolicLink();
    void screenshots();

private:
    // Writes a store with one item that touches LAUNCHED.TXT in the store's WORK directory.
    void makeStore(const std::string& root);
    // The caption is a regular expression for xdotool: the anchors demand the whole title, and the
    // backslash makes the dot a plain dot.
    QString findWindow(QProcess& orvalin,
                       const QString& caption = QStringLiteral("^Orvalin v1\\.00$"));
    QProcessEnvironment environment(const QString& configDir) const;

    // Made in initTestCase and released in cleanupTestCase; the tests use it without a check, as a
    // skip in initTestCase keeps them from running.
    std::unique_ptr<XSession> x_;
};

void TestLauncherE2E::initTestCase() {
    if (!QFile::exists(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin"))
        QSKIP("orvalin is not built");
    x_ = std::make_unique<XSession>();
    if (!x_->skipReason.isEmpty()) QSKIP(qPrintable(x_->skipReason));
}

void TestLauncherE2E::cleanupTestCase() {
    x_.reset();
}

QProcessEnvironment TestLauncherE2E::environment(const QString& configDir) const {
    QProcessEnvironment env = x_->environment();
    // Sends the settings into the test's own directory, so the user's settings are neither read
    // nor changed.
    env.insert("XDG_CONFIG_HOME", configDir);
    // With this variable set Qt could open the window on a Wayland desktop, where xdotool,
    // searching the X server, would not find it.
    env.remove("WAYLAND_DISPLAY");
    return env;
}

void TestLauncherE2E::makeStore(const std::string& root) {
    // root must end with a slash, since the directory name is simply appended.
    std::string work = root + "WORK";
    QVERIFY(QDir().mkpath(QString::fromStdString(work)));
    // The command names its file without a path, so the file appears in WORK only if the launcher
    // starts the program in the item's working directory.
    makeItem(makeGroup(root, "TOOLS", "Tools"), "TOUCH",
             {"Leave a mark", "touch LAUNCHED.TXT", work, 0});
}

QString TestLauncherE2E::findWindow(QProcess& orvalin, const QString& caption) {
    // Gives up early when the launcher has ended. The qWait below also lets QProcess notice that
    // end. An empty result means no window was found.
    for (int waited = 0; waited < 30000 && orvalin.state() == QProcess::Running; waited += 100) {
        // The caption exactly: nothing is appended to it.
        QString id = x_->xdotool({"search", "--onlyvisible", "--name", caption});
        // xdotool prints one ID on each line; the first is taken.
        if (!id.isEmpty()) return id.section('\n', 0, 0);
        QTest::qWait(100);
    }
    return {};
}

void TestLauncherE2E::pressButtonCloseAndRemember() {
    QTemporaryDir storeDir, configDir;
    const std::string root = storeDir.path().toStdString() + "/";
    makeStore(root);
    const QString exe = storeDir.filePath("orvalin");
    // QFile::copy also copies the permissions, so the copy can be run.
    QVERIFY(QFile::copy(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin", exe));

    QProcess orvalin;
    orvalin.setProcessEnvironment(environment(configDir.path()));
    // A working directory outside the store, so the launcher cannot find its store merely by being
    // started in it.
    orvalin.setWorkingDirectory(QDir::tempPath());
    orvalin.start(exe, {});
    QVERIFY(orvalin.waitForStarted());
    const QString window = findWindow(orvalin);
    QVERIFY2(!window.isEmpty(), orvalin.readAllStandardError().constData());

    const QString marker = storeDir.filePath("WORK/LAUNCHED.TXT");
    // A window can be visible before it takes clicks, so the click is tried up to five times with
    // up to two seconds for each. The loop ends as soon as the file exists.
    for (int attempt = 0; attempt < 5 && !QFile::exists(marker); ++attempt) {
        x_->xdotool({"mousemove", "--window", window, "19", "19", "click", "1"});
        waitForFile(marker, 2000);
    }
    QVERIFY2(QFile::exists(marker), "the button did not start its program");

    // The process must have ended before its exit code and the settings file are looked at.
    QVERIFY2(x_->closeAndWait(window, orvalin), orvalin.readAllStandardError().constData());
    QCOMPARE(orvalin.exitStatus(), QProcess::NormalExit);
    QCOMPARE(orvalin.exitCode(), 0);

    // The buffer is zeroed and gethostname gets one byte less, so even a name that is cut off ends
    // with a zero.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    QSettings settings(configDir.path() + "/Orvalin/" + QString::fromLocal8Bit(host) + ".conf",
                       QSettings::IniFormat);
    // Where the window stood is not fixed, so the test asks only that both values are numbers; a
    // missing key gives an empty string and fails.
    bool topOk = false, leftOk = false;
    settings.value("ORVALIN/TOP").toString().toInt(&topOk);
    settings.value("ORVALIN/LEFT").toString().toInt(&leftOk);
    QVERIFY2(topOk && leftOk, qPrintable(settings.fileName()));
    QCOMPARE(settings.value("ORVALIN/STYLE").toString(), QStringLiteral("3"));
}

void TestLauncherE2E::startedThroughASymbolicLink() {
    QTemporaryDir storeDir, linkDir, configDir;
    makeStore(storeDir.path().toStdString() + "/");
    QVERIFY(QFile::copy(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin",
                        storeDir.filePath("orvalin")));
    // The link has another name and lies in a directory without a store, so a launcher that looked
    // beside the link would have no button to press.
    const QString link = linkDir.filePath("menu");
    QVERIFY(QFile::link(storeDir.filePath("orvalin"), link));

    QProcess orvalin;
    orvalin.setProcessEnvironment(environment(configDir.path()));
    orvalin.start(link, {});
    QVERIFY(orvalin.waitForStarted());
    const QString window = findWindow(orvalin);
    QVERIFY(!window.isEmpty());
    // The store beside the link's target is the one read: its button starts its program.
    const QString marker = storeDir.filePath("WORK/LAUNCHED.TXT");
    for (int attempt = 0; attempt < 5 && !QFile::exists(marker); ++attempt) {
        x_->xdotool({"mousemove", "--window", window, "19", "19", "click", "1"});
        waitForFile(marker, 2000);
    }
    QVERIFY(QFile::exists(marker));
    QVERIFY2(x_->closeAndWait(window, orvalin), orvalin.readAllStandardError().constData());
}

void TestLauncherE2E::screenshots() {
    QTemporaryDir storeDir, configDir, bin;
    const std::string root = storeDir.path().toStdString() + "/";
    makePrograms(bin.path(),
                 {"xterm", "xclock", "xcalc", "xeyes", "xload", "gedit", "firefox-esr"});
    QProcess demo;
    QProcessEnvironment demoEnv = QProcessEnvironment::systemEnvironment();
    demoEnv.insert("PATH", bin.path());
    // The demo only has to write the store, and this platform plugin needs no display.
    demoEnv.insert("QT_QPA_PLATFORM", "offscreen");
    demo.setProcessEnvironment(demoEnv);
    demo.setWorkingDirectory(bin.path());
    demo.start(QStringLiteral(ORVA_DEMO), {QString::fromStdString(root)});
    QVERIFY(demo.waitForFinished(20000));
    QCOMPARE(demo.exitCode(), 0);
    const QString exe = storeDir.filePath("orvalin");
    QVERIFY(QFile::copy(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin", exe));

    QProcess orvalin;
    orvalin.setProcessEnvironment(environment(configDir.path()));
    orvalin.start(exe, {});
    QVERIFY(orvalin.waitForStarted());
    const QString window = findWindow(orvalin);
    QVERIFY2(!window.isEmpty(), orvalin.readAllStandardError().constData());
    // xprop must ask the same X server, so it gets the launcher's own environment.
    const QProcessEnvironment env = orvalin.processEnvironment();
    // The task is Orvalin's: its window class names the desktop entry.
    QVERIFY(run("xprop", {"-id", window, "WM_CLASS"}, env).contains(QLatin1String("\"orvalin\"")));

    // Alt+2: the second tab (Tools, five programs) by the keyboard alone.
    const int toolsWidth = 36 * 5 + 10 + 21;
    // The width waited for is 180 + 10 + 21 = 211. The empty string lets the loop below start.
    QString geometry;
    for (int attempt = 0; attempt < 20 && !geometry.contains(QStringLiteral("%1x").arg(toolsWidth));
         ++attempt) {
        // Keys go to the window that has the focus, so it is set before each try. Twenty tries
        // with 200 ms between them allow at least four seconds for the window to take its new
        // width.
        x_->xdotool({"windowfocus", "--sync", window});
        x_->xdotool({"key", "alt+2"});
        QTest::qWait(200);
        geometry = x_->xdotool({"getwindowgeometry", window});
    }
    // The loop looked at the width alone; this asks for the height too, 211x67.
    QVERIFY2(geometry.contains(QStringLiteral("%1x67").arg(toolsWidth)), qPrintable(geometry));
    QTest::qWait(300); // the page painted
    const QString dir = QStringLiteral(ORVA_ARTEFACTS);
    QVERIFY(QDir().mkpath(dir));
    const QImage main = x_->grab(window);
    QCOMPARE(main.size(), QSize(toolsWidth, 67));
    QVERIFY(main.save(dir + "/orvalin.png"));

    // The About box, from its button at the window's right.
    x_->xdotool({"mousemove", "--window", window, QString::number(toolsWidth - 26 + 10), "12",
                 "click", "1"});
    // The click above falls at x = 211 - 26 + 10 = 195. The caption ends in a space, and without
    // it the anchored pattern would not match.
    const QString about = findWindow(orvalin, QStringLiteral("^About $"));
    QVERIFY(!about.isEmpty());
    QTest::qWait(300);
    const QImage box = x_->grab(about);
    QCOMPARE(box.size(), QSize(362, 235));
    QVERIFY(box.save(dir + "/orvalin-about.png"));

    // The About box needs the focus for Return to reach it and not the main window.
    x_->xdotool({"windowfocus", "--sync", about});
    x_->xdotool({"key", "Return"});
    QVERIFY(!findWindow(orvalin).isEmpty()); // back after OK
    QVERIFY(x_->closeAndWait(window, orvalin));
}

QTEST_MAIN(TestLauncherE2E)
#include "test_launcher_e2e.moc"

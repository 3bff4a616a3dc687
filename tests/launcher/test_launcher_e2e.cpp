// The built orvalin as users run it: a real process on a real X server (Xvfb), started from a
// store root it was copied into (or through a symbolic link), a button pressed with xdotool,
// the program's effect seen, the window closed, and the placement found in the settings file.
// Also the pictures a reviewer looks at: the main window on a demo menu and the About box,
// written to the build's artefacts directory.
#include "launcherfixture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <xcb/xcb.h>

using namespace orvalin::test;

namespace {

QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool waitForFile(const QString& path, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (QFile::exists(path)) return true;
        QTest::qWait(50);
    }
    return false;
}

// Asks the window to close as a window manager's close button does.
bool sendDeleteWindow(const QByteArray& display, xcb_window_t window) {
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    auto atom = [c](const char* name) {
        auto* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : 0;
        free(r);
        return a;
    };
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    // A round trip: the server has handled the event before the connection goes.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}

// The window's content as the X server holds it (there is no compositor under Xvfb).
QImage grabWindow(const QByteArray& display, xcb_window_t window) {
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    QImage out;
    if (!xcb_connection_has_error(c)) {
        auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (geo && geo->depth == 24) {
            auto* img = xcb_get_image_reply(c,
                                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0,
                                                          0, geo->width, geo->height, ~0u),
                                            nullptr);
            // 32 bits a pixel, blue first: what QImage calls RGB32 on a little-endian machine.
            if (img && xcb_get_image_data_length(img) == geo->width * geo->height * 4)
                out = QImage(xcb_get_image_data(img), geo->width, geo->height, QImage::Format_RGB32)
                          .copy();
            free(img);
        }
        free(geo);
    }
    xcb_disconnect(c);
    return out;
}

// Stand-ins for the programs the demo menu looks for, so the pictures do not depend on the machine.
void makePrograms(const QString& dir, const QStringList& names) {
    for (const QString& name : names) {
        QFile f(dir + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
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
    QString findWindow(QProcess& orvalin,
                       const QString& caption = QStringLiteral("^Orvalin v1\\.00$"));
    QProcessEnvironment environment(const QString& configDir) const;

    QProcess xvfb_;
    QByteArray display_;
    QString xdotool_;
};

void TestLauncherE2E::initTestCase() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfb.isEmpty() || xdotool_.isEmpty()) QSKIP("Xvfb or xdotool is not installed");
    if (!QFile::exists(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin"))
        QSKIP("orvalin is not built");
    // The server picks a free display itself and names it on its standard output.
    xvfb_.start(xvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!xvfb_.waitForStarted(5000)) QSKIP("Xvfb does not start");
    for (int waited = 0; waited < 20000 && display_.isEmpty() && xvfb_.state() == QProcess::Running;
         waited += 50) {
        xvfb_.waitForReadyRead(50);
        const QByteArray number = xvfb_.readAllStandardOutput().trimmed();
        if (!number.isEmpty()) display_ = QByteArray(":") + number;
    }
    QVERIFY2(!display_.isEmpty(), "no free X display");
}

void TestLauncherE2E::cleanupTestCase() {
    if (xvfb_.state() != QProcess::NotRunning) {
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000)) xvfb_.kill();
    }
}

QProcessEnvironment TestLauncherE2E::environment(const QString& configDir) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromLatin1(display_));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_CONFIG_HOME", configDir);
    env.remove("WAYLAND_DISPLAY");
    return env;
}

void TestLauncherE2E::makeStore(const std::string& root) {
    std::string work = root + "WORK";
    QVERIFY(QDir().mkpath(QString::fromStdString(work)));
    makeItem(makeGroup(root, "TOOLS", "Tools"), "TOUCH",
             {"Leave a mark", "touch LAUNCHED.TXT", work, 0});
}

QString TestLauncherE2E::findWindow(QProcess& orvalin, const QString& caption) {
    const QProcessEnvironment env = orvalin.processEnvironment();
    for (int waited = 0; waited < 30000 && orvalin.state() == QProcess::Running; waited += 100) {
        // The caption exactly: nothing is appended to it.
        QString id = run(xdotool_, {"search", "--onlyvisible", "--name", caption}, env);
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
    QVERIFY(QFile::copy(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin", exe));

    QProcess orvalin;
    orvalin.setProcessEnvironment(environment(configDir.path()));
    orvalin.setWorkingDirectory(QDir::tempPath());
    orvalin.start(exe, {});
    QVERIFY(orvalin.waitForStarted());
    const QString window = findWindow(orvalin);
    QVERIFY2(!window.isEmpty(), orvalin.readAllStandardError().constData());

    const QString marker = storeDir.filePath("WORK/LAUNCHED.TXT");
    for (int attempt = 0; attempt < 5 && !QFile::exists(marker); ++attempt) {
        run(xdotool_, {"mousemove", "--window", window, "19", "19", "click", "1"},
            orvalin.processEnvironment());
        waitForFile(marker, 2000);
    }
    QVERIFY2(QFile::exists(marker), "the button did not start its program");

    QVERIFY(sendDeleteWindow(display_, window.toUInt()));
    QVERIFY2(orvalin.waitForFinished(15000), orvalin.readAllStandardError().constData());
    QCOMPARE(orvalin.exitStatus(), QProcess::NormalExit);
    QCOMPARE(orvalin.exitCode(), 0);

    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    QSettings settings(configDir.path() + "/Orvalin/" + QString::fromLocal8Bit(host) + ".conf",
                       QSettings::IniFormat);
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
        run(xdotool_, {"mousemove", "--window", window, "19", "19", "click", "1"},
            orvalin.processEnvironment());
        waitForFile(marker, 2000);
    }
    QVERIFY(QFile::exists(marker));
    QVERIFY(sendDeleteWindow(display_, window.toUInt()));
    QVERIFY2(orvalin.waitForFinished(15000), orvalin.readAllStandardError().constData());
}

void TestLauncherE2E::screenshots() {
    QTemporaryDir storeDir, configDir, bin;
    const std::string root = storeDir.path().toStdString() + "/";
    makePrograms(bin.path(),
                 {"xterm", "xclock", "xcalc", "xeyes", "xload", "gedit", "firefox-esr"});
    QProcess demo;
    QProcessEnvironment demoEnv = QProcessEnvironment::systemEnvironment();
    demoEnv.insert("PATH", bin.path());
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
    const QProcessEnvironment env = orvalin.processEnvironment();
    // The task is Orvalin's: its window class names the desktop entry.
    QVERIFY(run("xprop", {"-id", window, "WM_CLASS"}, env).contains(QLatin1String("\"orvalin\"")));

    // Alt+2: the second tab (Tools, five programs) by the keyboard alone.
    const int toolsWidth = 36 * 5 + 10 + 21;
    QString geometry;
    for (int attempt = 0; attempt < 20 && !geometry.contains(QStringLiteral("%1x").arg(toolsWidth));
         ++attempt) {
        run(xdotool_, {"windowfocus", "--sync", window}, env);
        run(xdotool_, {"key", "alt+2"}, env);
        QTest::qWait(200);
        geometry = run(xdotool_, {"getwindowgeometry", window}, env);
    }
    QVERIFY2(geometry.contains(QStringLiteral("%1x67").arg(toolsWidth)), qPrintable(geometry));
    QTest::qWait(300); // the page painted
    const QString dir = QStringLiteral(ORVA_ARTEFACTS);
    QVERIFY(QDir().mkpath(dir));
    const QImage main = grabWindow(display_, window.toUInt());
    QCOMPARE(main.size(), QSize(toolsWidth, 67));
    QVERIFY(main.save(dir + "/orvalin.png"));

    // The About box, from its button at the window's right.
    run(xdotool_,
        {"mousemove", "--window", window, QString::number(toolsWidth - 26 + 10), "12", "click",
         "1"},
        env);
    const QString about = findWindow(orvalin, QStringLiteral("^About $"));
    QVERIFY(!about.isEmpty());
    QTest::qWait(300);
    const QImage box = grabWindow(display_, about.toUInt());
    QCOMPARE(box.size(), QSize(362, 235));
    QVERIFY(box.save(dir + "/orvalin-about.png"));

    run(xdotool_, {"windowfocus", "--sync", about}, env);
    run(xdotool_, {"key", "Return"}, env);
    QVERIFY(!findWindow(orvalin).isEmpty()); // back after OK
    QVERIFY(sendDeleteWindow(display_, window.toUInt()));
    QVERIFY(orvalin.waitForFinished(15000));
}

QTEST_MAIN(TestLauncherE2E)
#include "test_launcher_e2e.moc"

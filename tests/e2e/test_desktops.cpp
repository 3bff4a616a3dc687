// Both programs on real desktops: the built orvalin and orvadex on a private Xvfb under a real
// window manager (openbox, xfwm4, icewm) and under none, measured on the frames the window
// manager draws. The launcher comes back to the very pixel however often it is started and
// closed, comes back where it was dropped after a drag by its title bar, and is kept on a small
// screen by its frame's real size, and keeps the place it was moved to when the session ends it
// (by a signal, or by taking the X server away first); the editor's windows are centred by
// their frames in the work area.
#include "store/paths.h"
#include "store/records.h"
#include "store/storeops.h"
#include "tests/common/storefixture.h"
#include "tests/common/xsession.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <unistd.h>

#if ORVA_HAVE_SM
// Last: libSM's headers define Bool, Status, True and False as macros.
#include "tests/e2e/sessionmanager.h"
#endif

using namespace orva::test;

Q_DECLARE_METATYPE(orva::test::WindowManager)

namespace {

bool copyProgram(const QString& from, const QString& to) {
    if (!QFile::copy(from, to)) return false;
    return QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString hostName() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return QString::fromLocal8Bit(host);
}

// The work area the window manager announces (_NET_WORKAREA), else the whole screen.
QRect workArea(const XSession& x, QSize screen) {
    QRect area(QPoint(0, 0), screen);
    xcb_connection_t* c = xcb_connect(x.display.toLatin1().constData(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return area;
    }
    const char* name = "_NET_WORKAREA";
    xcb_intern_atom_reply_t* a =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr);
    if (a && a->atom != XCB_ATOM_NONE) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, a->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        if (p && p->format == 32 && xcb_get_property_value_length(p) == 16) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(p));
            area = QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
        }
        free(p);
    }
    free(a);
    xcb_disconnect(c);
    return area;
}

// The first mapped window whose name matches the pattern (xdotool's regular expression).
QString findWindow(const XSession& x, const QString& pattern, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        const QString ids = x.xdotool({"search", "--onlyvisible", "--name", pattern});
        if (!ids.isEmpty()) return ids.section('\n', 0, 0);
        QTest::qWait(50);
    }
    return {};
}

// A store with one group of one item (the launcher's window is then 193 x 67) and both
// programs beside it, and a settings directory of its own.
struct Desk {
    QTemporaryDir dir, config;
    std::string root;
    std::unique_ptr<XSession> x;
    QSize screen;

    Desk(orva::test::WindowManager wm, QSize size) : screen(size) {
        root = dir.path().toStdString() + "/";
        const QString bin = qEnvironmentVariable("ORVA_BIN_DIR");
        copyProgram(bin + "/orvalin", dir.filePath("orvalin"));
        copyProgram(bin + "/orvadex", dir.filePath("orvadex"));
        QFile::copy(bin + "/ORVADEX.BMP", dir.filePath("ORVADEX.BMP"));
        const std::string group = makeGroup(root, "TOOLS", "Tools");
        const std::string item = makeItemWithoutGlyph(
            group, "TRUE", {.description = "Nothing", .commandLine = "true", .reserved3 = 0});
        QImage glyph(32, 32, QImage::Format_RGB32);
        glyph.fill(Qt::blue);
        glyph.save(QString::fromStdString(orva::store::ItemGlyph(item)), "BMP");
        x = std::make_unique<XSession>(wm, size);
        // icewm's task bar comes up a moment after icewm has taken the screen, and the work
        // area shrinks then: the programs start once it stands.
        if (wm == orva::test::WindowManager::IceWM && x->skipReason.isEmpty()) {
            QElapsedTimer t;
            t.start();
            while (workArea(*x, size) == QRect(QPoint(0, 0), size) && t.elapsed() < 10000)
                QTest::qWait(50);
        }
    }

    QString settingsFile() const { return config.path() + "/Orvalin/" + hostName() + ".conf"; }
    void store(int top, int left) const {
        QSettings s(settingsFile(), QSettings::IniFormat);
        s.setValue("ORVALIN/TOP", QString::number(top));
        s.setValue("ORVALIN/LEFT", QString::number(left));
        s.setValue("ORVALIN/STYLE", QStringLiteral("3"));
    }
    QPoint stored() const {
        QSettings s(settingsFile(), QSettings::IniFormat);
        return QPoint(s.value("ORVALIN/LEFT").toString().toInt(),
                      s.value("ORVALIN/TOP").toString().toInt());
    }

    QProcessEnvironment environment(bool twiceTheScale = false) const {
        QProcessEnvironment env = x->environment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_SCALE_FACTOR");
        env.remove("QT_SCREEN_SCALE_FACTORS");
        if (twiceTheScale) env.insert("QT_SCALE_FACTOR", "2");
        return env;
    }

    // Starts a program and waits for its window; its id, or empty.
    QString start(QProcess& p, const char* program, const QString& caption,
                  bool twiceTheScale = false) const {
        p.setProcessEnvironment(environment(twiceTheScale));
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(dir.filePath(QString::fromLatin1(program)), {});
        if (!p.waitForStarted()) return {};
        return findWindow(*x, caption);
    }

    // The window's frame once the window manager has framed it and it stands still: the
    // same three looks in a row, 60 ms apart (a frame of its own under a window manager).
    QRect settledFrame(const QString& window) const {
        QRect last;
        int same = 0;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            const QRect frame = x->frameGeometry(window);
            const bool framed = !x->hasWindowManager() || frame != x->clientGeometry(window);
            same = framed && frame == last ? same + 1 : 0;
            last = frame;
            if (same >= 3) break;
            QTest::qWait(60);
        }
        return last;
    }
};

QString describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The launcher's rules for a frame of this size on a screen at 0,0.
QPoint keptOnScreen(QPoint saved, QSize frame, QSize screen) {
    int top = saved.y(), left = saved.x();
    if (top < 0) top = 10;
    if (screen.height() - frame.height() < top) top = screen.height() - frame.height() - 10;
    if (left < 0) left = 10;
    if (screen.width() - frame.width() < left) left = screen.width() - frame.width() - 10;
    return {left, top};
}

const QString kLauncher = QStringLiteral("^Orvalin v1\\.00$");

} // namespace

class TestDesktops : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void startAndCloseWithoutDrift_data();
    void startAndCloseWithoutDrift();
    void comesBackWhereDropped_data();
    void comesBackWhereDropped();
    void keptOnTheScreenByItsFrame_data();
    void keptOnTheScreenByItsFrame();
    void overAndAboutKeepThePlace_data();
    void overAndAboutKeepThePlace();
    void placeSurvivesTheSessionsEnd_data();
    void placeSurvivesTheSessionsEnd();
    void placeStoredAtTheSessionManagersSave();
    void placeKeptAcrossAChangeOfScale_data();
    void placeKeptAcrossAChangeOfScale();
    void editorCentredByItsFrames_data();
    void editorCentredByItsFrames();
    void editorAtTwiceTheScale();

private:
    void windowManagers(bool withNone);
};

void TestDesktops::initTestCase() {
    const QString bin = qEnvironmentVariable("ORVA_BIN_DIR");
    if (!QFile::exists(bin + "/orvalin") || !QFile::exists(bin + "/orvadex"))
        QSKIP("orvalin and orvadex are not built");
}

void TestDesktops::windowManagers(bool withNone) {
    QTest::addColumn<WindowManager>("wm");
    QTest::newRow("openbox") << WindowManager::Openbox;
    QTest::newRow("xfwm4") << WindowManager::Xfwm4;
    QTest::newRow("icewm") << WindowManager::IceWM;
    if (withNone) QTest::newRow("no window manager") << WindowManager::None;
}

void TestDesktops::startAndCloseWithoutDrift_data() {
    windowManagers(true);
}

// Twenty starts and closes, the window never touched: the first start is placed by the window
// system, its close stores where the frame stood, and every later start is at that very pixel.
void TestDesktops::startAndCloseWithoutDrift() {
    QFETCH(WindowManager, wm);
    Desk desk(wm, QSize(1024, 768));
    if (!desk.x->skipReason.isEmpty()) QSKIP(qPrintable(desk.x->skipReason));
    QRect first;
    for (int cycle = 1; cycle <= 20; ++cycle) {
        QProcess orvalin;
        const QString window = desk.start(orvalin, "orvalin", kLauncher);
        QVERIFY2(!window.isEmpty(), qPrintable(QStringLiteral("cycle %1").arg(cycle)));
        const QRect frame = desk.settledFrame(window);
        QCOMPARE(desk.x->clientGeometry(window).size(), QSize(193, 67));
        if (cycle == 1) first = frame;
        QVERIFY2(frame == first, qPrintable(QStringLiteral("cycle %1: %2, first %3")
                                                .arg(cycle)
                                                .arg(describe(frame), describe(first))));
        QVERIFY(desk.x->closeAndWait(window, orvalin));
        QCOMPARE(desk.stored(), frame.topLeft());
    }
    qInfo("%s: frame %s in every one of 20 starts", QTest::currentDataTag(),
          qPrintable(describe(first)));
}

void TestDesktops::comesBackWhereDropped_data() {
    windowManagers(false);
}

// Dragged by its title bar, closed, started again: its frame is where it was dropped.
void TestDesktops::comesBackWhereDropped() {
    QFETCH(WindowManager, wm);
    Desk desk(wm, QSize(1024, 768));
    if (!desk.x->skipReason.isEmpty()) QSKIP(qPrintable(desk.x->skipReason));
    desk.store(200, 300);
    QProcess orvalin;
    QString window = desk.start(orvalin, "orvalin", kLauncher);
    QVERIFY(!window.isEmpty());
    const QRect before = desk.settledFrame(window);
    QCOMPARE(before.topLeft(), QPoint(300, 200));
    const QRect client = desk.x->clientGeometry(window);
    const QPoint grip(before.x() + before.width() / 2, before.y() + (client.y() - before.y()) / 2);
    const QPoint by(137, 211);
    XSession& x = *desk.x;
    x.xdotool({"mousemove", "--sync", QString::number(grip.x()), QString::number(grip.y())});
    x.xdotool({"mousedown", "1"});
    for (int step = 1; step <= 10; ++step) {
        const QPoint at = grip + by * step / 10;
        x.xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(20);
    }
    x.xdotool({"mouseup", "1"});
    const QRect dropped = desk.settledFrame(window);
    QVERIFY2(dropped.topLeft() == before.topLeft() + by,
             qPrintable(describe(before) + " dragged to " + describe(dropped)));
    QVERIFY(x.closeAndWait(window, orvalin));
    QCOMPARE(desk.stored(), dropped.topLeft());
    qInfo("%s: frame %s dropped at %s", QTest::currentDataTag(), qPrintable(describe(before)),
          qPrintable(describe(dropped)));

    QProcess again;
    window = desk.start(again, "orvalin", kLauncher);
    QVERIFY(!window.isEmpty());
    QCOMPARE(desk.settledFrame(window), dropped);
    QVERIFY(x.closeAndWait(window, again));
}

void TestDesktops::keptOnTheScreenByItsFrame_data() {
    QTest::addColumn<WindowManager>("wm");
    QTest::addColumn<QPoint>("saved"); // left, top; (-1, -1): exactly touching bottom right
    const struct {
        const char* name;
        WindowManager wm;
    } wms[] = {{"openbox", WindowManager::Openbox},
               {"xfwm4", WindowManager::Xfwm4},
               {"icewm", WindowManager::IceWM},
               {"no window manager", WindowManager::None}};
    for (const auto& w : wms) {
        QTest::addRow("%s, top 450 left 600", w.name) << w.wm << QPoint(600, 450);
        QTest::addRow("%s, top 2000 left 3000", w.name) << w.wm << QPoint(3000, 2000);
        QTest::addRow("%s, top -20 left -5", w.name) << w.wm << QPoint(-5, -20);
        QTest::addRow("%s, exact fit", w.name) << w.wm << QPoint(-1, -1);
    }
}

// On a 640 x 480 screen the stored place is kept on the screen by the frame's real size: the
// 10-pixel gaps are measured to the frame's edges.
void TestDesktops::keptOnTheScreenByItsFrame() {
    QFETCH(WindowManager, wm);
    QFETCH(QPoint, saved);
    Desk desk(wm, QSize(640, 480));
    if (!desk.x->skipReason.isEmpty()) QSKIP(qPrintable(desk.x->skipReason));
    QSize frameSize;
    if (saved == QPoint(-1, -1)) {
        // The frame's size from a start first.
        desk.store(100, 100);
        QProcess probe;
        const QString window = desk.start(probe, "orvalin", kLauncher);
        QVERIFY(!window.isEmpty());
        frameSize = desk.settledFrame(window).size();
        QVERIFY(desk.x->closeAndWait(window, probe));
        saved = QPoint(640 - frameSize.width(), 480 - frameSize.height());
    }
    desk.store(saved.y(), saved.x());
    QProcess orvalin;
    const QString window = desk.start(orvalin, "orvalin", kLauncher);
    QVERIFY(!window.isEmpty());
    const QRect frame = desk.settledFrame(window);
    const QPoint expected = keptOnScreen(saved, frame.size(), desk.screen);
    QVERIFY2(frame.topLeft() == expected,
             qPrintable(describe(frame) +
                        QStringLiteral(", expected at %1,%2").arg(expected.x()).arg(expected.y())));
    QVERIFY(desk.x->closeAndWait(window, orvalin));
    QCOMPARE(desk.stored(), frame.topLeft());
    qInfo("%s: frame %s", QTest::currentDataTag(), qPrintable(describe(frame)));
}

void TestDesktops::overAndAboutKeepThePlace_data() {
    windowManagers(true);
}

// Over, the About box and its OK leave the window where it stands; the About box's frame is
// centred in the work area.
void TestDesktops::overAndAboutKeepThePlace() {
    QFETCH(WindowManager, wm);
    Desk desk(wm, QSize(1024, 768));
    if (!desk.x->skipReason.isEmpty()) QSKIP(qPrintable(desk.x->skipReason));
    desk.store(150, 250);
    QProcess orvalin;
    const QString window = desk.start(orvalin, "orvalin", kLauncher);
    QVERIFY(!window.isEmpty());
    const QRect frame = desk.settledFrame(window);
    QCOMPARE(frame.topLeft(), QPoint(250, 150));
    XSession& x = *desk.x;
    // The About button and Over stand at the right of a one-button window, 193 wide.
    x.click(window, QPoint(193 - 26 + 10, 34)); // Over, up
    x.click(window, QPoint(193 - 26 + 10, 34)); // and down again
    QCOMPARE(desk.settledFrame(window), frame);
    x.click(window, QPoint(193 - 26 + 10, 12)); // the About button
    const QString about = findWindow(x, QStringLiteral("^About $"));
    QVERIFY(!about.isEmpty());
    const QRect box = desk.settledFrame(about);
    const QPoint off = box.center() - workArea(x, desk.screen).center();
    QVERIFY2(qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1, qPrintable(describe(box)));
    x.xdotool({"windowfocus", "--sync", about});
    x.xdotool({"key", "Return"});
    // Shown again (Qt may give it a new native window).
    const QString back = findWindow(x, kLauncher);
    QVERIFY(!back.isEmpty());
    QCOMPARE(desk.settledFrame(back), frame);
    QVERIFY(x.closeAndWait(back, orvalin));
    QCOMPARE(desk.stored(), frame.topLeft());
}

void TestDesktops::placeSurvivesTheSessionsEnd_data() {
    QTest::addColumn<int>("signal"); // 0: the X server goes first
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("the X server killed first") << 0;
}

// Moved to 100,100 and then ended as the end of a session ends it: a signal closes the window as
// its own close does (the program ends normally, not by the signal); where the X server goes first
// there is no close, and the place of the last move is on disk already.
void TestDesktops::placeSurvivesTheSessionsEnd() {
    QFETCH(int, signal);
    Desk desk(WindowManager::Openbox, QSize(1024, 768));
    if (!desk.x->skipReason.isEmpty()) QSKIP(qPrintable(desk.x->skipReason));
    desk.store(300, 400);
    QProcess orvalin;
    const QString window = desk.start(orvalin, "orvalin", kLauncher);
    QVERIFY(!window.isEmpty());
    QCOMPARE(desk.settledFrame(window).topLeft(), QPoint(400, 300));
    // The window (its client area) moved to 100,100, as a program moves it; the frame's
    // top-left, where it then stands, is what is stored.
    desk.x->xdotool({"windowmove", "--sync", window, "100", "100"});
    const QRect moved = desk.settledFrame(window);
    QCOMPARE(desk.x->clientGeometry(window).topLeft(), QPoint(100, 100));
    if (signal != 0) {
        QCOMPARE(::kill(pid_t(orvalin.processId()), signal), 0);
        QVERIFY(orvalin.waitForFinished(10000));
        QCOMPARE(orvalin.exitStatus(), QProcess::NormalExit);
        QCOMPARE(orvalin.exitCode(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(desk.stored(), moved.topLeft(), 10000);
        QCOMPARE(::kill(pid_t(desk.x->serverPid()), SIGTERM), 0);
        if (!orvalin.waitForFinished(10000)) {
            orvalin.kill();
            orvalin.waitForFinished();
            QFAIL("the launcher outlived its X server");
        }
    }
    QCOMPARE(desk.stored(), moved.topLeft());
    qInfo("%s: frame %s stored", QTest::currentDataTag(), qPrintable(describe(moved)));
}

// With a session manager (XSMP): its save at the end of the session writes the place before
// anything closes the window, and its order to die then ends the launcher.
void TestDesktops::placeStoredAtTheSessionManagersSave() {
#if ORVA_HAVE_SM
    Desk desk(WindowManager::Openbox, QSize(1024, 768));
    if (!desk.x->skipReason.isEmpty()) QSKIP(qPrintable(desk.x->skipReason));
    SessionManager sm;
    if (!sm.error.isEmpty()) QSKIP(qPrintable("no session manager: " + sm.error));
    QVERIFY2(!sm.networkIds.contains("tcp/"), qPrintable(sm.networkIds)); // local sockets only
    desk.store(300, 400);
    QProcess orvalin;
    QProcessEnvironment env = desk.environment();
    env.insert("SESSION_MANAGER", sm.networkIds);
    orvalin.setProcessEnvironment(env);
    orvalin.setProcessChannelMode(QProcess::ForwardedChannels);
    orvalin.start(desk.dir.filePath("orvalin"), {});
    QVERIFY(orvalin.waitForStarted());
    // Qt registers with the session manager while the application object is made.
    QVERIFY(sm.pump([&] { return sm.registered; }, 20000));
    const QString window = findWindow(*desk.x, kLauncher);
    QVERIFY(!window.isEmpty());
    desk.x->xdotool({"windowmove", "--sync", window, "100", "100"});
    const QRect moved = desk.settledFrame(window);
    QCOMPARE(desk.x->clientGeometry(window).topLeft(), QPoint(100, 100));
    // Once the move's own store is on disk, something else is put there: what the save writes
    // is then seen.
    QVERIFY(sm.pump([&] { return desk.stored() == moved.topLeft(); }, 10000));
    desk.store(1, 1);
    const int saves = sm.savesDone;
    QVERIFY(sm.saveForShutdown());
    QVERIFY(sm.pump([&] { return sm.savesDone > saves; }, 20000));
    QCOMPARE(desk.stored(), moved.topLeft());
    QCOMPARE(orvalin.state(), QProcess::Running); // the session manager ends it, not the save
    QVERIFY(sm.die());
    QVERIFY(sm.pump(
        [&] {
            orvalin.waitForFinished(0); // (false once it has ended)
            return orvalin.state() == QProcess::NotRunning;
        },
        10000));
    QCOMPARE(orvalin.exitCode(), 0);
    QCOMPARE(orvalin.exitStatus(), QProcess::NormalExit);
    QCOMPARE(desk.stored(), moved.topLeft());
#else
    QSKIP("built without libSM");
#endif
}

void TestDesktops::editorCentredByItsFrames_data() {
    windowManagers(true);
}

// The editor's main window, its About box and its Select Icon dialog: each frame's centre is
// the work area's (icewm's task bar takes the bottom of the screen).
void TestDesktops::editorCentredByItsFrames() {
    QFETCH(WindowManager, wm);
    Desk desk(wm, QSize(1024, 768));
    if (!desk.x->skipReason.isEmpty()) QSKIP(qPrintable(desk.x->skipReason));
    XSession& x = *desk.x;
    QProcess orvadex;
    const QString window = desk.start(orvadex, "orvadex", QStringLiteral("^Orvadex v1\\.00$"));
    QVERIFY(!window.isEmpty());
    const QRect main = desk.settledFrame(window);
    const QRect area = workArea(x, desk.screen);
    auto offCentre = [&](const QRect& frame) {
        const QPoint off = frame.center() - area.center();
        return QStringLiteral("frame %1 in work area %2: off by %3, %4")
            .arg(describe(frame), describe(area))
            .arg(off.x())
            .arg(off.y());
    };
    auto centred = [&](const QRect& frame) {
        const QPoint off = frame.center() - area.center();
        return qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1;
    };
    QVERIFY2(centred(main), qPrintable(offCentre(main)));
    qInfo("%s: main window %s", QTest::currentDataTag(), qPrintable(offCentre(main)));

    // The client area stands below the menu bar: the window is 561 pixels of client and the bar.
    const QRect client = x.clientGeometry(window);
    const int bar = client.height() - 561;
    x.xdotool({"windowfocus", "--sync", window});
    x.xdotool({"key", "alt+h"});
    QTest::qWait(300);
    x.xdotool({"key", "Return"});
    const QString about = findWindow(x, QStringLiteral("^About$"));
    QVERIFY(!about.isEmpty());
    const QRect box = desk.settledFrame(about);
    QVERIFY2(centred(box), qPrintable(offCentre(box)));
    x.xdotool({"windowfocus", "--sync", about});
    x.xdotool({"key", "Return"});

    // A group selected, a new item, its Change Icon.
    x.click(window, QPoint(40, bar + 100));
    x.click(window, QPoint(212 + 48, bar + 256 + 12));
    const QString dialog = [&] {
        for (int attempt = 0; attempt < 5; ++attempt) {
            x.click(window, QPoint(340 + 196 + 52, bar + 224 + 28 + 14));
            QString id = findWindow(x, QStringLiteral("^Select Icon$"), 3000);
            if (!id.isEmpty()) return id;
        }
        return QString();
    }();
    QVERIFY(!dialog.isEmpty());
    const QRect icons = desk.settledFrame(dialog);
    QVERIFY2(centred(icons), qPrintable(offCentre(icons)));
    QCOMPARE(x.clientGeometry(dialog).size(), QSize(455, 264));
    x.closeWindow(dialog);
    QTest::qWait(300);
    x.closeAndWait(window, orvadex);
}

void TestDesktops::placeKeptAcrossAChangeOfScale_data() {
    QTest::addColumn<bool>("firstAtTwice"); // the first start at QT_SCALE_FACTOR=2, the next at 1
    QTest::addColumn<bool>("moved");        // the first start's window moved before its close
    QTest::newRow("stored at 1x, shown at 2x") << false << false;
    QTest::newRow("stored at 2x, shown at 1x") << true << false;
    QTest::newRow("moved at 1x, shown at 2x") << false << true;
    QTest::newRow("moved at 2x, shown at 1x") << true << true;
}

// The place is stored in the screen's device pixels: under openbox, a window closed at one
// scale comes back at the other where it stood, within the device pixel that halving the
// frame's odd extents leaves (at 2x a client area stands on even device pixels only).
void TestDesktops::placeKeptAcrossAChangeOfScale() {
    QFETCH(bool, firstAtTwice);
    QFETCH(bool, moved);
    Desk desk(WindowManager::Openbox, QSize(1024, 768));
    if (!desk.x->skipReason.isEmpty()) QSKIP(qPrintable(desk.x->skipReason));
    desk.store(150, 200);
    auto near = [](QPoint a, QPoint b) {
        return qAbs(a.x() - b.x()) <= 1 && qAbs(a.y() - b.y()) <= 1;
    };
    QProcess first;
    QString window = desk.start(first, "orvalin", kLauncher, firstAtTwice);
    QVERIFY(!window.isEmpty());
    QRect before = desk.settledFrame(window);
    QVERIFY2(near(before.topLeft(), QPoint(200, 150)), qPrintable(describe(before)));
    if (moved) {
        desk.x->xdotool({"windowmove", "--sync", window, "400", "300"});
        before = desk.settledFrame(window);
        QCOMPARE(desk.x->clientGeometry(window).topLeft(), QPoint(400, 300));
    }
    QVERIFY(desk.x->closeAndWait(window, first));
    QVERIFY2(near(desk.stored(), before.topLeft()), qPrintable(describe(before)));

    QProcess next;
    window = desk.start(next, "orvalin", kLauncher, !firstAtTwice);
    QVERIFY(!window.isEmpty());
    const QRect after = desk.settledFrame(window);
    QVERIFY2(near(after.topLeft(), before.topLeft()),
             qPrintable(describe(before) + " came back at " + describe(after)));
    // Drawn at the other scale: a one-button window is 193 x 67 at 1x.
    QCOMPARE(desk.x->clientGeometry(window).size(),
             firstAtTwice ? QSize(193, 67) : QSize(386, 134));
    QVERIFY(desk.x->closeAndWait(window, next));
    qInfo("%s: frame %s, then %s", QTest::currentDataTag(), qPrintable(describe(before)),
          qPrintable(describe(after)));
}

// At twice the scale on a 1280 x 800 screen the editor is larger than the work area: its frame
// opens inside the work area, title bar and top-left corner on the screen.
void TestDesktops::editorAtTwiceTheScale() {
    Desk desk(WindowManager::Openbox, QSize(1280, 800));
    if (!desk.x->skipReason.isEmpty()) QSKIP(qPrintable(desk.x->skipReason));
    QProcess orvadex;
    const QString window =
        desk.start(orvadex, "orvadex", QStringLiteral("^Orvadex v1\\.00$"), /*twiceTheScale=*/true);
    QVERIFY(!window.isEmpty());
    const QRect frame = desk.settledFrame(window);
    const QRect area = workArea(*desk.x, desk.screen);
    QVERIFY2(area.contains(frame), qPrintable(describe(frame) + " in " + describe(area)));
    // At the work area's top-left, within the device pixel that halving the frame's odd
    // extents leaves.
    QVERIFY2((frame.topLeft() - area.topLeft()).manhattanLength() <= 2,
             qPrintable(describe(frame)));
    qInfo("at 2x: frame %s", qPrintable(describe(frame)));
    // The picture a reviewer looks at: the client area in its scroll area.
    QTest::qWait(300);
    const QString dir = QStringLiteral(ORVA_ARTEFACT_DIR);
    QDir().mkpath(dir);
    desk.x->grab(window).save(dir + "/orvadex-2x-larger-than-the-screen.png");
    desk.x->closeAndWait(window, orvadex);
}

QTEST_MAIN(TestDesktops)
#include "test_desktops.moc"

// Run minimized on a real X server: the launcher's program start (DesktopProgramStarter, and
// once the real orvalin with an item whose RunMinimized is 1) starts a Qt program, a GTK
// program (obconf), an Xt program (xterm) and a Qt program behind a wrapper script, under
// openbox and on a bare server, idle and with a busy loop on every core. Minimized, the
// program's first window ends iconic and stays so; shown normally, it stays normal. Without a
// window manager nothing can iconify it, and it stays as it opened. Also the environment the
// real launcher hands its programs under a Wayland session, and the display they open on when
// the launcher was shown on another display than its DISPLAY names (-display).
#include "launcher/seams.h"
#include "platform/programs/winexec.h"
#include "platform/programs/x11/minimize.h"
#include "tests/common/testfiles.h"
#include "tests/common/xsession.h"
#include "tests/launcher/launcherfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <csignal>
#include <memory>
#include <thread>
#include <xcb/xcb.h>

using orva::test::WindowManager;
using orva::test::XSession;

namespace {

enum class Program { Qt, Gtk, Xt, Wrapper, WrapperGone, QtRestoring, NoPid, WrapperSession };

// How the real launcher learns its display: DISPLAY alone, or the -display option with DISPLAY
// naming another server or not set at all.
enum class Told { ByDisplay, ByOptionBesideAnother, ByOptionAlone };

// A look at one window from outside, on its own connection.
class XLook {
public:
    explicit XLook(const QString& display) {
        c_ = xcb_connect(display.toLatin1().constData(), nullptr);
    }
    ~XLook() { xcb_disconnect(c_); }
    bool ok() const { return !xcb_connection_has_error(c_); }

    // WM_STATE's state: 1 normal, 3 iconic, -1 none.
    int wmState(xcb_window_t w) {
        const xcb_atom_t a = atom("WM_STATE");
        return int(firstWord(w, a, a, 2));
    }
    bool exists(xcb_window_t w) { return attributes(w) != nullptr; }
    bool viewable(xcb_window_t w) {
        const Attributes r = attributes(w);
        return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    bool hasMachine(xcb_window_t w) {
        const Reply r = property(w, atom("WM_CLIENT_MACHINE"), XCB_ATOM_STRING, 64);
        return r && xcb_get_property_value_length(r.get()) > 0;
    }
    long pid(xcb_window_t w) { return firstWord(w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1); }

    xcb_connection_t* connection() const { return c_; }
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name),
                                        nullptr);
        xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }
    // Up to longs 32-bit units of a property of w, as the server holds it (null on no reply).
    using Reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&free)>;
    Reply property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type, std::uint32_t longs) {
        return Reply(
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, type, 0, longs), nullptr),
            &free);
    }

private:
    // The window's attributes, null where there is no such window.
    using Attributes = std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)>;
    Attributes attributes(xcb_window_t w) {
        return Attributes(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr), &free);
    }
    // A property's first 32-bit value, -1 where it has none.
    long firstWord(xcb_window_t w, xcb_atom_t name, xcb_atom_t type, std::uint32_t longs) {
        const Reply r = property(w, name, type, longs);
        return r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4
                   ? long(*static_cast<std::uint32_t*>(xcb_get_property_value(r.get())))
                   : -1;
    }
    xcb_connection_t* c_;
};

// Openbox names itself on the root window a moment before it manages what is mapped: a window
// mapped in between is never managed (seen in about one start in four). A window of our own is
// mapped until one is managed, so the cases start on a window manager that is at work.
bool untilManaging(const QString& display) {
    XLook look(display);
    if (!look.ok()) return false;
    xcb_connection_t* c = look.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t list = look.atom("_NET_CLIENT_LIST");
    bool managed = false;
    for (int attempt = 0; attempt < 20 && !managed; ++attempt) {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, w);
        xcb_flush(c);
        for (int i = 0; i < 20 && !managed; ++i) {
            QThread::msleep(25);
            const XLook::Reply r = look.property(root, list, XCB_ATOM_WINDOW, 4096);
            if (r && r->format == 32) {
                auto* ids = static_cast<xcb_window_t*>(xcb_get_property_value(r.get()));
                for (int k = 0; k < xcb_get_property_value_length(r.get()) / 4; ++k)
                    managed = managed || ids[k] == w;
            }
        }
        xcb_destroy_window(c, w);
        xcb_flush(c);
    }
    return managed;
}

long sessionOf(long pid) {
    const QList<QByteArray> rest = orva::test::procStatFields(pid);
    return rest.size() > 3 ? rest[3].toLong() : -1;
}

void writeScript(const QString& path, const QByteArray& body) {
    QVERIFY(orva::test::writeScript(path, body));
}

// A busy loop on every core while it lives, each bounded in time should the test die.
class Load {
public:
    Load() {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral("timeout"),
                     {QStringLiteral("90"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("while :; do :; done")});
            p->waitForStarted();
            loops_.push_back(std::move(p));
        }
    }
    ~Load() {
        // timeout passes SIGTERM on to its loop; killed outright, it would leave the loop running.
        for (auto& p : loops_)
            p->terminate();
        for (auto& p : loops_)
            if (!p->waitForFinished(3000)) p->kill();
    }

private:
    std::vector<std::unique_ptr<QProcess>> loops_;
};

} // namespace

class TestRunMinimized : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void startedAsAsked_data();
    void startedAsAsked();
    void watchEnds_data();
    void watchEnds();
    void windowIdTakenOver();
    void fromTheLauncher_data();
    void fromTheLauncher();
    void launcherEnvironment_data();
    void launcherEnvironment();

private:
    XSession& session(bool wm) { return wm ? *openbox_ : *bare_; }
    // The program's top-level window by its title (iconic ones too), once it is there.
    xcb_window_t findWindow(XSession& x, const QString& title, int ms = 30000);
    // Whether the window keeps the state for ms: iconic (3), normal (1) or, without a window
    // manager, viewable (0).
    bool keeps(XSession& x, xcb_window_t w, int state, int ms);
    // Ends the program of the window, with everything in its session, and waits until the
    // window is gone.
    void endProgramOf(XSession& x, xcb_window_t w);

    std::unique_ptr<XSession> openbox_, bare_;
    QTemporaryDir scripts_;
    QList<QPair<QString, xcb_window_t>> started_;
};

void TestRunMinimized::initTestCase() {
    bare_ = std::make_unique<XSession>();
    if (!bare_->skipReason.isEmpty()) QSKIP(qPrintable(bare_->skipReason));
    openbox_ = std::make_unique<XSession>(WindowManager::Openbox);
    if (!openbox_->skipReason.isEmpty()) QSKIP(qPrintable(openbox_->skipReason));
    QVERIFY2(untilManaging(openbox_->display), "openbox manages no window");
    // A wrapper that waits for its program, and one that leaves it running and ends.
    writeScript(scripts_.filePath("wrap"), "\"$@\"");
    writeScript(scripts_.filePath("wrapgone"), "\"$@\" &");
    // One whose program leads a session of its own: a child in the process tree still.
    writeScript(scripts_.filePath("wrapsid"), "setsid \"$@\"");
    // One that ends another program (its first argument) before it starts its own.
    writeScript(scripts_.filePath("takeover"),
                "sleep 0.5; kill \"$1\"; sleep 1; shift; exec \"$@\"");
}

void TestRunMinimized::cleanup() {
    orva::programs::SetMinimizeObserver({});
    for (const auto& [display, w] : started_) {
        XSession& x = display == openbox_->display ? *openbox_ : *bare_;
        endProgramOf(x, w);
    }
    started_.clear();
}

void TestRunMinimized::cleanupTestCase() {
    openbox_.reset();
    bare_.reset();
}

xcb_window_t TestRunMinimized::findWindow(XSession& x, const QString& title, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        const QString ids =
            x.xdotool({QStringLiteral("search"), QStringLiteral("--name"),
                       QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
        XLook look(x.display);
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (look.hasMachine(id.toUInt())) return id.toUInt(); // a client's top level
        QTest::qWait(50);
    }
    return 0;
}

bool TestRunMinimized::keeps(XSession& x, xcb_window_t w, int state, int ms) {
    XLook look(x.display);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        const bool holds = state == 0 ? look.viewable(w) : look.wmState(w) == state;
        if (!holds) return false;
        QTest::qWait(50);
    }
    return true;
}

void TestRunMinimized::endProgramOf(XSession& x, xcb_window_t w) {
    XLook look(x.display);
    const long pid = look.pid(w);
    const long sid = pid > 0 ? sessionOf(pid) : -1;
    // The program leads its session and its process group (the start made both).
    if (sid > 1) ::kill(pid_t(-sid), SIGTERM);
    if (pid > 1) ::kill(pid_t(pid), SIGTERM);
    // A program that names no process: its connection closed by the server.
    if (pid <= 0) x.xdotool({QStringLiteral("windowkill"), QString::number(w)});
    // The next case looks for its window by title, and obconf's is always the same: the window
    // of a program that is still on its way out would be taken for the new one's.
    QTRY_VERIFY2_WITH_TIMEOUT(!look.exists(w), "the ended program's window is still there", 10000);
}

void TestRunMinimized::startedAsAsked_data() {
    QTest::addColumn<int>("program");
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("show");
    const std::pair<Program, const char*> programs[] = {
        {Program::Qt, "Qt"},
        {Program::Gtk, "obconf"},
        {Program::Xt, "xterm"},
        {Program::Wrapper, "Qt behind a wrapper"},
        {Program::WrapperGone, "Qt behind a wrapper that ended"}};
    for (auto [program, name] : programs) {
        for (bool busy : {false, true})
            QTest::addRow("%s, openbox, minimized%s", name, busy ? ", busy" : "")
                << int(program) << true << busy << orva::programs::SW_MINIMIZE;
        QTest::addRow("%s, openbox, shown", name)
            << int(program) << true << false << orva::programs::SW_SHOW;
        QTest::addRow("%s, no window manager, minimized", name)
            << int(program) << false << false << orva::programs::SW_MINIMIZE;
    }
    QTest::addRow("Qt, no window manager, shown")
        << int(Program::Qt) << false << false << orva::programs::SW_SHOW;
    QTest::addRow("Qt behind a wrapper, in a session of its own, openbox, minimized")
        << int(Program::WrapperSession) << true << false << orva::programs::SW_MINIMIZE;
    // xcalc publishes no _NET_WM_PID: its process is known from its X connection.
    for (bool wm : {true, false})
        QTest::addRow("xcalc, %s, minimized", wm ? "openbox" : "no window manager")
            << int(Program::NoPid) << wm << false << orva::programs::SW_MINIMIZE;
    for (bool busy : {false, true})
        QTest::addRow("Qt that restores its window twice, openbox, minimized%s",
                      busy ? ", busy" : "")
            << int(Program::QtRestoring) << true << busy << orva::programs::SW_MINIMIZE;
}

void TestRunMinimized::startedAsAsked() {
    QFETCH(int, program);
    QFETCH(bool, windowManager);
    QFETCH(bool, busy);
    QFETCH(int, show);
    XSession& x = session(windowManager);
    static int serial = 0;
    QString title = QStringLiteral("orva-runminimized-%1").arg(++serial);
    const QString qtWindow = QStringLiteral(ORVA_TEST_WINDOW) + QLatin1Char(' ') + title;
    QString command;
    const char* needed = nullptr; // a program the case starts that may not be installed
    switch (Program(program)) {
    case Program::Qt:
        command = qtWindow;
        break;
    case Program::Gtk:
        needed = "obconf";
        command = QStringLiteral("obconf");
        title = QStringLiteral("Openbox Configuration Manager");
        break;
    case Program::Xt:
        needed = "xterm";
        command = QStringLiteral("xterm -title %1 -e sleep 60").arg(title);
        break;
    case Program::Wrapper:
        command = scripts_.filePath(QStringLiteral("wrap")) + QLatin1Char(' ') + qtWindow;
        break;
    case Program::WrapperGone:
        command = scripts_.filePath(QStringLiteral("wrapgone")) + QLatin1Char(' ') + qtWindow;
        break;
    case Program::QtRestoring:
        command = qtWindow + QStringLiteral(" 60 2");
        break;
    case Program::WrapperSession:
        command = scripts_.filePath(QStringLiteral("wrapsid")) + QLatin1Char(' ') + qtWindow;
        break;
    case Program::NoPid:
        needed = "xcalc";
        command = QStringLiteral("xcalc -title %1").arg(title);
        break;
    }
    if (needed && QStandardPaths::findExecutable(QString::fromLatin1(needed)).isEmpty())
        QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(needed))));

    QList<orva::programs::MinimizeOutcome> outcomes;
    orva::programs::SetMinimizeObserver(
        [&](const orva::programs::MinimizeOutcome& o) { outcomes.append(o); });
    std::unique_ptr<Load> load;
    if (busy) load = std::make_unique<Load>();
    // This process runs on a display of its own: the program opens on the one it is given.
    orvalin::DesktopProgramStarter starter(orva::files::PosixFileSystem(), {},
                                           x.display.toStdString());
    QVERIFY(starter.WinExec(command.toStdString(), show) > 31);
    const xcb_window_t w = findWindow(x, title);
    QVERIFY2(w, "the program's window did not appear");
    started_.append({x.display, w});

    if (show == orva::programs::SW_SHOW) {
        QTRY_VERIFY_WITH_TIMEOUT(
            windowManager ? XLook(x.display).wmState(w) == 1 : XLook(x.display).viewable(w), 20000);
        QVERIFY(keeps(x, w, windowManager ? 1 : 0, 2000));
        QVERIFY(outcomes.isEmpty()); // nothing watched
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!outcomes.isEmpty(), orva::programs::kNoWindowMs + 5000);
    const orva::programs::MinimizeOutcome o = outcomes.front();
    QCOMPARE(o.window, unsigned(w));
    // Behind a wrapper, the window names another process than the started one.
    const bool wrapped = Program(program) == Program::Wrapper ||
                         Program(program) == Program::WrapperGone ||
                         Program(program) == Program::WrapperSession;
    if (wrapped) QVERIFY(XLook(x.display).pid(w) != long(o.pid));
    if (!windowManager) {
        // Nothing can iconify it: left as it opened, and the watch ended at once.
        QCOMPARE(int(o.end), int(orva::programs::MinimizeOutcome::NoWindowManager));
        QCOMPARE(o.requests, 0);
        QVERIFY(keeps(x, w, 0, 1500));
        return;
    }
    QCOMPARE(int(o.end), int(orva::programs::MinimizeOutcome::Held));
    // Each return to the normal state was answered with another request.
    // (A window manager may write the normal state more than once for one return.)
    if (Program(program) == Program::QtRestoring) QVERIFY(o.requests >= 3);
    qInfo("window after %d ms, iconic %d ms later, %d iconify requests", o.windowMs,
          o.iconicMs - o.windowMs, o.requests);
    load.reset();
    // Left to the user from here: still iconic a good while after the watch ended.
    QVERIFY(keeps(x, w, 3, 2000));
    QVERIFY(!XLook(x.display).viewable(w));
}

void TestRunMinimized::watchEnds_data() {
    QTest::addColumn<bool>("window");
    QTest::newRow("a window that never holds: 10 s after it appeared") << true;
    QTest::newRow("no window at all: 30 s after the start") << false;
}

void TestRunMinimized::watchEnds() {
    // The watch gives up in time, whatever the program does, and leaves it alone then.
    QFETCH(bool, window);
    XSession& x = *openbox_;
    const QString title = QStringLiteral("orva-runminimized-stubborn-%1").arg(window);
    const QString command = window
                                ? QStringLiteral("%1 %2 60 0 stubborn").arg(ORVA_TEST_WINDOW, title)
                                : QStringLiteral("sleep 40");
    QList<orva::programs::MinimizeOutcome> outcomes;
    orva::programs::SetMinimizeObserver(
        [&](const orva::programs::MinimizeOutcome& o) { outcomes.append(o); });
    orvalin::DesktopProgramStarter starter(orva::files::PosixFileSystem(), {},
                                           x.display.toStdString());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(starter.WinExec(command.toStdString(), orva::programs::SW_MINIMIZE) > 31);
    xcb_window_t w = 0;
    if (window) {
        w = findWindow(x, title);
        QVERIFY(w);
        started_.append({x.display, w});
    }
    QTRY_VERIFY_WITH_TIMEOUT(!outcomes.isEmpty(), orva::programs::kNoWindowMs + 10000);
    const orva::programs::MinimizeOutcome o = outcomes.front();
    if (window) {
        QCOMPARE(int(o.end), int(orva::programs::MinimizeOutcome::WindowTimedOut));
        QCOMPARE(o.window, unsigned(w));
        QVERIFY(o.requests > 2);
        qInfo("gave up after %d requests", o.requests);
        // From the window's appearance to the end: the bound, with the event loop's slack.
        QVERIFY(clock.elapsed() - o.windowMs >= orva::programs::kWindowMs - 100);
        QVERIFY(clock.elapsed() < o.windowMs + orva::programs::kWindowMs + 3000);
        // No more requests: the program's own wish holds from now on (it hides and shows its
        // window again and again, but it is never iconic again).
        QTRY_COMPARE_WITH_TIMEOUT(XLook(x.display).wmState(w), 1, 5000);
        QTest::qWait(400); // a request still on its way when the watch ended, undone
        XLook look(x.display);
        for (QElapsedTimer after; !after.isValid() || after.elapsed() < 1500; QTest::qWait(20)) {
            if (!after.isValid()) after.start();
            QVERIFY(look.wmState(w) != 3);
        }
    } else {
        QCOMPARE(int(o.end), int(orva::programs::MinimizeOutcome::NoWindow));
        QCOMPARE(o.window, 0u);
        QVERIFY(clock.elapsed() >= orva::programs::kNoWindowMs - 100);
        ::kill(o.pid, SIGTERM);
    }
}

void TestRunMinimized::windowIdTakenOver() {
    // Another program's window, there when the watch starts, ends; the server gives its id to
    // the started program's first window, which must still be found and iconified.
    XSession& x = *openbox_;
    QProcess other;
    other.setProcessEnvironment(x.environment());
    other.start(QStringLiteral(ORVA_TEST_WINDOW), {QStringLiteral("orva-runminimized-other")});
    QVERIFY(other.waitForStarted());
    const xcb_window_t before = findWindow(x, QStringLiteral("orva-runminimized-other"));
    QVERIFY(before);
    QList<orva::programs::MinimizeOutcome> outcomes;
    orva::programs::SetMinimizeObserver(
        [&](const orva::programs::MinimizeOutcome& o) { outcomes.append(o); });
    const QString title = QStringLiteral("orva-runminimized-takeover");
    const QString command =
        QStringLiteral("%1 %2 %3 %4")
            .arg(scripts_.filePath(QStringLiteral("takeover")), QString::number(other.processId()),
                 QStringLiteral(ORVA_TEST_WINDOW), title);
    orvalin::DesktopProgramStarter starter(orva::files::PosixFileSystem(), {},
                                           x.display.toStdString());
    QVERIFY(starter.WinExec(command.toStdString(), orva::programs::SW_MINIMIZE) > 31);
    // No connection of the test's own until then: it could take the freed id base.
    QTRY_VERIFY_WITH_TIMEOUT(!outcomes.isEmpty(), orva::programs::kNoWindowMs + 5000);
    const xcb_window_t w = findWindow(x, title);
    QVERIFY(w);
    started_.append({x.display, w});
    QCOMPARE(w, before); // the case the test is about
    QCOMPARE(outcomes.front().window, unsigned(w));
    QCOMPARE(int(outcomes.front().end), int(orva::programs::MinimizeOutcome::Held));
    QVERIFY(keeps(x, w, 3, 1000));
}

void TestRunMinimized::fromTheLauncher_data() {
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<int>("runMinimized");
    QTest::addColumn<int>("told"); // how the launcher is told its display
    QTest::newRow("openbox, RunMinimized 1") << true << 1 << int(Told::ByDisplay);
    QTest::newRow("openbox, RunMinimized 0") << true << 0 << int(Told::ByDisplay);
    QTest::newRow("no window manager, RunMinimized 1") << false << 1 << int(Told::ByDisplay);
    // -display: the programs open beside the launcher, whatever DISPLAY says.
    for (int runMinimized : {1, 0}) {
        QTest::addRow("openbox by -display, DISPLAY another server's, RunMinimized %d",
                      runMinimized)
            << true << runMinimized << int(Told::ByOptionBesideAnother);
        QTest::addRow("openbox by -display, DISPLAY unset, RunMinimized %d", runMinimized)
            << true << runMinimized << int(Told::ByOptionAlone);
    }
}

void TestRunMinimized::fromTheLauncher() {
    QFETCH(bool, windowManager);
    QFETCH(int, runMinimized);
    QFETCH(int, told);
    if (!QFile::exists(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin"))
        QSKIP("orvalin is not built");
    XSession& x = session(windowManager);
    XSession& another = session(!windowManager);
    QTemporaryDir storeDir, configDir;
    const std::string root = storeDir.path().toStdString() + "/";
    const QString title = QStringLiteral("orva-from-launcher-%1-%2-%3")
                              .arg(windowManager)
                              .arg(runMinimized)
                              .arg(told);
    // The program says which display it was given, then becomes the window.
    const QString marker = storeDir.filePath("DISPLAY.TXT");
    writeScript(storeDir.filePath("showdisplay"),
                "echo \"${DISPLAY-unset}\" > '" + marker.toUtf8() + "'; exec \"$@\"");
    orvalin::test::makeItem(orvalin::test::makeGroup(root, "TOOLS", "Tools"), "WIN",
                            {"A window",
                             QStringLiteral("%1 %2 %3")
                                 .arg(storeDir.filePath("showdisplay"), ORVA_TEST_WINDOW, title)
                                 .toStdString(),
                             "", std::int16_t(runMinimized)});
    const QString exe = storeDir.filePath("orvalin");
    QVERIFY(QFile::copy(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin", exe));
    QProcess orvalin;
    QProcessEnvironment env = x.environment();
    env.insert("XDG_CONFIG_HOME", configDir.path());
    env.remove("WAYLAND_DISPLAY");
    QStringList args;
    if (Told(told) != Told::ByDisplay) args << "-display" << x.display;
    if (Told(told) == Told::ByOptionBesideAnother) env.insert("DISPLAY", another.display);
    if (Told(told) == Told::ByOptionAlone) env.remove("DISPLAY");
    orvalin.setProcessEnvironment(env);
    orvalin.start(exe, args);
    QVERIFY(orvalin.waitForStarted());
    const QString launcher = x.findWindow(QStringLiteral("Orvalin v1.00"), 300);
    QVERIFY2(!launcher.isEmpty(), orvalin.readAllStandardError().constData());

    xcb_window_t w = 0;
    for (int attempt = 0; attempt < 5 && !w; ++attempt) {
        x.xdotool({"mousemove", "--window", launcher, "19", "19", "click", "1"});
        w = findWindow(x, title, 5000);
    }
    QVERIFY2(w, "the button did not start its program");
    started_.append({x.display, w});
    QFile given(marker);
    QVERIFY(given.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(given.readAll()), x.display + "\n");
    const QString elsewhere =
        another.xdotool({QStringLiteral("search"), QStringLiteral("--name"),
                         QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    QVERIFY2(elsewhere.isEmpty(), "the program opened on another display");
    if (windowManager && runMinimized == 1) {
        QTRY_COMPARE_WITH_TIMEOUT(XLook(x.display).wmState(w), 3, 15000);
        // Held for the watch's hold time and left so after it.
        QVERIFY(keeps(x, w, 3, orva::programs::kHoldMs + 2000));
    } else if (windowManager) {
        QTRY_COMPARE_WITH_TIMEOUT(XLook(x.display).wmState(w), 1, 15000);
        QVERIFY(keeps(x, w, 1, 2000));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(XLook(x.display).viewable(w), 15000);
        QVERIFY(keeps(x, w, 0, 2000));
    }
    QVERIFY(x.closeAndWait(launcher, orvalin));
}

void TestRunMinimized::launcherEnvironment_data() {
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<QString>("platform"); // what the user gave; "-" = not set
    QTest::addColumn<QString>("inProgram");
    QTest::newRow("Wayland, nothing chosen: the launcher's xcb stays its own") << true << "-"
                                                                               << "unset";
    QTest::newRow("Wayland, set empty: empty again") << true << ""
                                                     << "";
    QTest::newRow("Wayland, the user chose xcb: kept") << true << "xcb"
                                                       << "xcb";
    QTest::newRow("X11 session, nothing chosen") << false << "-"
                                                 << "unset";
}

void TestRunMinimized::launcherEnvironment() {
    QFETCH(bool, wayland);
    QFETCH(QString, platform);
    QFETCH(QString, inProgram);
    if (!QFile::exists(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin"))
        QSKIP("orvalin is not built");
    XSession& x = *bare_;
    QTemporaryDir storeDir, configDir;
    const std::string root = storeDir.path().toStdString() + "/";
    const QString marker = storeDir.filePath("ENV.TXT");
    writeScript(storeDir.filePath("envdump"),
                "echo \"${QT_QPA_PLATFORM-unset}\" > '" + marker.toUtf8() + "'");
    orvalin::test::makeItem(orvalin::test::makeGroup(root, "TOOLS", "Tools"), "ENV",
                            {"Environment", storeDir.filePath("envdump").toStdString(), "", 0});
    const QString exe = storeDir.filePath("orvalin");
    QVERIFY(QFile::copy(qEnvironmentVariable("ORVA_BIN_DIR") + "/orvalin", exe));
    QProcess orvalin;
    QProcessEnvironment env = x.environment();
    env.insert("XDG_CONFIG_HOME", configDir.path());
    env.remove("QT_QPA_PLATFORM");
    if (platform != "-") env.insert("QT_QPA_PLATFORM", platform);
    // A Wayland session as Qt sees one: the launcher then runs through X11 itself.
    if (wayland)
        env.insert("WAYLAND_DISPLAY", "orva-no-such-wayland");
    else
        env.remove("WAYLAND_DISPLAY");
    orvalin.setProcessEnvironment(env);
    orvalin.start(exe, {});
    QVERIFY(orvalin.waitForStarted());
    const QString launcher = x.findWindow(QStringLiteral("Orvalin v1.00"), 300);
    QVERIFY2(!launcher.isEmpty(), orvalin.readAllStandardError().constData());
    QByteArray got;
    for (int attempt = 0; attempt < 5 && got.isEmpty(); ++attempt) {
        x.xdotool({"mousemove", "--window", launcher, "19", "19", "click", "1"});
        for (int i = 0; i < 40 && got.isEmpty(); ++i) {
            QFile f(marker);
            if (f.open(QIODevice::ReadOnly)) got = f.readAll();
            if (got.isEmpty()) QTest::qWait(50);
        }
    }
    QCOMPARE(QString::fromUtf8(got), inProgram + "\n");
    QVERIFY(x.closeAndWait(launcher, orvalin));
}

// The watch runs in a Qt program on X11, so the test is one: its application object stands
// on a bare server of its own; each case gives the starter the session it starts programs on.
int main(int argc, char** argv) {
    std::unique_ptr<XSession> anchor;
    {
        QCoreApplication bootstrap(argc, argv); // QProcess wants an application object
        anchor = std::make_unique<XSession>();
    }
    if (!anchor->skipReason.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("DISPLAY", anchor->display.toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    TestRunMinimized test;
    const int result = QTest::qExec(&test, argc, argv);
    anchor.reset();
    return result;
}

#include "test_runminimized.moc"

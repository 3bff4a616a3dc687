// The editor's boxes above an on-top launcher: the built orvalin (staying on top, as it does
// by default) and orvadex on a private Xvfb under openbox, the stacking order read from the X
// server. An error box that the launcher covered would wait for an answer nobody could see.
#include "store/paths.h"
#include "tests/common/storefixture.h"
#include "tests/common/xsession.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <unistd.h>

using namespace orva::test;

namespace {

bool copyProgram(const QString& from, const QString& to) {
    return QFile::copy(from, to) &&
           QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString hostName() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return QString::fromLocal8Bit(host);
}

// One connection to the display for the looks at its windows.
class XDisplay {
public:
    explicit XDisplay(const QString& name)
        : c_(xcb_connect(name.toLatin1().constData(), nullptr)) {}
    ~XDisplay() {
        if (c_) xcb_disconnect(c_);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    bool ok() const { return c_ && !xcb_connection_has_error(c_); }

    // The root window's children, bottom to top: the frames the window manager stacks.
    QList<xcb_window_t> stackedFrames() const {
        QList<xcb_window_t> out;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(c_, xcb_query_tree(c_, root()), nullptr);
        if (!tree) return out;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            out << kids[i];
        free(tree);
        return out;
    }
    // The top-level ancestor of a client window: its frame (the window itself without one).
    xcb_window_t frameOf(xcb_window_t w) const {
        for (int depth = 0; depth < 16; ++depth) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
            if (!tree) return XCB_WINDOW_NONE;
            const xcb_window_t parent = tree->parent;
            free(tree);
            if (parent == root() || parent == XCB_WINDOW_NONE) return w;
            w = parent;
        }
        return XCB_WINDOW_NONE;
    }
    // The window manager's list of client windows, bottom to top.
    QList<xcb_window_t> clientStacking() const {
        QList<xcb_window_t> out;
        for (uint32_t v : property(root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW))
            out << v;
        return out;
    }
    bool above(xcb_window_t w) const {
        return property(w, "_NET_WM_STATE", XCB_ATOM_ATOM).contains(atom("_NET_WM_STATE_ABOVE"));
    }

private:
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
    xcb_atom_t atom(const char* name) const {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }
    QList<uint32_t> property(xcb_window_t w, const char* name, xcb_atom_t type) const {
        QList<uint32_t> out;
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, atom(name), type, 0, 1024), nullptr);
        if (p && p->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(p));
            for (int i = 0; i < xcb_get_property_value_length(p) / 4; ++i)
                out << v[i];
        }
        free(p);
        return out;
    }

    xcb_connection_t* c_;
};

// Where a window stands among the others, bottom 0; -1 when it is not there.
struct Stacking {
    int launcher = -1, box = -1;
};

} // namespace

class TestBoxesAbove : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void editorBoxesAboveTheLauncher();

private:
    // Waits until both windows are stacked, and the box above the launcher by the window
    // manager's list and by the server's own order of the frames (a few looks, as the window
    // manager restacks a new window after mapping it); the last look.
    static Stacking settledStacking(const XSession& x, xcb_window_t launcher, xcb_window_t box,
                                    bool byFrames);
};

void TestBoxesAbove::initTestCase() {
    const QString bin = qEnvironmentVariable("ORVA_BIN_DIR");
    if (!QFile::exists(bin + "/orvalin") || !QFile::exists(bin + "/orvadex"))
        QSKIP("orvalin and orvadex are not built");
}

Stacking TestBoxesAbove::settledStacking(const XSession& x, xcb_window_t launcher, xcb_window_t box,
                                         bool byFrames) {
    Stacking s;
    QElapsedTimer t;
    t.start();
    int sameLooks = 0;
    while (t.elapsed() < 10000) {
        XDisplay d(x.display);
        if (!d.ok()) return s;
        Stacking now;
        if (byFrames) {
            const QList<xcb_window_t> frames = d.stackedFrames();
            now = {int(frames.indexOf(d.frameOf(launcher))), int(frames.indexOf(d.frameOf(box)))};
        } else {
            const QList<xcb_window_t> clients = d.clientStacking();
            now = {int(clients.indexOf(launcher)), int(clients.indexOf(box))};
        }
        sameLooks =
            now.launcher >= 0 && now.box >= 0 && now.launcher == s.launcher && now.box == s.box
                ? sameLooks + 1
                : 0;
        s = now;
        if (sameLooks >= 3) break;
        QTest::qWait(60);
    }
    return s;
}

// The launcher stays on top; the editor, started after it on a store whose title file cannot
// be made (a directory in its place), shows its error box at start, and later the About box:
// each stands above the launcher.
void TestBoxesAbove::editorBoxesAboveTheLauncher() {
    XSession x(WindowManager::Openbox, QSize(1024, 768));
    if (!x.skipReason.isEmpty()) QSKIP(qPrintable(x.skipReason));
    const QString bin = qEnvironmentVariable("ORVA_BIN_DIR");

    // The launcher on a store of its own with one item, on top (style 3).
    QTemporaryDir launcherStore, editorStore, config;
    QVERIFY(copyProgram(bin + "/orvalin", launcherStore.filePath("orvalin")));
    const std::string group = makeGroup(launcherStore.path().toStdString() + "/", "TOOLS", "Tools");
    const std::string item = makeItemWithoutGlyph(
        group, "TRUE", {.description = "Nothing", .commandLine = "true", .reserved3 = 0});
    QImage glyph(32, 32, QImage::Format_RGB32);
    glyph.fill(Qt::blue);
    QVERIFY(glyph.save(QString::fromStdString(orva::store::ItemGlyph(item)), "BMP"));
    {
        QSettings s(config.path() + "/Orvalin/" + hostName() + ".conf", QSettings::IniFormat);
        s.setValue("ORVALIN/TOP", QStringLiteral("300"));
        s.setValue("ORVALIN/LEFT", QStringLiteral("400"));
        s.setValue("ORVALIN/STYLE", QStringLiteral("3"));
    }
    // The editor on another store, where ORVALIN.CFG is a directory: its start reports that.
    QVERIFY(copyProgram(bin + "/orvadex", editorStore.filePath("orvadex")));
    QVERIFY(QFile::copy(bin + "/ORVADEX.BMP", editorStore.filePath("ORVADEX.BMP")));
    QVERIFY(QDir(editorStore.path()).mkdir("ORVALIN.CFG"));

    QProcessEnvironment env = x.environment();
    env.insert("XDG_CONFIG_HOME", config.path());
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_SCALE_FACTOR");
    env.remove("QT_SCREEN_SCALE_FACTORS");

    QProcess orvalin, orvadex;
    for (QProcess* p : {&orvalin, &orvadex}) {
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
    }
    orvalin.start(launcherStore.filePath("orvalin"), {});
    QVERIFY(orvalin.waitForStarted());
    const QString launcherId = x.findWindow(QStringLiteral("Orvalin v1.00"));
    QVERIFY2(!launcherId.isEmpty(), "the launcher's window did not appear");
    const xcb_window_t launcher = launcherId.toUInt();
    // The premise: the window manager keeps the launcher above other windows.
    QTRY_VERIFY_WITH_TIMEOUT(XDisplay(x.display).above(launcher), 10000);

    orvadex.start(editorStore.filePath("orvadex"), {});
    QVERIFY(orvadex.waitForStarted());
    // The main window shows at once, before the store is read; the box of its start comes
    // after it under the same name, narrower than the main window.
    QString boxId;
    QElapsedTimer sought;
    sought.start();
    while (boxId.isEmpty() && sought.elapsed() < 20000) {
        for (const QString& id : x.windowsNamed(QStringLiteral("Orvadex v1.00")))
            if (x.windowSize(id).width() < 671) boxId = id;
        if (boxId.isEmpty()) QTest::qWait(100);
    }
    QVERIFY2(!boxId.isEmpty(), "the editor's error box did not appear");
    // The box stands above the launcher, in the window manager's stacking list and by frames.
    auto stacksAbove = [&](const QString& box, const QString& name) {
        for (bool byFrames : {false, true}) {
            const Stacking s = settledStacking(x, launcher, box.toUInt(), byFrames);
            QVERIFY2(s.launcher >= 0 && s.box > s.launcher,
                     qPrintable(QStringLiteral("%1: launcher at %2, %3 at %4")
                                    .arg(byFrames ? "frames" : "_NET_CLIENT_LIST_STACKING")
                                    .arg(s.launcher)
                                    .arg(name)
                                    .arg(s.box)));
        }
    };
    stacksAbove(boxId, QStringLiteral("error box"));
    if (QTest::currentTestFailed()) return;

    // Answered as the window manager's close does; then the main window, and its About box
    // opened from the keyboard (Alt+H, then A for "&About...").
    QVERIFY(x.closeWindow(boxId));
    QString main;
    QElapsedTimer t;
    t.start();
    while (main.isEmpty() && t.elapsed() < 20000) {
        const QString id = x.findWindow(QStringLiteral("Orvadex v1.00"), 5);
        if (!id.isEmpty() && x.windowSize(id).width() == 671) main = id;
    }
    QVERIFY2(!main.isEmpty(), "the editor's main window did not appear");
    QString about;
    for (int i = 0; i < 5 && about.isEmpty(); ++i) {
        x.xdotool({"windowactivate", "--sync", main});
        x.xdotool({"key", "alt+h"});
        QTest::qWait(300);
        x.xdotool({"key", "a"});
        about = x.findWindow(QStringLiteral("About"), 20);
        if (about.isEmpty()) x.xdotool({"key", "Escape"});
    }
    QVERIFY2(!about.isEmpty(), "the About box did not open");
    stacksAbove(about, QStringLiteral("About box"));
    if (QTest::currentTestFailed()) return;

    // The editor would report the title it cannot write at its close: it is ended by its id.
    orvadex.kill();
    orvadex.waitForFinished();
    QVERIFY(x.closeAndWait(launcherId, orvalin));
}

QTEST_GUILESS_MAIN(TestBoxesAbove)
#include "test_boxesabove.moc"

// The built orvadex as a real process on its own X display: a group made through its window
// reaches the disk, and closing the window writes the title file; and pictures of its windows
// for a reviewer, kept in the build's artefacts directory.
#include "tests/common/editordriver.h"
#include "tests/common/xsession.h"

#include <QSet>
#include <QTemporaryDir>

using namespace orva::test;

class TestEditorE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void groupMadeThroughTheWindow();
    void screenshots();

private:
    // The real program copied into a temporary store root, as the install lays it out.
    static bool installInto(const QTemporaryDir& root);
    static void endEditor(XSession& x, QProcess& editor, const QString& window);
};

bool TestEditorE2E::installInto(const QTemporaryDir& root) {
    const QString bin = QString::fromLocal8Bit(qgetenv("ORVA_BIN_DIR"));
    return QFile::copy(bin + QStringLiteral("/orvadex"),
                       root.filePath(QStringLiteral("orvadex"))) &&
           QFile::copy(bin + QStringLiteral("/ORVADEX.BMP"),
                       root.filePath(QStringLiteral("ORVADEX.BMP"))) &&
           QFile::setPermissions(root.filePath(QStringLiteral("orvadex")),
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestEditorE2E::endEditor(XSession& x, QProcess& editor, const QString& window) {
    if (!x.closeAndWait(window, editor)) {
        // Name what is still on the screen: an error box, or the window itself.
        const QString ids = x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--name"), QStringLiteral(".")});
        QStringList names;
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            names << x.xdotool({QStringLiteral("getwindowname"), id});
        editor.kill();
        editor.waitForFinished();
        QFAIL(qPrintable(QStringLiteral("the editor did not end; windows: ") +
                         names.join(QStringLiteral(", "))));
    }
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.exitCode(), 0);
}

void TestEditorE2E::groupMadeThroughTheWindow() {
    XSession x;
    if (!x.skipReason.isEmpty()) QSKIP(qPrintable(x.skipReason));

    // The store root is the directory of the running program, found through the symbolic link
    // it was started by.
    QTemporaryDir root, elsewhere;
    QVERIFY(installInto(root));
    const QString link = elsewhere.filePath(QStringLiteral("orvadex"));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("orvadex")), link));

    QProcess editor;
    editor.setProcessEnvironment(x.environment());
    editor.setProcessChannelMode(QProcess::ForwardedChannels);
    editor.start(link, {});
    QVERIFY(editor.waitForStarted(10000));
    const EditorWindow ed(x);
    QVERIFY2(!ed.window.isEmpty(), "the editor's window did not appear");
    QVERIFY(QFile::exists(root.filePath(QStringLiteral("ORVALIN.CFG"))));

    // The menu bar stands above the 671 x 561 client area.
    QCOMPARE(x.windowSize(ed.window).width(), 671);
    QVERIFY(ed.top >= 0);
    ed.newGroup(QStringLiteral("E2E"), QStringLiteral("End to end"));

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root.filePath(QStringLiteral("E2E.GRP/ORVALIN.GRP"))),
                             5000);
    endEditor(x, editor, ed.window);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QStringLiteral("orvadex")});

    QFile group(root.filePath(QStringLiteral("E2E.GRP/ORVALIN.GRP")));
    QVERIFY(group.open(QIODevice::ReadOnly));
    const QByteArray desc = group.readAll();
    QCOMPARE(desc.size(), 256);
    QCOMPARE(desc.mid(1, static_cast<unsigned char>(desc[0])), QByteArray("End to end"));
    QFile title(root.filePath(QStringLiteral("ORVALIN.CFG")));
    QVERIFY(title.open(QIODevice::ReadOnly));
    const QByteArray cfg = title.readAll();
    QCOMPARE(cfg.size(), 256);
    QCOMPARE(cfg.mid(1, static_cast<unsigned char>(cfg[0])), QByteArray("Orvalin v1.00"));
}

// The main window with a group selected and its items listed, and the About box, as PNG files
// in the artefacts directory; checked only for being real pictures of the right size.
void TestEditorE2E::screenshots() {
    XSession x;
    if (!x.skipReason.isEmpty()) QSKIP(qPrintable(x.skipReason));
    const QString artefacts = QString::fromLocal8Bit(qgetenv("ORVA_ARTEFACT_DIR"));
    if (artefacts.isEmpty()) QSKIP("ORVA_ARTEFACT_DIR is not set");
    QVERIFY(QDir().mkpath(artefacts));

    QTemporaryDir root;
    QVERIFY(installInto(root));
    auto record = [&root](const QString& rel, const QByteArray& text) {
        QFile f(root.filePath(rel));
        QByteArray bytes(256, '\0');
        bytes[0] = char(text.size());
        bytes.replace(1, text.size(), text);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == 256;
    };
    QVERIFY(record(QStringLiteral("ORVALIN.CFG"), "Our Menu"));
    for (const char* group : {"TOOLS", "WORK", "WRITING"}) {
        const QString dir = QString::fromLatin1(group) + QStringLiteral(".GRP");
        QVERIFY(QDir(root.path()).mkdir(dir));
        QVERIFY(record(dir + QStringLiteral("/ORVALIN.GRP"), QByteArray(group).toLower()));
    }
    for (const char* item : {"EDITOR", "FILES", "SHELL"})
        QVERIFY(
            QDir(root.path()).mkdir(QStringLiteral("TOOLS.GRP/%1.ITM").arg(QLatin1String(item))));

    QProcess editor;
    editor.setProcessEnvironment(x.environment());
    editor.setProcessChannelMode(QProcess::ForwardedChannels);
    editor.start(root.filePath(QStringLiteral("orvadex")), {});
    QVERIFY(editor.waitForStarted(10000));
    const EditorWindow ed(x);
    QVERIFY2(!ed.window.isEmpty(), "the editor's window did not appear");
    ed.click(ed.at(16 + 60, 92 + 10)); // TOOLS, the first group

    const QImage main = x.grab(ed.window);
    QCOMPARE(main.size(), QSize(671, 561 + ed.top));
    QVERIFY(main.save(artefacts + QStringLiteral("/orvadex.png")));

    // The About box, opened with the keyboard through the Help menu: Alt+H, then A for
    // "&About...". On a busy machine the menu may not be open yet when A arrives (the group
    // list takes it as a search, harmlessly), so the keys are given again.
    QString about;
    for (int i = 0; i < 5 && about.isEmpty(); ++i) {
        x.xdotool(
            {QStringLiteral("key"), QStringLiteral("alt+h")}); // the pointer is over the window
        QThread::msleep(300);
        x.xdotool({QStringLiteral("key"), QStringLiteral("a")});
        about = x.findWindow(QStringLiteral("About"), 20);
        if (about.isEmpty()) x.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    }
    QVERIFY2(!about.isEmpty(), "the About box did not open from the keyboard");
    QThread::msleep(300);
    const QImage box = x.grab(about);
    QVERIFY(!box.isNull());
    QVERIFY(box.save(artefacts + QStringLiteral("/orvadex-about.png")));

    // Pictures of windows, not of an empty screen: text, frames and the icon give many colours.
    for (const QImage& shot : {main, box}) {
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 2)
            for (int xx = 0; xx < shot.width(); xx += 2)
                colours.insert(shot.pixel(xx, y));
        QVERIFY2(colours.size() > 16, qPrintable(QString::number(colours.size())));
    }
    endEditor(x, editor, ed.window);
}

QTEST_GUILESS_MAIN(TestEditorE2E)
#include "test_e2e.moc"

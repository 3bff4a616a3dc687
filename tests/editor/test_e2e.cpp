// The built orvadex as a real process on its own X display: a group made through its window
// reaches the disk, and closing the window writes the title file.
#include "xsession.h"

#include <QTemporaryDir>

using namespace orvadex::test;

class TestEditorE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void groupMadeThroughTheWindow();
};

void TestEditorE2E::groupMadeThroughTheWindow() {
    XSession x;
    if (!x.skipReason.isEmpty()) QSKIP(qPrintable(x.skipReason));

    // The store root is the directory of the running program.
    QTemporaryDir root;
    const QString bin = QString::fromLocal8Bit(qgetenv("ORVA_BIN_DIR"));
    QVERIFY(QFile::copy(bin + QStringLiteral("/orvadex"), root.filePath(QStringLiteral("orvadex"))));
    QVERIFY(QFile::copy(bin + QStringLiteral("/ORVADEX.BMP"), root.filePath(QStringLiteral("ORVADEX.BMP"))));
    QFile::setPermissions(root.filePath(QStringLiteral("orvadex")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess editor;
    editor.setProcessEnvironment(x.environment());
    editor.setProcessChannelMode(QProcess::ForwardedChannels);
    editor.start(root.filePath(QStringLiteral("orvadex")), {});
    QVERIFY(editor.waitForStarted(10000));
    const QString window = x.findWindow(QStringLiteral("Orvadex v1.00"));
    QVERIFY2(!window.isEmpty(), "the editor's window did not appear");
    QVERIFY(QFile::exists(root.filePath(QStringLiteral("ORVALIN.CFG"))));

    // The menu bar stands above the 671 x 561 client area.
    const QSize size = x.windowSize(window);
    QCOMPARE(size.width(), 671);
    const int top = size.height() - 561;
    QVERIFY(top >= 0);
    auto at = [top](int cx, int cy) { return QPoint(cx, cy + top); };

    x.click(window, at(212 + 48, 92 + 12));             // NewGroup
    x.type(QStringLiteral("E2E"));                        // into GroupID, which has the focus
    x.click(window, at(340 + 12 + 96, 60 + 84 + 18));   // GroupDesc
    x.type(QStringLiteral("End to end"));
    x.click(window, at(340 + 4 + 42, 60 + 132 + 10));   // SaveGroup

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root.filePath(QStringLiteral("E2E.GRP/ORVALIN.GRP"))), 5000);
    // Asked again while it runs, as a user would press the close box again on a slow machine.
    for (int i = 0; i < 5 && editor.state() != QProcess::NotRunning; ++i) {
        QVERIFY(x.closeWindow(window));
        editor.waitForFinished(3000);
    }
    if (editor.state() != QProcess::NotRunning) {
        // Name what is still on the screen: an error box, or the window itself.
        const QString ids = x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--name"), QStringLiteral(".")});
        QStringList names;
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            names << x.xdotool({QStringLiteral("getwindowname"), id});
        editor.kill();
        editor.waitForFinished();
        QFAIL(qPrintable(QStringLiteral("the editor did not end; windows: ") + names.join(QStringLiteral(", "))));
    }
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.exitCode(), 0);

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

QTEST_GUILESS_MAIN(TestEditorE2E)
#include "test_e2e.moc"

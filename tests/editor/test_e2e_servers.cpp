// The built orvadex from local disk with --store on a real file server's share (Samba through
// smbnetfs, OpenSSH through sshfs) whose server is stopped (SIGSTOP) for a while, on its own X
// display: the window appears and paints its line while the server is silent, and a save made
// meanwhile leaves the item whole once it goes on. The server is continued before the test ends,
// so that the editor, and every client, ends. Run under flock /tmp/orva-servers.lock.
#include "tests/common/editordriver.h"
#include "tests/common/servers.h"
#include "tests/common/testfiles.h"
#include "tests/common/xsession.h"

#include <QDir>
#include <QFile>

using namespace orva::test;

Q_DECLARE_METATYPE(ServerKind)

class TestEditorServers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stoppedServer_data();
    void stoppedServer();
};

void TestEditorServers::stoppedServer_data() {
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<bool>("atStart");
    QTest::newRow("Samba, the start") << ServerKind::Smb << true;
    QTest::newRow("Samba, a save") << ServerKind::Smb << false;
    QTest::newRow("OpenSSH, the start") << ServerKind::Ssh << true;
    QTest::newRow("OpenSSH, a save") << ServerKind::Ssh << false;
}

void TestEditorServers::stoppedServer() {
    QFETCH(ServerKind, kind);
    QFETCH(bool, atStart);
    FileServer server(kind);
    if (!server.skipReason.isEmpty()) QSKIP(qPrintable(server.skipReason));
    XSession x;
    if (!x.skipReason.isEmpty()) QSKIP(qPrintable(x.skipReason));
    const QString exported = server.exported();
    QVERIFY(QFile::copy(qEnvironmentVariable("ORVA_BIN_DIR") + QStringLiteral("/ORVADEX.BMP"),
                        exported + QStringLiteral("/ORVADEX.BMP")));
    QVERIFY(writeFile(exported + QStringLiteral("/ORVALIN.CFG"), str255("Menu")));
    QVERIFY(QDir(exported).mkdir(QStringLiteral("TOOLS.GRP")));
    QVERIFY(writeFile(exported + QStringLiteral("/TOOLS.GRP/ORVALIN.GRP"), str255("Tools")));

    QProcess editor;
    editor.setProcessEnvironment(x.environment());
    editor.setProcessChannelMode(QProcess::ForwardedChannels);
    // Whatever happens, the server goes on and the editor ends before the server goes.
    const auto end = qScopeGuard([&] {
        if (server.isStopped()) server.resume();
        if (editor.state() != QProcess::NotRunning) {
            editor.kill();
            editor.waitForFinished(30000);
        }
    });
    if (atStart) QVERIFY(server.stop());
    editor.start(qEnvironmentVariable("ORVA_BIN_DIR") + QStringLiteral("/orvadex"),
                 {QStringLiteral("--store"), server.client(0)});
    QVERIFY(editor.waitForStarted(10000));
    const EditorWindow ed(x, 300);
    QVERIFY2(!ed.window.isEmpty(), "the editor's window did not appear");
    if (!atStart) {
        ed.newItem(QStringLiteral("NOTE"), QStringLiteral("Held notes"),
                   QStringLiteral("/bin/true"));
        QVERIFY(server.stop());
        ed.saveItem();
    }
    QTRY_VERIFY_WITH_TIMEOUT(ed.lineShown(), 5000);
    // Typed over the title while the server is silent: it arrives once it answers.
    ed.field(ed.at(140 + 100, 12 + 14), QStringLiteral("Typed meanwhile"));
    QVERIFY(server.resume());
    QTRY_VERIFY_WITH_TIMEOUT(!ed.lineShown(), 30000);
    if (!atStart) {
        const QString item = exported + QStringLiteral("/TOOLS.GRP/NOTE.ITM/ORVALIN.ITM");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(item), 10000);
        QCOMPARE(counted(readFile(item), 266), QByteArray("Held notes"));
        QVERIFY(readFile(exported + QStringLiteral("/TOOLS.GRP/NOTE.ITM/ORVALIN.BMP"))
                    .startsWith("BM"));
    }
    QThread::msleep(500);
    QVERIFY(x.closeAndWait(ed.window, editor));
    QCOMPARE(editor.exitCode(), 0);
    QCOMPARE(counted(readFile(exported + QStringLiteral("/ORVALIN.CFG"))),
             QByteArray("Typed meanwhile"));
}

QTEST_MAIN(TestEditorServers)
#include "test_e2e_servers.moc"

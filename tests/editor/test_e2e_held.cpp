// The built orvadex from local disk with --store on a share that stops answering (the file layer
// holding its operations), on its own X display: its window appears and paints its line while
// the share is silent, input made meanwhile arrives once the share answers, a save held half-way
// leaves the item whole after the release, a close meanwhile ends the program at once after its
// box, and a kill meanwhile is finished or undone by the next start. Every process ends: the
// hold is released before the test ends.
#include "tests/common/editordriver.h"
#include "tests/common/testfiles.h"
#include "tests/common/testfs.h"
#include "tests/common/xsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <csignal>

using namespace orva::test;

class TestEditorHeld : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void startWhileHeld();
    void saveWhileHeld_data();
    void saveWhileHeld();
    void closeWhileHeld();
    void killWhileHeld();

private:
    // The store behind the layer, with the blank picture and one group.
    std::unique_ptr<QTemporaryDir> source;
    std::unique_ptr<TestFs> fs;
    std::unique_ptr<XSession> x;
    QProcess editor;

    bool startEditor();
    // Ends the editor: the hold released first, so that nothing the kernel holds outlives the
    // test.
    void endEditor();
    QString store() const { return fs->mountPoint(); }
};

void TestEditorHeld::init() {
    x = std::make_unique<XSession>();
    if (!x->skipReason.isEmpty()) QSKIP(qPrintable(x->skipReason));
    if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
    source = std::make_unique<QTemporaryDir>();
    const QString bin = QString::fromLocal8Bit(qgetenv("ORVA_BIN_DIR"));
    QVERIFY(QFile::copy(bin + QStringLiteral("/ORVADEX.BMP"), source->filePath("ORVADEX.BMP")));
    QVERIFY(writeFile(source->filePath("ORVALIN.CFG"), str255("Menu")));
    QVERIFY(QDir(source->path()).mkdir(QStringLiteral("TOOLS.GRP")));
    QVERIFY(writeFile(source->filePath("TOOLS.GRP/ORVALIN.GRP"), str255("Tools")));
    fs = std::make_unique<TestFs>(source->path());
    QVERIFY2(fs->isMounted(), qPrintable(fs->errorString()));
}

void TestEditorHeld::cleanup() {
    if (fs) fs->release();
    endEditor();
    fs.reset();
    x.reset();
    source.reset();
}

bool TestEditorHeld::startEditor() {
    editor.setProcessEnvironment(x->environment());
    editor.setProcessChannelMode(QProcess::ForwardedChannels);
    // The program on local disk, the store named.
    editor.start(QString::fromLocal8Bit(qgetenv("ORVA_BIN_DIR")) + QStringLiteral("/orvadex"),
                 {QStringLiteral("--store"), store()});
    return editor.waitForStarted(10000);
}

void TestEditorHeld::endEditor() {
    if (editor.state() == QProcess::NotRunning) return;
    if (fs) fs->release();
    editor.kill();
    editor.waitForFinished(20000);
}

// Started with the share silent: the window is there at once, painting the line, and once the
// share answers it lists the groups and works.
void TestEditorHeld::startWhileHeld() {
    QVERIFY(fs->hold());
    QElapsedTimer started;
    started.start();
    QVERIFY(startEditor());
    const EditorWindow ed(*x);
    QVERIFY2(!ed.window.isEmpty(), "the editor's window did not appear while the share was held");
    QVERIFY(fs->heldCount() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(ed.lineShown(), 5000);
    QVERIFY(fs->heldCount() > 0);
    QVERIFY(fs->release());
    QTRY_VERIFY_WITH_TIMEOUT(!ed.lineShown(), 10000);
    ed.newGroup(QStringLiteral("LATER"), QStringLiteral("After the release"));
    QTRY_COMPARE_WITH_TIMEOUT(counted(readFile(source->filePath("LATER.GRP/ORVALIN.GRP"))),
                              QByteArray("After the release"), 10000);
    QVERIFY(x->closeAndWait(ed.window, editor));
    QCOMPARE(editor.exitCode(), 0);
}

// A save held half-way: the window paints its line meanwhile; the title typed meanwhile arrives
// once the share answers; the item is whole after, and the title saved at the close holds what
// was typed.
void TestEditorHeld::saveWhileHeld_data() {
    QTest::addColumn<QString>("paths");
    QTest::addColumn<QString>("ops");
    // From the press of Save on: leaving the command line reads the blank picture first.
    QTest::newRow("held from the press") << "*"
                                         << "*";
    // The glyph's file in the item's directory: the save is under way, its intent noted.
    QTest::newRow("held half-way") << "TOOLS.GRP/NOTE.ITM/*"
                                   << "create";
}

void TestEditorHeld::saveWhileHeld() {
    QVERIFY(startEditor());
    const EditorWindow ed(*x);
    QVERIFY2(!ed.window.isEmpty(), "the editor's window did not appear");
    QFETCH(QString, paths);
    QFETCH(QString, ops);
    ed.newItem(QStringLiteral("NOTE"), QStringLiteral("Held notes"), QStringLiteral("/bin/true"));
    QVERIFY(fs->hold(paths, ops));
    ed.saveItem();
    QVERIFY(fs->waitUntilHeld(1, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(ed.lineShown(), 5000);
    // Typed over the title while the save waits: it waits in the queue.
    ed.field(ed.at(140 + 100, 12 + 14), QStringLiteral("Typed meanwhile"));
    QVERIFY(fs->heldCount() > 0);
    QVERIFY(!QFile::exists(source->filePath("TOOLS.GRP/NOTE.ITM/ORVALIN.ITM")));
    QVERIFY(fs->release());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(source->filePath("TOOLS.GRP/NOTE.ITM/ORVALIN.ITM")),
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(!ed.lineShown(), 10000);
    const QByteArray item = readFile(source->filePath("TOOLS.GRP/NOTE.ITM/ORVALIN.ITM"));
    QCOMPARE(counted(item, 266), QByteArray("Held notes"));
    QCOMPARE(counted(item, 522), QByteArray("/bin/true"));
    QVERIFY(readFile(source->filePath("TOOLS.GRP/NOTE.ITM/ORVALIN.BMP")).startsWith("BM"));
    QThread::msleep(500);
    QVERIFY(x->closeAndWait(ed.window, editor));
    QCOMPARE(editor.exitCode(), 0);
    QCOMPARE(counted(readFile(source->filePath("ORVALIN.CFG"))), QByteArray("Typed meanwhile"));
}

// Closed by the window manager while a save waits: the box says so, and once it is answered the
// window is gone at once, the share still silent.
void TestEditorHeld::closeWhileHeld() {
    QVERIFY(startEditor());
    const EditorWindow ed(*x);
    QVERIFY2(!ed.window.isEmpty(), "the editor's window did not appear");
    ed.newItem(QStringLiteral("NOTE"), QStringLiteral("Held notes"), QStringLiteral("/bin/true"));
    QVERIFY(fs->hold(QStringLiteral("TOOLS.GRP/NOTE.ITM/*"), QStringLiteral("create")));
    ed.saveItem();
    QVERIFY(fs->waitUntilHeld(1, 10000));
    QVERIFY(x->closeWindow(ed.window));
    const QString box = x->findWindow(QStringLiteral("Orvadex"), 50);
    QVERIFY2(!box.isEmpty(), "no box came");
    x->xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QTRY_VERIFY_WITH_TIMEOUT(x->windowsNamed(QStringLiteral("Orvadex v1.00")).isEmpty(), 10000);
    QVERIFY(fs->heldCount() > 0);
    QVERIFY(fs->release());
    QVERIFY(editor.waitForFinished(10000));
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
}

// Killed while a save waits half-way; once the share answers, the next start finishes or undoes
// the save: the item is whole, or not there, and no intent is left.
void TestEditorHeld::killWhileHeld() {
    QVERIFY(startEditor());
    {
        const EditorWindow ed(*x);
        QVERIFY2(!ed.window.isEmpty(), "the editor's window did not appear");
        ed.newItem(QStringLiteral("NOTE"), QStringLiteral("Held notes"),
                   QStringLiteral("/bin/true"));
        QVERIFY(fs->hold(QStringLiteral("TOOLS.GRP/NOTE.ITM/*"), QStringLiteral("create")));
        ed.saveItem();
        QVERIFY(fs->waitUntilHeld(1, 10000));
    }
    editor.kill();
    QVERIFY(fs->release());
    QVERIFY(editor.waitForFinished(10000));
    const QStringList intents =
        QDir(source->path())
            .entryList({QStringLiteral(".ORVADEX-SAVE.*")}, QDir::Files | QDir::Hidden);
    QVERIFY2(!intents.isEmpty(), "the save was not under way when it was killed");

    QVERIFY(startEditor());
    const EditorWindow ed(*x);
    QVERIFY2(!ed.window.isEmpty(), "the editor's window did not appear again");
    QTRY_VERIFY_WITH_TIMEOUT(
        QDir(source->path())
            .entryList({QStringLiteral(".ORVADEX-SAVE.*")}, QDir::Files | QDir::Hidden)
            .isEmpty(),
        10000);
    const QString itemFile = source->filePath("TOOLS.GRP/NOTE.ITM/ORVALIN.ITM");
    if (QFile::exists(itemFile)) {
        QCOMPARE(counted(readFile(itemFile), 266), QByteArray("Held notes"));
        QVERIFY(readFile(source->filePath("TOOLS.GRP/NOTE.ITM/ORVALIN.BMP")).startsWith("BM"));
    }
    QVERIFY(x->closeAndWait(ed.window, editor));
}

QTEST_MAIN(TestEditorHeld)
#include "test_e2e_held.moc"

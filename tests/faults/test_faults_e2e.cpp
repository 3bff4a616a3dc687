// A few faults through the real programs: orvadex and orvalin copied into a store behind the
// file layer (the store root is the directory of the running program) on a private X display.
// Each shows its error box, the program ends normally once the box is answered and the window
// closed, and the store's bytes are as before.
#include "tests/common/xsession.h"
#include "tests/faults/faultcase.h"

using orva::test::TestFs;
using orva::test::XSession;

namespace {

// An error box of the program: a window with the application's title that is not its main
// window (the editor's main window has the same title, but its own width).
QString waitForBox(const XSession& x, const QString& boxTitle, int mainWidth) {
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        for (const QString& id : x.windowsNamed(boxTitle))
            if (x.windowSize(id).width() != mainWidth) return id;
        QThread::msleep(100);
    }
    return QString();
}

bool waitUntilGone(const XSession& x, const QString& window, const QString& title) {
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (!x.windowsNamed(title).contains(window)) return true;
        QThread::msleep(100);
    }
    return false;
}

} // namespace

class TestFaultsE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void programs_data();
    void programs();
};

void TestFaultsE2E::initTestCase() {
    if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
}

void TestFaultsE2E::programs_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("faults"); // as in the matrices
    QTest::addColumn<bool>("atStart");       // the faults from the start; else before the close
    QTest::addColumn<bool>("boxAtClose");    // the close shows a box (and then ends)
    QTest::addColumn<bool>("lowerCase");     // NOTE's files in lower case: found by a listing
    QTest::newRow("editor on a read-only store: the box, then it closes")
        << "orvadex" << QStringList{orva::test::kEveryChange + QStringLiteral("|*|EROFS")} << false
        << true << false;
    QTest::newRow("editor, title read fails half-way: the box, and closing writes nothing")
        << "orvadex" << QStringList{QStringLiteral("read|ORVALIN.CFG|EIO|100")} << true << false
        << false;
    QTest::newRow("launcher, item file read fails half-way: the box")
        << "orvalin" << QStringList{QStringLiteral("read|TOOLS.GRP/NOTE.ITM/ORVALIN.ITM|EIO|600")}
        << true << false << false;
    QTest::newRow("launcher, glyph read fails half-way: the box")
        << "orvalin" << QStringList{QStringLiteral("read|TOOLS.GRP/NOTE.ITM/ORVALIN.BMP|EIO|100")}
        << true << false << false;
    // Listings that fail (the box's text: tests/faults/test_faults_listings.cpp): never taken
    // for an empty store, group or item directory.
    for (const char* err : {"EIO", "EACCES", "ENOTCONN"}) {
        const QString e = QString::fromLatin1(err);
        QTest::addRow("launcher, the store's listing fails (%s): the box", err)
            << "orvalin" << QStringList{"readdir||" + e} << true << false << false;
        QTest::addRow("launcher, a group's listing fails (%s): the box", err)
            << "orvalin" << QStringList{"readdir|TOOLS.GRP|" + e} << true << false << false;
        QTest::addRow("launcher, an item directory's listing fails (%s): the box", err)
            << "orvalin" << QStringList{"readdir|TOOLS.GRP/NOTE.ITM|" + e} << true << false << true;
        QTest::addRow("editor, the store's listing fails (%s): the box, closing writes nothing",
                      err)
            << "orvadex" << QStringList{"readdir||" + e} << true << false << false;
    }
}

void TestFaultsE2E::programs() {
    QFETCH(QString, program);
    QFETCH(QStringList, faults);
    QFETCH(bool, atStart);
    QFETCH(bool, boxAtClose);
    QFETCH(bool, lowerCase);
    XSession x;
    if (!x.skipReason.isEmpty()) QSKIP(qPrintable(x.skipReason));
    const bool editor = program == QLatin1String("orvadex");
    const QString mainTitle =
        editor ? QStringLiteral("Orvadex v1.00") : QStringLiteral("Orvalin v1.00");
    const QString boxTitle = editor ? QStringLiteral("Orvadex v1.00") : QStringLiteral("Orvalin");
    const int mainWidth = editor ? 671 : -1;

    QTemporaryDir source, config;
    orva::test::writeStore(source.path());
    if (lowerCase)
        for (const QString& name : {QStringLiteral("ORVALIN.ITM"), QStringLiteral("ORVALIN.BMP")}) {
            const QString dir = source.filePath(QStringLiteral("TOOLS.GRP/NOTE.ITM/"));
            QVERIFY(QFile::rename(dir + name, dir + name.toLower()));
        }
    // Copied, not linked: the program finds its store through its own path, links resolved.
    const QString exe = source.filePath(program);
    QVERIFY(QFile::copy(qEnvironmentVariable("ORVA_BIN_DIR") + QLatin1Char('/') + program, exe));
    QVERIFY(QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const auto before = orva::test::filesBelow(source.path());
    TestFs fs(source.path());
    QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
    auto addFaults = [&] {
        for (const QString& f : faults)
            QVERIFY2(fs.addFault(orva::test::parseFault(f)), qPrintable(fs.errorString()));
    };
    if (atStart) addFaults();

    QProcess p;
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(fs.path(program), {});
    QVERIFY(p.waitForStarted(10000));
    auto ends = qScopeGuard([&] {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    });

    if (atStart) {
        const QString box = waitForBox(x, boxTitle, mainWidth);
        QVERIFY2(!box.isEmpty(), "no error box at start");
        QVERIFY(x.closeWindow(box));
        QVERIFY(waitUntilGone(x, box, boxTitle));
    }
    const QString window = x.findWindow(mainTitle);
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    if (!atStart) addFaults();
    QVERIFY(x.closeWindow(window));
    if (boxAtClose) {
        const QString box = waitForBox(x, boxTitle, mainWidth);
        QVERIFY2(!box.isEmpty(), "no error box at close");
        QVERIFY(x.closeWindow(box));
    }
    // Ends by itself once the box is answered: no second close is needed, nor a signal.
    QVERIFY2(p.waitForFinished(15000), "the program did not end");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(fs.unmount());
    const auto after = orva::test::filesBelow(source.path());
    QCOMPARE(after.keys(), before.keys());
    QVERIFY2(after == before, "the bytes on disk changed");
}

QTEST_MAIN(TestFaultsE2E)
#include "test_faults_e2e.moc"

// The launcher's fault matrix: each read of the real window (the title, the group files at
// start, the item files and glyphs of a page) on a store behind the file layer, failing at
// open or half-way. A read that fails half-way is a file that cannot be opened: the same box,
// and the tab or slot left as for one; never blank captions or buttons from zeros.
#include "faultcase.h"
#include "launcherfixture.h"

using namespace orvalin;
using namespace orvalin::test;
using orva::test::TestFs;

class TestFaultsLauncher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void matrix_data();
    void matrix();
};

void TestFaultsLauncher::initTestCase() {
    orva::SetApplicationTitle(QStringLiteral("Orvalin"));
    if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
}

void TestFaultsLauncher::matrix_data() {
    QTest::addColumn<QString>("file"); // below the store root
    QTest::addColumn<qint64>("after"); // -1: the open fails; else the read at that offset
    QTest::addColumn<int>("tabs");     // tabs made
    QTest::addColumn<bool>("dressed"); // the item's button shows the item
    const std::tuple<const char*, const char*, qint64, int, bool> reads[] = {
        {"title", "ORVALIN.CFG", 100, 0, false},
        {"group file", "TOOLS.GRP/ORVALIN.GRP", 100, 0, false},
        {"item file", "TOOLS.GRP/NOTE.ITM/ORVALIN.ITM", 600, 1, false},
        {"glyph", "TOOLS.GRP/NOTE.ITM/ORVALIN.BMP", 100, 1, false}};
    for (auto [what, file, after, tabs, dressed] : reads) {
        QTest::addRow("%s EIO at open", what)
            << QString::fromLatin1(file) << qint64(-1) << tabs << dressed;
        QTest::addRow("%s EIO half-way", what)
            << QString::fromLatin1(file) << after << tabs << dressed;
    }
}

void TestFaultsLauncher::matrix() {
    QFETCH(QString, file);
    QFETCH(qint64, after);
    QFETCH(int, tabs);
    QFETCH(bool, dressed);

    Launcher l;
    orva::test::writeStore(l.storeDir.path());
    const auto before = orva::test::filesBelow(l.storeDir.path());
    TestFs fs(l.storeDir.path());
    QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
    l.root = fs.mountPoint().toStdString() + "/";
    TestFs::Fault fault;
    fault.ops = after < 0 ? QStringLiteral("open") : QStringLiteral("read");
    fault.paths = file;
    fault.afterBytes = after;
    QVERIFY2(fs.addFault(fault), qPrintable(fs.errorString()));

    TForm1& f = l.open();
    QCOMPARE(
        l.dialogs.errors(),
        QStringList{
            QStringLiteral("Cannot open file %1%2.").arg(QString::fromStdString(l.root), file)});
    QCOMPARE(l.dialogs.shown[0].caption, QStringLiteral("Orvalin"));
    QCOMPARE(f.TabSet1->count(), tabs);
    if (tabs > 0) QCOMPARE(f.TabSet1->tabText(0), QStringLiteral("Tools"));
    // The failing item's slot stays cleared: no description, no command line to start.
    QCOMPARE(f.Slot(1).Description.length == 0, !dressed);
    QCOMPARE(f.Slot(1).CommandLine.length, 0);
    QCOMPARE(f.SpeedButton(1)->toolTip(), QString());
    // The launcher never writes the store.
    QVERIFY(orva::test::filesBelow(l.storeDir.path()) == before);
    l.form.reset();
}

QTEST_MAIN(TestFaultsLauncher)
#include "test_faults_launcher.moc"

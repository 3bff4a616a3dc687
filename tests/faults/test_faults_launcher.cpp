// The launcher's fault matrix: each read of the real window (the title, the group files at
// start, the item files and glyphs of a page) on a store behind the file layer, failing at
// open or half-way. A read that fails half-way is a file that cannot be opened: the same box,
// and the tab or slot left as for one; never blank captions or buttons from zeros.
#include "tests/faults/faultcase.h"
#include "tests/launcher/launcherfixture.h"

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
    orva::desktop::SetApplicationTitle(QStringLiteral("Orvalin"));
    if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
}

void TestFaultsLauncher::matrix_data() {
    QTest::addColumn<QString>("file"); // below the store root
    QTest::addColumn<qint64>("after"); // -1: the open fails; else the read at that offset
    QTest::addColumn<int>("tabs");     // tabs made
    QTest::addColumn<bool>("chosen");  // the fault meets the page built when its tab is chosen
    const std::tuple<const char*, const char*, qint64, int, bool> reads[] = {
        {"title", "ORVALIN.CFG", 100, 0, false},
        {"group file", "TOOLS.GRP/ORVALIN.GRP", 100, 0, false},
        {"item file", "TOOLS.GRP/NOTE.ITM/ORVALIN.ITM", 600, 2, false},
        {"glyph", "TOOLS.GRP/NOTE.ITM/ORVALIN.BMP", 100, 2, false},
        // Built again when its tab is chosen, the store failing meanwhile.
        {"tab chosen, item file", "WORK.GRP/EDIT.ITM/ORVALIN.ITM", 600, 2, true},
        {"tab chosen, glyph", "WORK.GRP/EDIT.ITM/ORVALIN.BMP", 100, 2, true}};
    for (auto [what, file, after, tabs, chosen] : reads) {
        QTest::addRow("%s EIO at open", what)
            << QString::fromLatin1(file) << qint64(-1) << tabs << chosen;
        QTest::addRow("%s EIO half-way", what)
            << QString::fromLatin1(file) << after << tabs << chosen;
    }
}

void TestFaultsLauncher::matrix() {
    QFETCH(QString, file);
    QFETCH(qint64, after);
    QFETCH(int, tabs);
    QFETCH(bool, chosen);

    Launcher l;
    const QString source = l.storeDir.path();
    orva::test::writeStore(source);
    const std::string work = orva::test::makeGroup(source.toStdString() + '/', "WORK", "Work");
    orva::test::makeItem(work, "EDIT",
                         {.description = "Editor", .commandLine = "edit", .dateStamp = 728294},
                         true, orva::test::testGlyph(qRgb(0, 0, 255)));
    const auto before = orva::test::filesBelow(source);
    TestFs fs(source);
    QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
    l.root = fs.mountPoint().toStdString() + "/";
    TestFs::Fault fault;
    fault.ops = after < 0 ? QStringLiteral("open") : QStringLiteral("read");
    fault.paths = file;
    fault.afterBytes = after;
    if (!chosen) QVERIFY2(fs.addFault(fault), qPrintable(fs.errorString()));

    TForm1& f = l.open();
    if (chosen) {
        QCOMPARE(l.dialogs.errors(), QStringList());
        QVERIFY2(fs.addFault(fault), qPrintable(fs.errorString()));
        f.TabSet1->setCurrentIndex(1);
    }
    QCOMPARE(
        l.dialogs.errors(),
        QStringList{
            QStringLiteral("Cannot open file %1%2.").arg(QString::fromStdString(l.root), file)});
    QCOMPARE(l.dialogs.shown[0].caption, QStringLiteral("Orvalin"));
    QCOMPARE(f.TabSet1->count(), tabs);
    if (tabs > 0) QCOMPARE(f.TabSet1->tabText(0), QStringLiteral("Tools"));
    // The failing item's slot stays cleared: no description, no command line to start; its
    // button is not dressed with anything.
    QCOMPARE(f.Slot(1).Description.length, 0);
    QCOMPARE(f.Slot(1).CommandLine.length, 0);
    if (!chosen) QCOMPARE(f.SpeedButton(1)->toolTip(), QString());
    QTest::mouseClick(f.SpeedButton(1), Qt::LeftButton);
    for (const auto& start : l.starter.starts)
        QCOMPARE(start.commandLine, std::string());
    // The launcher never writes the store.
    QVERIFY(orva::test::filesBelow(source) == before);
    l.form.reset();
}

QTEST_MAIN(TestFaultsLauncher)
#include "test_faults_launcher.moc"

// The launcher's reads ahead are invisible: on a store served through the test file layer, slow
// and with chosen files failing, the start-up and a page build report exactly the error that their
// steps in order give, the first failing one, and never one of a read that a step would not make or
// that only the read ahead met. And a file system that reports no entry types gives the same
// tabs and buttons.
#include "tests/launcher/launcherfixture.h"

#include "platform/files/dosfs.h"
#include "tests/common/faultfs.h"
#include "tests/common/testfs.h"

#include <QTabBar>
#include <QTest>

using namespace orvalin;
using namespace orvalin::test;
using orva::test::TestFs;

namespace {

std::string groupWithItems(const std::string& root, const std::string& id, int count) {
    std::string g = makeGroup(root, id, id);
    for (int i = 0; i < count; ++i) {
        // Built with QString: GCC 12 warns falsely on these std::string sums.
        const std::string item = QStringLiteral("I%1").arg(i).toStdString();
        const QString d = QStringLiteral("%1 I%2").arg(QString::fromStdString(id)).arg(i);
        makeItem(g, item, {d.toStdString(), "prog", "", 0});
    }
    return g;
}

// Slow enough that the reads are done ahead, on worker threads.
constexpr int kDelayMs = 2;

QString desc(const TForm1& f, int n) {
    return QString::fromStdString(std::string(f.Slot(n).Description.text()));
}

// Faults given as "ops path" pairs, separated by ';'.
bool addFaults(TestFs& fs, const QString& faults) {
    for (const QString& f : faults.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = f.trimmed().split(QLatin1Char(' '));
        TestFs::Fault fault{.ops = parts[0], .paths = parts[1], .error = QStringLiteral("EACCES")};
        if (parts.size() > 2) {
            fault.error = parts[2];
            fault.times = 1;
        }
        if (!fs.addFault(fault)) return false;
    }
    return true;
}

} // namespace

class TestLauncherShare : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { orva::desktop::SetApplicationTitle(QStringLiteral("Orvalin")); }
    void pageReportsTheFirstFailingStep_data();
    void pageReportsTheFirstFailingStep();
    void startReportsTheFirstFailingStep_data();
    void startReportsTheFirstFailingStep();
    void noEntryTypesSameTabsAndButtons();
};

void TestLauncherShare::pageReportsTheFirstFailingStep_data() {
    QTest::addColumn<QList<int>>("items"); // the faulty items, by their place in the buttons' order
    QTest::addColumn<QStringList>("what"); // per faulty item: "item" or "glyph"
    QTest::addColumn<int>("failing");      // the place of the step that reports, -1: none
    QTest::addColumn<QString>("file");     // the file the message names
    QTest::newRow("an item file, then a later glyph")
        << QList<int>{3, 6} << QStringList{"item", "glyph"} << 3 << "ORVALIN.ITM";
    QTest::newRow("a glyph, then an earlier item file is fine")
        << QList<int>{7} << QStringList{"glyph"} << 7 << "ORVALIN.BMP";
    QTest::newRow("the last item's glyph, earlier item files failing only once")
        << QList<int>{1, 2, 9} << QStringList{"once", "once", "glyph"} << 9 << "ORVALIN.BMP";
    QTest::newRow("reads that fail only once, ahead")
        << QList<int>{0, 4, 8} << QStringList{"once", "once", "once"} << -1 << "";
}

void TestLauncherShare::pageReportsTheFirstFailingStep() {
    QFETCH(QList<int>, items);
    QFETCH(QStringList, what);
    QFETCH(int, failing);
    QFETCH(QString, file);
    if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
    Launcher l;
    groupWithItems(l.root, "A", 2);
    const QStringList order = buttonOrder(groupWithItems(l.root, "B", 10));
    TestFs fs(QString::fromStdString(l.root), {.delayMs = kDelayMs});
    QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
    l.root = fs.mountPoint().toStdString() + "/";
    TForm1& f = l.open();
    QCOMPARE(l.dialogs.errors(), QStringList{});

    QString faults;
    for (int k = 0; k < items.size(); ++k) {
        const QString dir = QStringLiteral("B.GRP/%1.ITM/").arg(order[items[k]]);
        if (what[k] == "item") faults += "open " + dir + "ORVALIN.ITM;";
        if (what[k] == "glyph") faults += "open " + dir + "ORVALIN.BMP;";
        if (what[k] == "once") faults += "read " + dir + "ORVALIN.ITM EIO;";
    }
    QVERIFY(addFaults(fs, faults));
    f.TabSet1->setCurrentIndex(1);
    fs.clearFaults();

    if (failing < 0) {
        QCOMPARE(l.dialogs.errors(), QStringList{});
        QCOMPARE(f.ButtonCount(), 10);
        for (int k = 0; k < 10; ++k)
            QCOMPARE(desc(f, k + 1), "B " + order[k]);
        return;
    }
    const QString path = QStringLiteral("%1B.GRP/%2.ITM/%3")
                             .arg(QString::fromStdString(l.root), order[failing], file);
    QCOMPARE(l.dialogs.errors(), QStringList{QStringLiteral("Cannot open file %1.").arg(path)});
    // The steps before the failing one took effect, none after it.
    for (int k = 0; k < failing; ++k)
        QCOMPARE(desc(f, k + 1), "B " + order[k]);
    QCOMPARE(desc(f, failing + 1), QString());
    QCOMPARE(f.ButtonCount(), failing);
    QCOMPARE(l.visibleButtons(), failing);
}

void TestLauncherShare::startReportsTheFirstFailingStep_data() {
    QTest::addColumn<QString>("faults");
    QTest::addColumn<int>("tabs");
    QTest::addColumn<QString>("error"); // relative to the store root, "" for none
    QTest::newRow("third group file, and a later one")
        << "open G03.GRP/ORVALIN.GRP; open G06.GRP/ORVALIN.GRP" << 2 << "G03.GRP/ORVALIN.GRP";
    QTest::newRow("group files beyond the tenth tab are never read")
        << "open G11.GRP/ORVALIN.GRP; open G12.GRP/ORVALIN.GRP" << 10 << "";
    QTest::newRow("a group file before the first page's glyph")
        << "open G01.GRP/I0.ITM/ORVALIN.BMP; open G04.GRP/ORVALIN.GRP" << 3
        << "G04.GRP/ORVALIN.GRP";
    QTest::newRow("the first page's glyph after every tab")
        << "open G01.GRP/I0.ITM/ORVALIN.BMP" << 10 << "G01.GRP/I0.ITM/ORVALIN.BMP";
    QTest::newRow("a group file that fails only once, ahead")
        << "read G02.GRP/ORVALIN.GRP EIO" << 10 << "";
    // The title and the first page are read beside the groups: their failures still come at
    // their steps' places.
    QTest::newRow("the title, read beside the groups, before a group file")
        << "open ORVALIN.CFG; open G02.GRP/ORVALIN.GRP" << 0 << "ORVALIN.CFG";
    QTest::newRow("the title that fails only once, ahead") << "read ORVALIN.CFG EIO" << 10 << "";
    QTest::newRow("a group file before the first page's item file")
        << "open G01.GRP/I0.ITM/ORVALIN.ITM; open G05.GRP/ORVALIN.GRP" << 4
        << "G05.GRP/ORVALIN.GRP";
    QTest::newRow("the first page's item file after every tab")
        << "open G01.GRP/I0.ITM/ORVALIN.ITM" << 10 << "G01.GRP/I0.ITM/ORVALIN.ITM";
}

void TestLauncherShare::startReportsTheFirstFailingStep() {
    QFETCH(QString, faults);
    QFETCH(int, tabs);
    QFETCH(QString, error);
    if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
    Launcher l;
    writeStr255File(orva::store::TitleFile(l.root), "Menu");
    for (int g = 1; g <= 12; ++g) {
        groupWithItems(l.root, QStringLiteral("G%1").arg(g, 2, 10, QLatin1Char('0')).toStdString(),
                       1);
    }
    TestFs fs(QString::fromStdString(l.root), {.delayMs = kDelayMs});
    QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
    l.root = fs.mountPoint().toStdString() + "/";
    QVERIFY(addFaults(fs, faults));
    TForm1& f = l.open();
    fs.clearFaults();

    QCOMPARE(f.TabSet1->count(), tabs);
    for (int i = 0; i < tabs; ++i)
        QCOMPARE(f.TabSet1->tabText(i), QStringLiteral("G%1").arg(i + 1, 2, 10, QLatin1Char('0')));
    if (error.isEmpty()) {
        QCOMPARE(l.dialogs.errors(), QStringList{});
        QCOMPARE(f.ButtonCount(), 1);
        QCOMPARE(f.height(), 67);
    } else {
        QCOMPARE(l.dialogs.errors(), QStringList{QStringLiteral("Cannot open file %1%2.")
                                                     .arg(QString::fromStdString(l.root), error)});
        QCOMPARE(f.height(), 100); // the rest of the creation was skipped
    }
}

void TestLauncherShare::noEntryTypesSameTabsAndButtons() {
    // Plain files named like groups and items, a group without its group file, a group whose
    // only *.ITM entry is a plain file, and a group directory reached through a link.
    Launcher l;
    groupWithItems(l.root, "ALPHA", 3);
    writeFile(groupWithItems(l.root, "BETA", 0) + "/X.ITM", "a plain file keeps the group");
    writeFile(l.root + "PLAIN.GRP", "not a group");
    QVERIFY(QDir().mkpath(QString::fromStdString(l.root + "NOFILE.GRP/I.ITM")));
    const std::string gamma = groupWithItems(l.root, "GAMMA", 2);
    writeFile(gamma + "/Z.ITM", "not an item");
    QVERIFY(QDir().mkpath(QString::fromStdString(gamma + "/EMPTY.ITM")));
    QVERIFY(QFile::link(QString::fromStdString(l.root + "ALPHA.GRP"),
                        QString::fromStdString(l.root + "LINKED.GRP")));

    auto shown = [&l] {
        QStringList out = l.tabCaptions();
        for (int t = 0; t < l.form->TabSet1->count(); ++t) {
            l.form->TabSet1->setCurrentIndex(t);
            for (int n = 1; n <= l.form->ButtonCount(); ++n)
                out << QString::number(t) + ": " + desc(*l.form, n);
        }
        return out;
    };
    l.open();
    const QStringList typed = shown();
    QCOMPARE(typed.mid(0, 4), (QStringList{"ALPHA", "BETA", "GAMMA", "ALPHA"}));
    // Kept until the test's end: the form holds directories opened through it.
    static orva::test::FaultFs noTypes;
    noTypes.ReportNoEntryTypes(true);
    QStringList untyped;
    l.fs = &noTypes;
    l.open();
    untyped = shown();
    QCOMPARE(untyped, typed);
    QCOMPARE(l.dialogs.errors(), QStringList{});
}

QTEST_MAIN(TestLauncherShare)
#include "test_launcher_share.moc"

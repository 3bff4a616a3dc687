// `orvadex --check` on the store behind the file layer orva-testfs, one read failing in each
// case: the failure is a finding with the programs' own error text and status 1 (3 only for a
// store whose directory cannot be listed), the program ends by itself, and nothing is written.
#include "tests/check/checkfixture.h"
#include "tests/common/testfs.h"
#include "tests/faults/faultcase.h"

using orva::test::TestFs;

class TestCheckFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void faults_data();
    void faults();
    void pageStops_data();
    void pageStops();
    void workingDirectory_data();
    void workingDirectory();
    void listings_data();
    void listings();
};

namespace {

// Checks the store behind the layer with one fault (none for an empty one), for the lines,
// the status and stderr; and that nothing was written. workingDir (when not empty) is made
// beside the groups and given to TOOLS/TERM as its working directory, by its path on the mount.
// moreTools are item IDs made in TOOLS besides TERM. lowerCase: TOOLS/TERM's item file is named
// in lower case, so that it is found by a listing.
void checkWithFault(const QString& fault, const QStringList& lines, int status, const QString& err,
                    const QString& workingDir = {}, const QStringList& moreTools = {},
                    bool lowerCase = false) {
    QTemporaryDir source, cwd;
    orva::test::writeCheckStore(source.path());
    if (lowerCase)
        QVERIFY(QFile::rename(source.filePath(QStringLiteral("TOOLS.GRP/TERM.ITM/ORVALIN.ITM")),
                              source.filePath(QStringLiteral("TOOLS.GRP/TERM.ITM/orvalin.itm"))));
    QVERIFY(orva::test::installChecker(source.path()));
    for (const QString& id : moreTools)
        orva::test::makeItem(orva::store::GroupDir(source.path().toStdString() + '/', "TOOLS"),
                             id.toStdString(),
                             {.description = id.toStdString(), .commandLine = "true"});
    TestFs fs(source.path());
    QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
    if (!workingDir.isEmpty()) {
        // Written beside the mount, not through it.
        QVERIFY(QDir(source.path()).mkdir(workingDir));
        const std::string root = source.path().toStdString() + '/';
        orva::test::writeItemFile(orva::store::ItemFile(orva::store::ItemDir(
                                      orva::store::GroupDir(root, "TOOLS"), "TERM")),
                                  {.description = "Terminal",
                                   .commandLine = "true",
                                   .workingDir = fs.path(workingDir).toStdString()});
    }
    const auto before = orva::test::entriesBelow(source.path());
    if (!fault.isEmpty())
        QVERIFY2(fs.addFault(orva::test::parseFault(fault)), qPrintable(fs.errorString()));
    fs.resetCounts();

    const orva::test::CheckRun r =
        orva::test::runChecker(fs.path(QStringLiteral("orvadex")), {"--check"}, cwd.path());
    const QString root = fs.mountPoint() + QLatin1Char('/');
    QVERIFY2(r.finished, qPrintable(r.err)); // no crash, no hang
    QCOMPARE(r.exitCode, status);
    QStringList expected;
    for (const QString& line : lines)
        expected << QString(line).replace(QLatin1String("{root}"), root);
    QCOMPARE(r.lines, expected);
    QCOMPARE(r.err, QString(err).replace(QLatin1String("{root}"), root));

    // Nothing written through the layer, and nothing changed beneath it.
    const TestFs::Counts counts = fs.counts();
    for (const char* kind : {"write", "rename", "mkdir", "rmdir", "unlink", "mknod", "symlink",
                             "link", "truncate", "chmod", "chown", "utimens", "fsync"})
        QVERIFY2(counts.value(QLatin1String(kind)) == 0, qPrintable(counts.toString()));
    QVERIFY(fs.unmount());
    QCOMPARE(orva::test::entriesBelow(source.path()), before);
}

// The columns of a table of checks with a fault.
void addCheckColumns() {
    QTest::addColumn<QString>("fault");     // ops|glob|error[|after], as the fault matrices
    QTest::addColumn<QStringList>("lines"); // {root}: the store root on the mount
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err"); // stderr, {root} as above
}

} // namespace

void TestCheckFaults::initTestCase() {
    if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
}

void TestCheckFaults::faults_data() {
    addCheckColumns();

    const QString one = QStringLiteral("2 groups, 2 programs checked: 1 finding.");
    const QString itemFile = QStringLiteral("TOOLS.GRP/TERM.ITM/ORVALIN.ITM");
    const QString itemFailed =
        QStringLiteral("TOOLS/TERM: Cannot open file {root}%1 [read-failed]").arg(itemFile);
    QTest::newRow("no fault") << QString()
                              << QStringList{"2 groups, 2 programs checked: 0 findings."} << 0
                              << "";
    QTest::newRow("item file fails at open")
        << "open|" + itemFile + "|EIO" << QStringList{itemFailed, one} << 1 << "";
    QTest::newRow("item file fails half-way")
        << "read|" + itemFile + "|EIO|600" << QStringList{itemFailed, one} << 1 << "";
    // The launcher's test for the item file finds none: the item is passed over.
    const QString toolsEmpty = QStringLiteral(
        "TOOLS \"Tools\": no item with its item file (ORVALIN.ITM): a tab without buttons "
        "[empty-tab]");
    const QString termUnreadable =
        QStringLiteral("TOOLS/TERM: cannot be read: not shown [item-unreadable]");
    const QString two = QStringLiteral("2 groups, 2 programs checked: 2 findings.");
    QTest::newRow("item file's look-up fails")
        << "getattr|" + itemFile + "|EIO" << QStringList{toolsEmpty, termUnreadable, two} << 1
        << "";
    QTest::newRow("item directory that may not be entered")
        << "getattr|" + itemFile + "|EACCES" << QStringList{toolsEmpty, termUnreadable, two} << 1
        << "";
    QTest::newRow("glyph fails half-way")
        << "read|TOOLS.GRP/TERM.ITM/ORVALIN.BMP|EIO|100"
        << QStringList{"TOOLS/TERM \"Terminal\": picture cannot be read: Cannot open file "
                       "{root}TOOLS.GRP/TERM.ITM/ORVALIN.BMP [glyph-unreadable]",
                       one}
        << 1 << "";
    // The launcher's start stops at a group file or title file it cannot read: the tabs made
    // so far stay, and the first page is not built.
    QTest::newRow("group file fails")
        << "read|TOOLS.GRP/ORVALIN.GRP|EIO"
        << QStringList{"APPS \"Applications\": no buttons: the tabs stop at the unreadable "
                       "group file of TOOLS [after-unreadable-group]",
                       "TOOLS: Cannot open file {root}TOOLS.GRP/ORVALIN.GRP [read-failed]", two}
        << 1 << "";
    QTest::newRow("the first group's file fails")
        << "read|APPS.GRP/ORVALIN.GRP|EIO"
        << QStringList{"APPS: Cannot open file {root}APPS.GRP/ORVALIN.GRP [read-failed]",
                       "TOOLS \"Tools\": not shown: the tabs stop at the unreadable group file "
                       "of APPS [after-unreadable-group]",
                       two}
        << 1 << "";
    QTest::newRow("title file fails half-way")
        << "read|ORVALIN.CFG|EIO|100"
        << QStringList{"(store): Cannot open file {root}ORVALIN.CFG [read-failed]",
                       "APPS \"Applications\": not shown: the launcher's start stops at the "
                       "unreadable title file [after-unreadable-title]",
                       "TOOLS \"Tools\": not shown: the launcher's start stops at the "
                       "unreadable title file [after-unreadable-title]",
                       "2 groups, 2 programs checked: 3 findings."}
        << 1 << "";
    QTest::newRow("group directory cannot be listed")
        << "opendir|TOOLS.GRP|EIO"
        << QStringList{"TOOLS: Cannot list {root}TOOLS.GRP: I/O error 31 [read-failed]",
                       "2 groups, 1 program checked: 1 finding."}
        << 1 << "";
    QTest::newRow("the store's directory cannot be listed")
        << "opendir||EIO" << QStringList() << 3
        << "orvadex: cannot list the store {root}: I/O error 31\n";
}

void TestCheckFaults::faults() {
    QFETCH(QString, fault);
    QFETCH(QStringList, lines);
    QFETCH(int, status);
    QFETCH(QString, err);

    checkWithFault(fault, lines, status, err);
}

// A page build stops at an item file it cannot read, and passes over one it cannot look up:
// TOOLS holds TERM, then ZED.
void TestCheckFaults::pageStops_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("lines");
    const QString termFile = QStringLiteral("TOOLS.GRP/TERM.ITM/ORVALIN.ITM");
    QTest::newRow("an item file that fails stops it")
        << "open|" + termFile + "|EIO"
        << QStringList{"TOOLS/TERM: Cannot open file {root}" + termFile + " [read-failed]",
                       "TOOLS/ZED \"ZED\": not shown: the page build stops at the item file of "
                       "TERM [after-failed-item]",
                       "2 groups, 3 programs checked: 2 findings."};
    QTest::newRow("one that cannot be looked up is passed over")
        << "getattr|" + termFile + "|EIO"
        << QStringList{"TOOLS/TERM: cannot be read: not shown [item-unreadable]",
                       "2 groups, 3 programs checked: 1 finding."};
}

void TestCheckFaults::pageStops() {
    QFETCH(QString, fault);
    QFETCH(QStringList, lines);
    checkWithFault(fault, lines, 1, {}, {}, {QStringLiteral("ZED")});
}

// An item's working directory on the share: tested as the launcher's start would make it
// current, with the error that gives.
void TestCheckFaults::workingDirectory_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("status");
    const QString one = QStringLiteral("2 groups, 2 programs checked: 1 finding.");
    QTest::newRow("usable") << QString() << QStringList{"2 groups, 2 programs checked: 0 findings."}
                            << 0;
    QTest::newRow("its look-up fails")
        << "getattr|WORK|EIO"
        << QStringList{"TOOLS/TERM \"Terminal\": working directory not usable: {root}WORK: I/O "
                       "error 31 [bad-working-dir]",
                       one}
        << 1;
}

void TestCheckFaults::workingDirectory() {
    QFETCH(QString, fault);
    QFETCH(QStringList, lines);
    QFETCH(int, status);
    checkWithFault(fault, lines, status, {}, QStringLiteral("WORK"));
}

// A listing that fails, its open or its read, with a share's errors: the store's own directory
// is status 3; a group's or an item directory's is a finding that names it. None is taken for
// an empty directory.
void TestCheckFaults::listings_data() {
    addCheckColumns();
    const std::pair<const char*, const char*> errors[] = {
        {"EIO", "I/O error 31"}, {"EACCES", "File access denied"}, {"ENOTCONN", "I/O error 107"}};
    for (const auto& [name, text] : errors)
        for (const char* call : {"opendir", "readdir"}) {
            const QString e = QString::fromLatin1(name), t = QString::fromLatin1(text);
            const QString c = QString::fromLatin1(call);
            // An opendir that fails with EIO, for the store and for a group: in faults().
            if (c != QLatin1String("opendir") || e != QLatin1String("EIO")) {
                QTest::addRow("the store's directory, %s fails with %s", call, name)
                    << c + "||" + e << QStringList() << 3
                    << "orvadex: cannot list the store {root}: " + t + "\n";
                QTest::addRow("a group directory, %s fails with %s", call, name)
                    << c + "|TOOLS.GRP|" + e
                    << QStringList{"TOOLS: Cannot list {root}TOOLS.GRP: " + t + " [read-failed]",
                                   "2 groups, 1 program checked: 1 finding."}
                    << 1 << "";
            }
            QTest::addRow("an item directory, %s fails with %s", call, name)
                << c + "|TOOLS.GRP/TERM.ITM|" + e
                << QStringList{"TOOLS/TERM: Cannot list {root}TOOLS.GRP/TERM.ITM: " + t +
                                   " [read-failed]",
                               "2 groups, 2 programs checked: 1 finding."}
                << 1 << "";
        }
}

void TestCheckFaults::listings() {
    QFETCH(QString, fault);
    QFETCH(QStringList, lines);
    QFETCH(int, status);
    QFETCH(QString, err);
    // An item directory is listed only where its item file is named in another case.
    checkWithFault(fault, lines, status, err, {}, {}, fault.contains(QLatin1String("TERM.ITM|")));
}

QTEST_GUILESS_MAIN(TestCheckFaults)
#include "test_check_faults.moc"

// A save's renames and removals under SMB's sharing rules, on the file layer: a refusal of the
// kind a server gives while another client has the file open is waited out, up to a limit; any
// other failure, or one where no plain file stands in the way, fails at once. Whatever fails,
// no hidden file of the save stays behind.
#include "platform/base/errors.h"
#include "platform/files/replacefile.h"
#include "tests/common/testfs.h"

#include <QDirIterator>
#include <QTest>

using orva::test::TestFs;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList hiddenFiles(const QString& dir) {
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith(QLatin1Char('.'))) found << it.fileName();
    }
    return found;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestReplaceSharing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void replace_data();
    void replace();
    void keptGlyphPutBackAndDropped();
};

void TestReplaceSharing::initTestCase() {
    if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
}

void TestReplaceSharing::replace_data() {
    QTest::addColumn<bool>("existing"); // a file stands at the target before the save
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("times"); // -1: every time
    QTest::addColumn<bool>("lands");
    QTest::newRow("EEXIST three times over an open file: waited out")
        << true << "EEXIST" << 3 << true;
    QTest::newRow("EBUSY twice: waited out") << true << "EBUSY" << 2 << true;
    QTest::newRow("ETXTBSY once: waited out") << true << "ETXTBSY" << 1 << true;
    QTest::newRow("EACCES five times: waited out") << true << "EACCES" << 5 << true;
    QTest::newRow("EACCES for good: fails after the wait") << true << "EACCES" << -1 << false;
    QTest::newRow("EIO once: fails at once") << true << "EIO" << 1 << false;
    QTest::newRow("EBUSY with nothing in the way: fails at once") << false << "EBUSY" << 1 << false;
}

void TestReplaceSharing::replace() {
    QFETCH(bool, existing);
    QFETCH(QString, error);
    QFETCH(int, times);
    QFETCH(bool, lands);
    QTemporaryDir source;
    if (existing) QVERIFY(writeFile(source.filePath(QStringLiteral("ORVALIN.BMP")), "old"));
    TestFs fs(source.path());
    QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
    QVERIFY(fs.addFault({.ops = QStringLiteral("rename"),
                         .paths = QStringLiteral("ORVALIN.BMP"),
                         .error = error,
                         .times = times}));
    bool threw = false;
    try {
        orva::files::ReplaceFile(fs.path(QStringLiteral("ORVALIN.BMP")).toStdString(), "new", 3);
    } catch (const orva::base::FileCreateError&) {
        threw = true;
    }
    QCOMPARE(threw, !lands);
    QCOMPARE(readAll(source.filePath(QStringLiteral("ORVALIN.BMP"))), QByteArray(lands      ? "new"
                                                                                 : existing ? "old"
                                                                                            : ""));
    QCOMPARE(hiddenFiles(source.path()), QStringList());
}

// The editor's save of an item where no hard link can be made (as over SMB): the old glyph is
// kept aside by a copy (or, unreadable, moved aside); the put-back and the drop of what was
// kept wait out the sharing refusals too, and leave no hidden file.
void TestReplaceSharing::keptGlyphPutBackAndDropped() {
    QTemporaryDir source;
    const QString glyph = QStringLiteral("ORVALIN.BMP");
    QVERIFY(writeFile(source.filePath(glyph), "old"));
    TestFs fs(source.path());
    QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
    QVERIFY(fs.addFault({.ops = QStringLiteral("link"), .error = QStringLiteral("EPERM")}));
    const std::string path = fs.path(glyph).toStdString();
    {
        // Replaced, then the save fails: the copy goes back over the new glyph, which a reader
        // holds for a moment.
        orva::files::KeptFile kept(path);
        QCOMPARE(hiddenFiles(source.path()).size(), 1);
        orva::files::ReplaceFile(path, "new", 3);
        QVERIFY(fs.addFault({.ops = QStringLiteral("rename"),
                             .paths = glyph,
                             .error = QStringLiteral("EBUSY"),
                             .times = 2}));
        kept.restore();
    }
    QCOMPARE(readAll(source.filePath(glyph)), QByteArray("old"));
    QCOMPARE(hiddenFiles(source.path()), QStringList());
    {
        // The save goes through: the copy is removed, though the first tries are refused.
        orva::files::KeptFile kept(path);
        orva::files::ReplaceFile(path, "new", 3);
        QVERIFY(fs.addFault({.ops = QStringLiteral("unlink"),
                             .paths = QStringLiteral(".ORVALIN.BMP.*.tmp"),
                             .error = QStringLiteral("EBUSY"),
                             .times = 2}));
        kept.release();
    }
    QCOMPARE(readAll(source.filePath(glyph)), QByteArray("new"));
    QCOMPARE(hiddenFiles(source.path()), QStringList());
    {
        // Nor can it be read: it is moved aside, which waits out a reader on another client
        // too, and put back.
        QVERIFY(fs.addFault(
            {.ops = QStringLiteral("read"), .paths = glyph, .error = QStringLiteral("EIO")}));
        QVERIFY(fs.addFault({.ops = QStringLiteral("rename"),
                             .paths = glyph,
                             .error = QStringLiteral("EACCES"),
                             .times = 2}));
        orva::files::KeptFile kept(path);
        QVERIFY(!QFileInfo::exists(source.filePath(glyph)));
        kept.restore();
    }
    QCOMPARE(readAll(source.filePath(glyph)), QByteArray("new"));
    QCOMPARE(hiddenFiles(source.path()), QStringList());
}

QTEST_GUILESS_MAIN(TestReplaceSharing)
#include "test_replacefile_sharing.moc"

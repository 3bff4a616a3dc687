// A save's renames and removals under SMB's sharing rules, on the file layer: a refusal of the
// kind a server gives while another client has the file open is waited out, up to a limit; any
// other failure, or one where no plain file stands in the way, fails at once. Whatever fails,
// no hidden file of the save stays behind.
#include "platform/base/errors.h"
#include "store/menu.h"
#include "store/save/staged.h"
#include "tests/common/storefixture.h"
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
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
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
    orva::files::FsResult<orva::files::Directory> dir =
        orva::files::Directory::Open(orva::files::PosixFileSystem(), fs.mountPoint().toStdString());
    QVERIFY(dir.ok());
    const orva::files::FsStatus replaced =
        orva::store::save::ReplaceFile(*dir, "ORVALIN.BMP", "new");
    QCOMPARE(!replaced.ok(), !lands);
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
    const std::string root = source.path().toStdString() + "/";
    const std::string group = orva::test::makeGroup(root, "G", "Group");
    orva::test::makeItemWithoutGlyph(group, "I", {.description = "old"});
    const QString glyph = QStringLiteral("G.GRP/I.ITM/ORVALIN.BMP");
    QVERIFY(writeFile(source.filePath(glyph), "BM old"));
    const QByteArray oldItem = readAll(source.filePath("G.GRP/I.ITM/ORVALIN.ITM"));
    TestFs fs(source.path());
    QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
    QVERIFY(fs.addFault({.ops = QStringLiteral("link"), .error = QStringLiteral("EPERM")}));
    orva::store::Menu menu(fs.mountPoint().toStdString() + "/", orva::files::PosixFileSystem());
    const orva::store::ItemRecord record = orva::test::itemRecord({.description = "new"});
    const auto save = [&](const char* bytes) {
        try {
            return menu.SaveItem("G", "I", record, bytes, {});
        } catch (const orva::base::Error&) {
            return false;
        }
    };
    {
        // The glyph replaced, then the item file's rename fails: the copy goes back over the
        // new glyph, which a reader holds for a moment.
        QVERIFY(fs.addFault({.ops = QStringLiteral("rename"),
                             .paths = QStringLiteral("*/ORVALIN.ITM"),
                             .error = QStringLiteral("EIO")}));
        QVERIFY(fs.addFault({.ops = QStringLiteral("rename"),
                             .paths = QStringLiteral("*/ORVALIN.BMP"),
                             .error = QStringLiteral("EBUSY"),
                             .times = 2}));
        QVERIFY(!save("BM new"));
        QVERIFY(fs.clearFaults());
        QVERIFY(fs.addFault({.ops = QStringLiteral("link"), .error = QStringLiteral("EPERM")}));
    }
    QCOMPARE(readAll(source.filePath(glyph)), QByteArray("BM old"));
    QCOMPARE(readAll(source.filePath("G.GRP/I.ITM/ORVALIN.ITM")), oldItem);
    QCOMPARE(hiddenFiles(source.path()), QStringList());
    {
        // The save goes through: the copy is removed, though the first tries are refused.
        QVERIFY(fs.addFault({.ops = QStringLiteral("unlink"),
                             .paths = QStringLiteral("*/.ORVALIN.BMP.*-old.tmp"),
                             .error = QStringLiteral("EBUSY"),
                             .times = 2}));
        QVERIFY(save("BM new"));
    }
    QCOMPARE(readAll(source.filePath(glyph)), QByteArray("BM new"));
    QCOMPARE(hiddenFiles(source.path()), QStringList());
    {
        // Nor can it be read: it is moved aside, which waits out a reader on another client
        // too, and put back when the save then fails before its commit.
        QVERIFY(fs.addFault({.ops = QStringLiteral("read"),
                             .paths = QStringLiteral("*/ORVALIN.BMP"),
                             .error = QStringLiteral("EIO")}));
        QVERIFY(fs.addFault({.ops = QStringLiteral("rename"),
                             .paths = QStringLiteral("*/ORVALIN.BMP"),
                             .error = QStringLiteral("EACCES"),
                             .times = 2}));
        QVERIFY(fs.addFault({.ops = QStringLiteral("mknod"),
                             .paths = QStringLiteral("G.GRP/.ORVADEX-*"),
                             .error = QStringLiteral("EIO")}));
        QVERIFY(!save("BM newer"));
    }
    QCOMPARE(readAll(source.filePath(glyph)), QByteArray("BM new"));
    QCOMPARE(hiddenFiles(source.path()), QStringList());
}

QTEST_GUILESS_MAIN(TestReplaceSharing)
#include "test_replacefile_sharing.moc"

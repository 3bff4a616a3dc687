// The FUSE file layer of the tests (tests/common/testfs.h): what passes through, the entry
// types of its listings, the faults it makes, its counts and its delay.
#include "tests/common/testfiles.h"
#include "tests/common/testfs.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using orva::test::TestFs;

namespace {

using orva::test::writeFile;

QByteArray bytes(int n) {
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b += char('a' + i % 26);
    return b;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts arrive when the request is served; a close's RELEASE comes after close(2) returns.
bool waitForCount(TestFs& fs, const QString& kind, qint64 n) {
    QDeadlineTimer deadline(10000);
    while (fs.counts().value(kind) < n && !deadline.hasExpired())
        QThread::msleep(10);
    return fs.counts().value(kind) == n;
}

} // namespace

class TestTestFs : public QObject {
    Q_OBJECT

    QTemporaryDir source_;

    void makeSource() {
        QVERIFY(source_.isValid());
        QDir(source_.path()).mkpath(QStringLiteral("GROUP/ITEM.ITM"));
        QVERIFY(writeFile(source_.filePath(QStringLiteral("GROUP.GRP")), bytes(300)));
        QVERIFY(writeFile(source_.filePath(QStringLiteral("GROUP/ITEM.ITM/ITEM")), bytes(1549)));
    }

private Q_SLOTS:
    void initTestCase() {
        if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
        makeSource();
    }

    void passesContentBothWays() {
        TestFs fs(source_.path());
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        QCOMPARE(readFile(fs.path(QStringLiteral("GROUP/ITEM.ITM/ITEM"))), bytes(1549));
        QVERIFY(writeFile(fs.path(QStringLiteral("NEW")), "made through the layer"));
        QCOMPARE(readFile(source_.filePath(QStringLiteral("NEW"))),
                 QByteArray("made through the layer"));
        QVERIFY(
            QFile::rename(fs.path(QStringLiteral("NEW")), fs.path(QStringLiteral("GROUP/NEW"))));
        QVERIFY(QFile::exists(source_.filePath(QStringLiteral("GROUP/NEW"))));
        QVERIFY(QFile::remove(fs.path(QStringLiteral("GROUP/NEW"))));
        QVERIFY(!QFile::exists(source_.filePath(QStringLiteral("GROUP/NEW"))));
        QVERIFY(fs.unmount());
        QVERIFY(!fs.isMountedInKernel());
    }

    void listingReportsEntryTypes() {
        TestFs fs(source_.path());
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        DIR* d = ::opendir(QFile::encodeName(fs.path(QStringLiteral("GROUP"))).constData());
        QVERIFY(d);
        QMap<QByteArray, int> types;
        while (dirent* de = ::readdir(d))
            types.insert(de->d_name, de->d_type);
        ::closedir(d);
        QCOMPARE(types.value("ITEM.ITM", -1), int(DT_DIR));
        d = ::opendir(QFile::encodeName(fs.mountPoint()).constData());
        QVERIFY(d);
        types.clear();
        while (dirent* de = ::readdir(d))
            types.insert(de->d_name, de->d_type);
        ::closedir(d);
        QCOMPARE(types.value("GROUP.GRP", -1), int(DT_REG));
        QCOMPARE(types.value("GROUP", -1), int(DT_DIR));
    }

    void readFailsHalfWay() {
        TestFs fs(source_.path());
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        QVERIFY(fs.addFault({.ops = QStringLiteral("read"),
                             .paths = QStringLiteral("*.ITM/*"),
                             .error = QStringLiteral("EIO"),
                             .afterBytes = 100}));
        const int fd =
            ::open(QFile::encodeName(fs.path(QStringLiteral("GROUP/ITEM.ITM/ITEM"))), O_RDONLY);
        QVERIFY(fd >= 0);
        char buf[2000];
        QCOMPARE(::read(fd, buf, sizeof buf), ssize_t(100));
        QCOMPARE(QByteArray(buf, 100), bytes(100));
        errno = 0;
        QCOMPARE(::read(fd, buf, sizeof buf), ssize_t(-1));
        QCOMPARE(errno, EIO);
        ::close(fd);
        // Other paths are not touched.
        QCOMPARE(readFile(fs.path(QStringLiteral("GROUP.GRP"))), bytes(300));
    }

    // Each row: the fault, the call that meets it, and the error that call gives even to root.
    void faults_data() {
        QTest::addColumn<QString>("ops");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("expected");
        QTest::newRow("ENOSPC on write") << "write"
                                         << "ENOSPC"
                                         << "write" << ENOSPC;
        QTest::newRow("EROFS on mkdir") << "mkdir"
                                        << "EROFS"
                                        << "mkdir" << EROFS;
        QTest::newRow("EACCES on create") << "create"
                                          << "EACCES"
                                          << "create" << EACCES;
        QTest::newRow("EXDEV on rename") << "rename"
                                         << "EXDEV"
                                         << "rename" << EXDEV;
        QTest::newRow("EIO on open") << "open"
                                     << "EIO"
                                     << "open" << EIO;
        QTest::newRow("EIO on fsync") << "fsync"
                                      << "EIO"
                                      << "fsync" << EIO;
        QTest::newRow("EIO on close") << "flush"
                                      << "EIO"
                                      << "close" << EIO;
        QTest::newRow("EIO on a directory's fsync") << "fsyncdir"
                                                    << "EIO"
                                                    << "fsyncdir" << EIO;
        QTest::newRow("EROFS on every change: unlink") << "create,write,mkdir,rename,unlink"
                                                       << "EROFS"
                                                       << "unlink" << EROFS;
        QTest::newRow("EROFS on every change: create") << "create,write,mkdir,rename,unlink"
                                                       << "EROFS"
                                                       << "create" << EROFS;
        QTest::newRow("by number: 122 (EDQUOT) on write") << "write"
                                                          << "122"
                                                          << "write" << EDQUOT;
        QTest::newRow("EIO on a look-up") << "lookup"
                                          << "EIO"
                                          << "stat" << EIO;
    }

    void faults() {
        QFETCH(QString, ops);
        QFETCH(QString, error);
        QFETCH(QString, call);
        QFETCH(int, expected);
        QTemporaryDir source;
        QVERIFY(writeFile(source.filePath(QStringLiteral("FILE")), "old bytes"));
        TestFs fs(source.path());
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        QVERIFY2(fs.addFault({.ops = ops, .paths = QStringLiteral("*"), .error = error}),
                 qPrintable(fs.errorString()));
        const QByteArray file = QFile::encodeName(fs.path(QStringLiteral("FILE")));
        const QByteArray fresh = QFile::encodeName(fs.path(QStringLiteral("FRESH")));
        errno = 0;
        int rc = 0;
        if (call == "write") {
            const int fd = ::open(file, O_WRONLY);
            QVERIFY(fd >= 0);
            rc = int(::write(fd, "new", 3));
            ::close(fd);
        } else if (call == "mkdir") {
            rc = ::mkdir(fresh, 0755);
        } else if (call == "create") {
            rc = ::open(fresh, O_WRONLY | O_CREAT | O_EXCL, 0644);
        } else if (call == "rename") {
            rc = ::rename(file, fresh);
        } else if (call == "unlink") {
            rc = ::unlink(file);
        } else if (call == "stat") {
            struct stat st {};
            rc = ::stat(file, &st);
        } else if (call == "open") {
            rc = ::open(file, O_RDONLY);
        } else if (call == "fsync" || call == "close") {
            const int fd = ::open(file, O_WRONLY);
            QVERIFY(fd >= 0);
            rc = call == "fsync" ? ::fsync(fd) : ::close(fd);
            const int saved = errno;
            if (call == "fsync") ::close(fd);
            errno = saved;
        } else if (call == "fsyncdir") {
            const int fd = ::open(QFile::encodeName(fs.mountPoint()), O_RDONLY | O_DIRECTORY);
            QVERIFY(fd >= 0);
            rc = ::fsync(fd);
            const int saved = errno;
            ::close(fd);
            errno = saved;
        }
        QCOMPARE(rc, -1);
        QCOMPARE(errno, expected);
        QCOMPARE(readFile(source.filePath(QStringLiteral("FILE"))), QByteArray("old bytes"));
        QVERIFY(!QFileInfo::exists(source.filePath(QStringLiteral("FRESH"))));
    }

    void shortWriteThenFailure() {
        QTemporaryDir source;
        TestFs fs(source.path());
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        QVERIFY(fs.addFault(
            {.ops = QStringLiteral("write"), .error = QStringLiteral("ENOSPC"), .afterBytes = 10}));
        const int fd =
            ::open(QFile::encodeName(fs.path(QStringLiteral("F"))), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes(100).constData(), 100), ssize_t(10));
        errno = 0;
        QCOMPARE(::write(fd, bytes(90).constData(), 90), ssize_t(-1));
        QCOMPARE(errno, ENOSPC);
        ::close(fd);
        QCOMPARE(readFile(source.filePath(QStringLiteral("F"))), bytes(10));
    }

    // A reader that has the old file open while a new one is renamed over it (as a save does)
    // keeps reading the old bytes, and can still ask their size.
    void replacedWhileOpenStaysReadable() {
        QTemporaryDir source;
        QVERIFY(writeFile(source.filePath(QStringLiteral("ITEM")), bytes(1549)));
        TestFs fs(source.path());
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        const int fd = ::open(QFile::encodeName(fs.path(QStringLiteral("ITEM"))), O_RDONLY);
        QVERIFY(fd >= 0);
        QVERIFY(writeFile(fs.path(QStringLiteral("NEW")), "other"));
        QCOMPARE(::rename(QFile::encodeName(fs.path(QStringLiteral("NEW"))),
                          QFile::encodeName(fs.path(QStringLiteral("ITEM")))),
                 0);
        struct stat st {};
        QCOMPARE(::fstat(fd, &st), 0);
        QCOMPARE(st.st_size, off_t(1549));
        QByteArray back(2000, '\0');
        QCOMPARE(::read(fd, back.data(), back.size()), ssize_t(1549));
        ::close(fd);
        QCOMPARE(back.left(1549), bytes(1549));
        QCOMPARE(readFile(fs.path(QStringLiteral("ITEM"))), QByteArray("other"));
    }

    void faultChangedWhileMounted() {
        TestFs fs(source_.path());
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        const QString grp = fs.path(QStringLiteral("GROUP.GRP"));
        QCOMPARE(readFile(grp), bytes(300));
        QVERIFY(fs.addFault({.ops = QStringLiteral("open"),
                             .paths = QStringLiteral("*.GRP"),
                             .error = QStringLiteral("EACCES"),
                             .times = 1}));
        errno = 0;
        QCOMPARE(::open(QFile::encodeName(grp), O_RDONLY), -1);
        QCOMPARE(errno, EACCES);
        QCOMPARE(readFile(grp), bytes(300)); // only the first time
        QVERIFY(fs.addFault({.ops = QStringLiteral("open"), .paths = QStringLiteral("*.GRP")}));
        QVERIFY(readFile(grp).isEmpty());
        QVERIFY(fs.clearFaults());
        QCOMPARE(readFile(grp), bytes(300));
        QVERIFY(!fs.addFault({.ops = QStringLiteral("nonsense")}));
        QVERIFY(fs.errorString().contains(QStringLiteral("unknown operation")));
    }

    void countsOneOpenReadCloseAndOneListing() {
        TestFs fs(source_.path());
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        const QByteArray grp = QFile::encodeName(fs.path(QStringLiteral("GROUP.GRP")));
        struct stat st {};
        QCOMPARE(::stat(grp, &st), 0); // the mount point's and the file's look-ups are done
        QVERIFY(fs.resetCounts());
        const int fd = ::open(grp, O_RDONLY);
        QVERIFY(fd >= 0);
        char buf[1000];
        QCOMPARE(::read(fd, buf, sizeof buf), ssize_t(300));
        ::close(fd);
        QVERIFY(waitForCount(fs, QStringLiteral("close"), 1));
        TestFs::Counts c = fs.counts();
        QCOMPARE(c.value(QStringLiteral("open")), 1);
        QCOMPARE(c.value(QStringLiteral("read")), 1);
        QCOMPARE(c.value(QStringLiteral("close")), 1);

        QVERIFY(fs.resetCounts());
        DIR* d = ::opendir(QFile::encodeName(fs.path(QStringLiteral("GROUP"))).constData());
        QVERIFY(d);
        while (::readdir(d)) {
        }
        ::closedir(d);
        c = fs.counts();
        QCOMPARE(c.value(QStringLiteral("listing")), 1);
        QCOMPARE(c.value(QStringLiteral("open")), 0);
        QCOMPARE(c.value(QStringLiteral("close")), 0);
    }

    void withoutCacheEveryLookupIsARoundTrip_data() {
        QTest::addColumn<double>("cacheSeconds");
        QTest::addColumn<bool>("repeatedIsFree");
        QTest::newRow("no cache") << 0.0 << false;
        QTest::newRow("1 s cache") << 1.0 << true;
    }

    void withoutCacheEveryLookupIsARoundTrip() {
        QFETCH(double, cacheSeconds);
        QFETCH(bool, repeatedIsFree);
        TestFs fs(source_.path(), {.cacheSeconds = cacheSeconds});
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        const QByteArray grp = QFile::encodeName(fs.path(QStringLiteral("GROUP.GRP")));
        struct stat st {};
        QCOMPARE(::stat(grp, &st), 0);
        QVERIFY(fs.resetCounts());
        QCOMPARE(::stat(grp, &st), 0);
        QCOMPARE(fs.counts().value(QStringLiteral("lookup")) == 0, repeatedIsFree);
    }

    void delayHoldsEveryOperation() {
        TestFs fs(source_.path(), {.delayMs = 150});
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        QElapsedTimer t;
        t.start();
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(fs.path(QStringLiteral("GROUP.GRP"))), &st), 0);
        QVERIFY2(t.elapsed() >= 150, qPrintable(QString::number(t.elapsed())));
        QVERIFY(fs.setDelay(0));
    }

    // --help answers on standard output and ends well; an unknown option is still refused.
    void helpListsTheOptions() {
        QProcess help;
        help.start(TestFs::program(), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(30000));
        QCOMPARE(help.exitStatus(), QProcess::NormalExit);
        QCOMPARE(help.exitCode(), 0);
        const QByteArray text = help.readAllStandardOutput();
        for (const char* option : {"--delay-ms", "--cache-s", "--control", "--fault", "--direct-io",
                                   "--cache-exec", "--threads", "SOURCE MOUNTPOINT"})
            QVERIFY2(text.contains(option), option);
        QProcess wrong;
        wrong.start(TestFs::program(), {QStringLiteral("--bogus")});
        QVERIFY(wrong.waitForFinished(30000));
        QCOMPARE(wrong.exitCode(), 2);
        QVERIFY(wrong.readAllStandardError().contains("unknown option --bogus"));
    }
};

QTEST_GUILESS_MAIN(TestTestFs)
#include "test_testfs.moc"

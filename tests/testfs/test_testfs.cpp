// The FUSE file layer of the tests (tests/common/testfs.h): what passes through, the entry
// types of its listings, the faults it makes, its counts, its delay, and the hold of a server
// that stops answering: what it holds, until when, and how a test ends what it holds.
#include "tests/common/testfiles.h"
#include "tests/common/testfs.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using orva::test::TestFs;

namespace {

using orva::test::writeFile;

// The text runs through the alphabet again and again, so byte i depends on i alone: bytes(28) is a
// to z and then ab. A shorter result is thus the start of a longer one, which lets the tests check
// a cut-off read or write against bytes(100) or bytes(10).
QByteArray bytes(int n) {
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b += char('a' + i % 26);
    return b;
}

// A file that cannot be opened gives the same empty array as an empty file. Tests of refused opens
// rely on this, and a test that must know the errno calls open(2) itself.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts arrive when the request is served; a close's RELEASE comes after close(2) returns.
bool waitForCount(TestFs& fs, const QString& kind, qint64 n) {
    // Gives up after ten seconds, so a count that never comes fails the test instead of hanging
    // it.
    QDeadlineTimer deadline(10000);
    while (fs.counts().value(kind) < n && !deadline.hasExpired())
        QThread::msleep(10);
    // The loop ends at n or above, but only exactly n passes: a request counted twice is a failure
    // as well.
    return fs.counts().value(kind) == n;
}

// One call through the mount, as a program makes it: a stat (0), a listing (its entries) or a
// read of a file's first 4 kB (the bytes read); minus the errno where it fails.
int call(const QString& what, const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    // readdir gives null both at the end of a directory and on an error. Only errno tells the two
    // apart, so it must not hold an old value.
    errno = 0;
    if (what == QLatin1String("stat")) {
        struct stat st {};
        return ::stat(p.constData(), &st) == 0 ? 0 : -errno;
    }
    if (what == QLatin1String("list")) {
        DIR* d = ::opendir(p.constData());
        if (!d) return -errno;
        int n = 0;
        // The entries . and .. count too where the listing gives them, so a directory with one
        // entry in it yields 3.
        while (::readdir(d))
            ++n;
        // Taken before closedir, which may set errno itself.
        const int err = errno;
        ::closedir(d);
        return err ? -err : n;
    }
    const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    char buf[4096];
    // One read only, so a file shorter than the buffer is returned whole: 1549 for the ITEM file.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    const int err = errno;
    ::close(fd);
    return n < 0 ? -err : int(n);
}

// The call made on a thread of its own, so that the test goes on while the share holds it.
std::future<int> callAside(const QString& what, const QString& path) {
    // The lambda copies both strings, as the callers pass temporaries that are gone before the
    // thread is done. The async policy is needed: a deferred call would start only in get(), and
    // stillWaiting would never see it wait. The destructor of such a future blocks until its call
    // has returned, which sets the order of declarations in the tests below.
    return std::async(std::launch::async, [what, path] { return call(what, path); });
}

// True only if the call is still out after ms milliseconds; with 0 it just looks and does not
// wait.
bool stillWaiting(std::future<int>& f, int ms) {
    return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::timeout;
}

} // namespace

// Each test mounts a layer of its own over a source directory. Tests that leave the tree as they
// found it share source_, which is filled once; those that would change it for good make a
// QTemporaryDir of their own, so that the sizes and entry counts expected of source_ stay true in
// whatever order the tests run.
class TestTestFs : public QObject {
    Q_OBJECT

    QTemporaryDir source_;

    // ITEM.ITM is a directory in spite of its suffix, and ITEM is the file in it. Other tests
    // depend on the figures here: 300 and 1549 bytes, and a single entry in GROUP.
    void makeSource() {
        QVERIFY(source_.isValid());
        QDir(source_.path()).mkpath(QStringLiteral("GROUP/ITEM.ITM"));
        QVERIFY(writeFile(source_.filePath(QStringLiteral("GROUP.GRP")), bytes(300)));
        QVERIFY(writeFile(source_.filePath(QStringLiteral("GROUP/ITEM.ITM/ITEM")), bytes(1549)));
    }

private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase skips the whole class, so a machine that cannot mount the layer
        // reports a skip and not a row of failures.
        if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
        makeSource();
    }

    void passesContentBothWays() {
        TestFs fs(source_.path());
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        // Each step is made on one side and checked on the other: content read here through the
        // mount was written to the source, and what is made, renamed or removed through the mount
        // is looked for in the source.
        QCOMPARE(readFile(fs.path(QStringLiteral("GROUP/ITEM.ITM/ITEM"))), bytes(1549));
        QVERIFY(writeFile(fs.path(QStringLiteral("NEW")), "made through the layer"));
        QCOMPARE(readFile(source_.filePath(QStringLiteral("NEW"))),
                 QByteArray("made through the layer"));
        QVERIFY(
            QFile::rename(fs.path(QStringLiteral("NEW")), fs.path(QStringLiteral("GROUP/NEW"))));
        QVERIFY(QFile::exists(source_.filePath(QStringLiteral("GROUP/NEW"))));
        // Besides testing removal, this puts source_ back as it was; a file left in GROUP would
        // change the listing count that heldUntilRelease expects.
        QVERIFY(QFile::remove(fs.path(QStringLiteral("GROUP/NEW"))));
        QVERIFY(!QFile::exists(source_.filePath(QStringLiteral("GROUP/NEW"))));
        QVERIFY(fs.unmount());
        // Asks the kernel's view as well, apart from the result that unmount reports.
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
        // The default of -1 makes a missing entry fail clearly; 0 would be DT_UNKNOWN, which a
        // listing may really hold.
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
        // The first star also spans the slash: the pattern meets GROUP/ITEM.ITM/ITEM, but not
        // GROUP.GRP, which is read whole at the end.
        QVERIFY(fs.addFault({.ops = QStringLiteral("read"),
                             .paths = QStringLiteral("*.ITM/*"),
                             .error = QStringLiteral("EIO"),
                             .afterBytes = 100}));
        const int fd =
            ::open(QFile::encodeName(fs.path(QStringLiteral("GROUP/ITEM.ITM/ITEM"))), O_RDONLY);
        QVERIFY(fd >= 0);
        // Larger than the 1549 bytes of the file, so a result of 100 can only come from the fault
        // and not from the buffer's size.
        char buf[2000];
        QCOMPARE(::read(fd, buf, sizeof buf), ssize_t(100));
        QCOMPARE(QByteArray(buf, 100), bytes(100));
        errno = 0;
        // The file position is now 100, where the allowance is used up, so this read gets no bytes
        // and the error comes through.
        QCOMPARE(::read(fd, buf, sizeof buf), ssize_t(-1));
        QCOMPARE(errno, EIO);
        ::close(fd);
        // Other paths are not touched.
        QCOMPARE(readFile(fs.path(QStringLiteral("GROUP.GRP"))), bytes(300));
    }

    // Each row: the fault, the call that meets it, and the error that call gives even to root.
    void faults_data() {
        // ops and error go to the layer as they are, call picks the branch in faults(), and
        // expected is the errno that the program must see. ops and call differ where the request
        // has another name than the system call, or where one fault covers several operations.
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
        // close(2) reports the answer to FUSE's flush request. The later release cannot carry an
        // error back to the program, so the fault has to be set on flush.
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
        // The error may be given as a number too; the row relies on EDQUOT being 122, as it is on
        // x86 Linux.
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
        // This local hides the helper function of the same name, so the branches below make their
        // system calls directly.
        QFETCH(QString, call);
        QFETCH(int, expected);
        // A fresh source for each row, since a fault that did not bite would change or remove the
        // file and spoil the rows after it.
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
            // With O_EXCL the open can succeed only by making the file, so it cannot pass as a
            // plain open of one that exists.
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
            // For the close row the close is itself the call under test. Linux gives up the
            // descriptor even when close reports an error, so it must not be closed a second time;
            // only the fsync row closes it below.
            rc = call == "fsync" ? ::fsync(fd) : ::close(fd);
            // Keeps the errno of the tested call, which the clean-up close could overwrite before
            // the comparison.
            const int saved = errno;
            if (call == "fsync") ::close(fd);
            errno = saved;
        } else if (call == "fsyncdir") {
            // An fsync on a directory's descriptor reaches the layer as fsyncdir, an operation
            // apart from the fsync of a file.
            const int fd = ::open(QFile::encodeName(fs.mountPoint()), O_RDONLY | O_DIRECTORY);
            QVERIFY(fd >= 0);
            rc = ::fsync(fd);
            const int saved = errno;
            ::close(fd);
            errno = saved;
        }
        QCOMPARE(rc, -1);
        QCOMPARE(errno, expected);
        // Read from the source and not through the mount: the refused call must have left the old
        // bytes there and made no new name.
        QCOMPARE(readFile(source.filePath(QStringLiteral("FILE"))), QByteArray("old bytes"));
        QVERIFY(!QFileInfo::exists(source.filePath(QStringLiteral("FRESH"))));
    }

    void shortWriteThenFailure() {
        QTemporaryDir source;
        TestFs fs(source.path());
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        // Sets no paths, so the default has to cover the new file F.
        QVERIFY(fs.addFault(
            {.ops = QStringLiteral("write"), .error = QStringLiteral("ENOSPC"), .afterBytes = 10}));
        const int fd =
            ::open(QFile::encodeName(fs.path(QStringLiteral("F"))), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        // Of 100 bytes the layer takes the 10 it is allowed, and the program sees a short write,
        // not an error. Only the next write, which can place nothing, gets ENOSPC.
        QCOMPARE(::write(fd, bytes(100).constData(), 100), ssize_t(10));
        errno = 0;
        QCOMPARE(::write(fd, bytes(90).constData(), 90), ssize_t(-1));
        QCOMPARE(errno, ENOSPC);
        ::close(fd);
        // The failed second write began again at a, so any byte of it that got through would make
        // the file longer than these ten.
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
        // Asked through the descriptor, not the name: the answer must be the old 1549 and not the
        // 5 bytes of the file that now has the name.
        QCOMPARE(::fstat(fd, &st), 0);
        QCOMPARE(st.st_size, off_t(1549));
        // Room for more than the old file, so a read that gave too much would show in the count.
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
        // With times at 1 the fault is spent by the first matching open, and the readFile after it
        // opens the file normally.
        QVERIFY(fs.addFault({.ops = QStringLiteral("open"),
                             .paths = QStringLiteral("*.GRP"),
                             .error = QStringLiteral("EACCES"),
                             .times = 1}));
        errno = 0;
        QCOMPARE(::open(QFile::encodeName(grp), O_RDONLY), -1);
        QCOMPARE(errno, EACCES);
        QCOMPARE(readFile(grp), bytes(300)); // only the first time
        // Names no error and no limit. The open must still fail, which shows as the empty result
        // of readFile; which errno it gives is not checked here.
        QVERIFY(fs.addFault({.ops = QStringLiteral("open"), .paths = QStringLiteral("*.GRP")}));
        QVERIFY(readFile(grp).isEmpty());
        QVERIFY(fs.clearFaults());
        QCOMPARE(readFile(grp), bytes(300));
        // An unknown operation is refused when the fault is added, so a misspelt name cannot leave
        // a test running without its fault.
        QVERIFY(!fs.addFault({.ops = QStringLiteral("nonsense")}));
        QVERIFY(fs.errorString().contains(QStringLiteral("unknown operation")));
    }

    void countsOneOpenReadCloseAndOneListing() {
        TestFs fs(source_.path());
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        const QByteArray grp = QFile::encodeName(fs.path(QStringLiteral("GROUP.GRP")));
        struct stat st {};
        QCOMPARE(::stat(grp, &st), 0); // the mount point's and the file's look-ups are done
        // Starts from zero after the stat, so that only what the open, read and close below cause
        // is counted.
        QVERIFY(fs.resetCounts());
        const int fd = ::open(grp, O_RDONLY);
        QVERIFY(fd >= 0);
        char buf[1000];
        QCOMPARE(::read(fd, buf, sizeof buf), ssize_t(300));
        ::close(fd);
        // Without this wait the close could be missing from the counts, or arrive after the next
        // reset and be counted against the listing.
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
        // The whole run of readdir calls counts as one listing, and opening and closing a
        // directory are not mixed into the counts for files.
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
        // This first stat fills the kernel's cache if there is one; the counts start after it, so
        // the second stat alone is measured.
        QCOMPARE(::stat(grp, &st), 0);
        QVERIFY(fs.resetCounts());
        QCOMPARE(::stat(grp, &st), 0);
        // Compares two truths, not a number: without a cache the second stat must cost at least
        // one look-up, and with one it must cost none. The cached row needs the second stat to
        // come within a second of the first.
        QCOMPARE(fs.counts().value(QStringLiteral("lookup")) == 0, repeatedIsFree);
    }

    void delayHoldsEveryOperation() {
        TestFs fs(source_.path(), {.delayMs = 150});
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        QElapsedTimer t;
        t.start();
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(fs.path(QStringLiteral("GROUP.GRP"))), &st), 0);
        // Only a lower bound: the stat needs at least one delayed request, and it may need more or
        // run on a slow machine.
        QVERIFY2(t.elapsed() >= 150, qPrintable(QString::number(t.elapsed())));
        QVERIFY(fs.setDelay(0));
    }

    // Each row: what the hold covers, the call it holds (made on a thread of the test) and
    // what the call gives once released; a stat of the test's own that the hold lets go on
    // meanwhile; and a delay the call is in when the hold begins.
    void heldUntilRelease_data() {
        // paths and ops go to hold(), while what and path go to callAside. An empty goesOn means
        // that no free call is tried, as in the rows that hold everything.
        QTest::addColumn<QString>("paths");
        QTest::addColumn<QString>("ops");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("goesOn");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("everything held: a read") << "*"
                                                 << "*"
                                                 << "read"
                                                 << "GROUP/ITEM.ITM/ITEM" << 1549 << "" << 0;
        QTest::newRow("everything held: a stat") << "*"
                                                 << "*"
                                                 << "stat"
                                                 << "GROUP.GRP" << 0 << "" << 0;
        // The 3 are the two dot entries and ITEM.ITM, the only entry in GROUP.
        QTest::newRow("everything held: a listing") << "*"
                                                    << "*"
                                                    << "list"
                                                    << "GROUP" << 3 << "" << 0;
        // The look-up and the open pass, and the call stops at its read; the stat of another file
        // needs no read and so goes on.
        QTest::newRow("reads held: the read waits, a stat goes on")
            << "*"
            << "read"
            << "read"
            << "GROUP/ITEM.ITM/ITEM" << 1549 << "GROUP.GRP" << 0;
        // (In a directory of its own: the kernel makes one look-up at a time in a directory.)
        QTest::newRow("one path held: its stat waits, another's goes on")
            << "GROUP/*"
            << "*"
            << "stat"
            << "GROUP/ITEM.ITM" << 0 << "GROUP.GRP" << 0;
        QTest::newRow("held at the end of the delay it was in") << "*"
                                                                << "*"
                                                                << "stat"
                                                                << "GROUP.GRP" << 0 << "" << 300;
    }

    void heldUntilRelease() {
        QFETCH(QString, paths);
        QFETCH(QString, ops);
        QFETCH(QString, what);
        QFETCH(QString, path);
        QFETCH(int, expected);
        QFETCH(QString, goesOn);
        QFETCH(int, delayMs);
        // Locals go in reverse order, so fs ends first and lets the held call return, and then the
        // future's destructor can finish. Declared the other way round, a test that fails early
        // would wait here for a call that nothing releases.
        std::future<int> held; // ends before the mount goes, which releases it
        TestFs fs(source_.path(), {.delayMs = delayMs});
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        if (delayMs > 0) {
            held = callAside(what, fs.path(path));
            // The request is counted as it arrives, before its delay is over. The hold must then
            // be set within the 300 ms that remain at most, or the call would slip past it.
            QVERIFY(waitForCount(fs, QStringLiteral("lookup"), 1)); // come, and in its delay
            QVERIFY(fs.hold(paths, ops));
        } else {
            // Without a delay the hold must stand before the call starts, as the call could
            // otherwise be done before the hold begins.
            QVERIFY(fs.hold(paths, ops));
            held = callAside(what, fs.path(path));
        }
        QVERIFY(fs.waitUntilHeld(1));
        // That the layer counts a held request is not enough; the program must in fact be kept
        // waiting, here for 300 ms more.
        QVERIFY2(stillWaiting(held, 300), "the held call returned");
        QCOMPARE(fs.heldCount(), 1);
        if (!goesOn.isEmpty()) {
            std::future<int> free = callAside(QStringLiteral("stat"), fs.path(goesOn));
            const bool wentOn = !stillWaiting(free, 10000);
            // Released before the check can leave the function: free was declared after fs, so it
            // is destroyed first, and its destructor would wait for ever on a call still held.
            if (!wentOn) fs.release();
            QVERIFY2(wentOn, "a call that the hold does not cover waited");
            QCOMPARE(free.get(), 0);
        }
        QVERIFY(fs.release());
        QVERIFY2(!stillWaiting(held, 10000), "the released call did not return");
        QCOMPARE(held.get(), expected);
        QCOMPARE(fs.heldCount(), 0);
    }

    // Three programs stuck in the share at once, one count each; all go on at the release.
    // (Names the kernel knows already: it checks those again side by side, while it looks up
    // one new name of a directory at a time.)
    void heldCountsEveryWaitingOperation() {
        const QStringList names{QStringLiteral("GROUP.GRP"), QStringLiteral("GROUP"),
                                QStringLiteral("GROUP/ITEM.ITM/ITEM")};
        std::vector<std::future<int>> held;
        TestFs fs(source_.path());
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        // A first stat without the hold makes the three names known to the kernel, so that their
        // later checks can wait in the layer at the same time.
        for (const QString& name : names)
            QCOMPARE(call(QStringLiteral("stat"), fs.path(name)), 0);
        QVERIFY(fs.hold());
        for (const QString& name : names)
            held.push_back(callAside(QStringLiteral("stat"), fs.path(name)));
        QVERIFY(fs.waitUntilHeld(3));
        // Gives a surplus request time to arrive: waitUntilHeld may return as soon as three wait,
        // and the count must still be exactly 3 afterwards.
        QTest::qWait(200);
        QCOMPARE(fs.heldCount(), 3);
        for (auto& h : held)
            QVERIFY(stillWaiting(h, 0));
        QVERIFY(fs.release());
        for (auto& h : held) {
            QVERIFY(!stillWaiting(h, 10000));
            QCOMPARE(h.get(), 0);
        }
        QCOMPARE(fs.heldCount(), 0);
    }

    // The layer's end releases what it holds, so that a test never hangs at its end: the held
    // call returns and no mount is left. The unmount releases first and the call is served; at
    // SIGTERM what is held is served, but a request the kernel sends after it (the stat's
    // attributes) meets a connection that ends (ECONNABORTED, or ENOTCONN once it has).
    void endsWhileHeld_data() {
        QTest::addColumn<bool>("bySignal");
        QTest::newRow("SIGTERM to the layer") << true;
        QTest::newRow("the fixture's unmount") << false;
    }

    void endsWhileHeld() {
        QFETCH(bool, bySignal);
        std::future<int> held;
        TestFs fs(source_.path());
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        QVERIFY(fs.hold());
        held = callAside(QStringLiteral("stat"), fs.path(QStringLiteral("GROUP.GRP")));
        QVERIFY(fs.waitUntilHeld(1));
        if (bySignal) {
            // The signal goes to the layer's own process, past the fixture, so the layer has to
            // let go of what it holds by itself.
            QCOMPARE(::kill(pid_t(fs.pid()), SIGTERM), 0);
        } else {
            QVERIFY(fs.unmount());
        }
        QVERIFY2(!stillWaiting(held, 10000), "the held call did not return");
        const int result = held.get();
        // After the signal it is open whether the stat's later request still gets an answer, so
        // success and both connection errors pass. The fixture's unmount must give a plain
        // success.
        if (bySignal)
            QVERIFY2(result == 0 || result == -ECONNABORTED || result == -ENOTCONN,
                     qPrintable(QString::number(result)));
        else
            QCOMPARE(result, 0);
        // Must also succeed when the mount has gone already: in the row without the signal this is
        // the second unmount.
        QVERIFY(fs.unmount());
        QVERIFY(!fs.isMountedInKernel());
    }

    // A program the kernel holds in the share is not ended by SIGKILL; the abort of the FUSE
    // connection ends it, fails what waits, and leaves the mount failing until its unmount.
    void abortEndsHeldPrograms() {
        QProcess reader; // ended (by the abort, else by the release at the unmount) before it goes
        std::future<int> held;
        TestFs fs(source_.path());
        QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
        // Names the kernel knows, so that both wait in the layer (see above).
        for (const char* name : {"GROUP.GRP", "GROUP/ITEM.ITM/ITEM"})
            QCOMPARE(call(QStringLiteral("stat"), fs.path(QLatin1String(name))), 0);
        QVERIFY(fs.hold());
        held = callAside(QStringLiteral("stat"), fs.path(QStringLiteral("GROUP.GRP")));
        reader.start(QStringLiteral("cat"), {fs.path(QStringLiteral("GROUP/ITEM.ITM/ITEM"))});
        QVERIFY(reader.waitForStarted(10000));
        // Two are expected: the stat on its thread and the cat process.
        QVERIFY(fs.waitUntilHeld(2));
        reader.kill();
        // The signal is sent but cannot take effect yet, so the process must still be there after
        // 300 ms.
        QVERIFY2(!reader.waitForFinished(300), "a program held in the share ended by SIGKILL");
        // The abort may be refused to an ordinary user, which only skips the test; for root a
        // refusal is a failure. Either way the function is left with calls still held, and the end
        // of fs releases them.
        if (!fs.abort()) {
            if (::geteuid() != 0) QSKIP(qPrintable(fs.errorString()));
            QFAIL(qPrintable(fs.errorString()));
        }
        QVERIFY2(reader.waitForFinished(10000), "the aborted program did not end");
        // The kill sent earlier takes effect once the abort frees the process, so it ends by a
        // signal and not by an exit of its own.
        QCOMPARE(reader.exitStatus(), QProcess::CrashExit);
        QVERIFY2(!stillWaiting(held, 10000), "the aborted call did not return");
        const int result = held.get();
        QVERIFY2(result == -ECONNABORTED || result == -ENOTCONN,
                 qPrintable(QString::number(result)));
        // A new call after the abort fails at once with ENOTCONN and does not hang: the mount is
        // still in place, but nothing answers behind it.
        QCOMPARE(call(QStringLiteral("stat"), fs.path(QStringLiteral("GROUP.GRP"))), -ENOTCONN);
        QVERIFY(fs.unmount());
        QVERIFY(!fs.isMountedInKernel());
    }

    // --help answers on standard output and ends well; an unknown option is still refused.
    void helpListsTheOptions() {
        QProcess help;
        help.start(TestFs::program(), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(30000));
        // Checked before the exit code, which means something only after a normal exit.
        QCOMPARE(help.exitStatus(), QProcess::NormalExit);
        QCOMPARE(help.exitCode(), 0);
        const QByteArray text = help.readAllStandardOutput();
        // Looks for the control commands hold and release too, not only for the options; on a
        // failure the missing text is the message.
        for (const char* option :
             {"--delay-ms", "--cache-s", "--control", "--fault", "--direct-io", "--cache-exec",
              "--threads", "SOURCE MOUNTPOINT", "hold [GLOB [OPS]]", "release"})
            QVERIFY2(text.contains(option), option);
        QProcess wrong;
        wrong.start(TestFs::program(), {QStringLiteral("--bogus")});
        QVERIFY(wrong.waitForFinished(30000));
        // A wrong option gives exit code 2 and names the option on standard error, so a caller can
        // tell it from the help, which gives 0.
        QCOMPARE(wrong.exitCode(), 2);
        QVERIFY(wrong.readAllStandardError().contains("unknown option --bogus"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTestFs)
#include "test_testfs.moc"

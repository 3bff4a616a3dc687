// The file system that gives each call a time to answer (platform/files/timedfs.h), over a
// layer that holds the calls a case names until it lets them go, as a share that stops
// answering does: a call held past its time fails with kNoAnswer naming its path; an answer that
// comes later lands in none of the caller's memory, and a descriptor it opened is closed; while
// it is held, later calls get only a moment, and once it answered, the whole time again.
#include "platform/files/timedfs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

using orva::files::FsOp;
using orva::files::TimedFileSystem;

namespace {

// The POSIX file system, holding every call of the kinds named until letGo().
class HoldingFs : public orva::files::FileSystemWrapper {
public:
    explicit HoldingFs(std::vector<FsOp> held)
        : FileSystemWrapper(orva::files::PosixFileSystem()), held_(std::move(held)) {}
    void letGo() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        gate_.notify_all();
    }
    std::atomic<int> closes{0};
    orva::files::FsStatus Close(int fd) override {
        ++closes;
        return FileSystemWrapper::Close(fd);
    }

protected:
    void Entering(FsOp op) override {
        if (std::find(held_.begin(), held_.end(), op) == held_.end()) return;
        std::unique_lock lock(mutex_);
        gate_.wait(lock, [&] { return open_; });
    }

private:
    std::vector<FsOp> held_;
    std::mutex mutex_;
    std::condition_variable gate_;
    bool open_ = false;
};

// Waits (up to 10 s) until no worker is held any more.
bool workersFreed(const TimedFileSystem& fs) {
    for (int i = 0; i < 1000 && fs.WorkersLeft(); ++i)
        QThread::msleep(10);
    return !fs.WorkersLeft();
}

} // namespace

class TestTimedFs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answered();
    void readHeld();
    void openHeld();
    void laterCalls();
};

void TestTimedFs::answered() {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("a")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("hello");
    f.close();
    HoldingFs under({});
    TimedFileSystem fs(under, std::chrono::milliseconds(2000));
    const auto fd = fs.Open(orva::files::kCwd, f.fileName().toStdString(), O_RDONLY, 0);
    QVERIFY(fd.ok());
    char buf[16] = {};
    const auto n = fs.Read(*fd, buf, sizeof buf);
    QVERIFY(n.ok());
    QCOMPARE(QByteArray(buf, static_cast<int>(*n)), QByteArray("hello"));
    QVERIFY(fs.Close(*fd).ok());
    std::vector<orva::files::DirEntry> entries;
    const auto dirFd =
        fs.Open(orva::files::kCwd, dir.path().toStdString(), O_RDONLY | O_DIRECTORY, 0);
    QVERIFY(dirFd.ok());
    while (true) {
        const auto more = fs.ReadDir(*dirFd, entries);
        QVERIFY(more.ok());
        if (!*more) break;
    }
    QCOMPARE(entries.size(), std::size_t{1});
    QCOMPARE(entries[0].name, std::string("a"));
    (void)fs.Close(*dirFd);
    QVERIFY(!fs.WorkersLeft());
}

// A read held past its time; its answer, once let go, is not written into the caller's buffer,
// which by then may hold something else.
void TestTimedFs::readHeld() {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("a")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("late answer");
    f.close();
    HoldingFs under({FsOp::Read});
    TimedFileSystem fs(under, std::chrono::milliseconds(200));
    const auto fd = fs.Open(orva::files::kCwd, f.fileName().toStdString(), O_RDONLY, 0);
    QVERIFY(fd.ok());
    const std::size_t before = orva::files::UnansweredOnThisThread();
    char buf[32];
    std::memset(buf, 'x', sizeof buf);
    const auto n = fs.Read(*fd, buf, sizeof buf);
    QCOMPARE(n.err(), orva::files::kNoAnswer);
    QCOMPARE(n.status().error().op, FsOp::Read);
    QCOMPARE(orva::files::UnansweredOnThisThread(), before + 1);
    QVERIFY(fs.WorkersLeft());
    under.letGo();
    QVERIFY(workersFreed(fs));
    QCOMPARE(QByteArray(buf, sizeof buf), QByteArray(sizeof buf, 'x'));
    (void)fs.Close(*fd);
}

// An open answered after its caller gave up: the descriptor is closed, not leaked.
void TestTimedFs::openHeld() {
    QTemporaryDir dir;
    HoldingFs under({FsOp::Open});
    TimedFileSystem fs(under, std::chrono::milliseconds(200));
    const std::string path = dir.path().toStdString();
    const auto fd = fs.Open(orva::files::kCwd, path, O_RDONLY | O_DIRECTORY, 0);
    QCOMPARE(fd.err(), orva::files::kNoAnswer);
    QCOMPARE(fd.status().error().path, path);
    QCOMPARE(orva::files::LastUnansweredPathOnThisThread(), path);
    QCOMPARE(under.closes.load(), 0);
    under.letGo();
    QVERIFY(workersFreed(fs));
    QCOMPARE(under.closes.load(), 1);
}

// While a call given up on is held, a later one that is held too gives up within a moment,
// long before its time; another kind, not held, still answers. Once the first answered, calls
// get their whole time again.
void TestTimedFs::laterCalls() {
    QTemporaryDir dir;
    HoldingFs under({FsOp::Stat});
    const auto timeout = std::chrono::milliseconds(3000);
    TimedFileSystem fs(under, timeout);
    const std::string path = dir.path().toStdString();
    QElapsedTimer t;
    t.start();
    QCOMPARE(fs.Stat(orva::files::kCwd, path, true).err(), orva::files::kNoAnswer);
    QVERIFY(t.elapsed() >= timeout.count() - 50);
    t.restart();
    QCOMPARE(fs.Stat(orva::files::kCwd, path, true).err(), orva::files::kNoAnswer);
    QVERIFY2(t.elapsed() < timeout.count() / 2, qPrintable(QString::number(t.elapsed())));
    QVERIFY(fs.Access(path, R_OK).ok()); // not held: answers
    under.letGo();
    QVERIFY(workersFreed(fs));
    QVERIFY(fs.Stat(orva::files::kCwd, path, true).ok());
}

QTEST_GUILESS_MAIN(TestTimedFs)
#include "test_timedfs.moc"

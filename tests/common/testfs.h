// The file layer for tests and benchmarks: mounts a source directory through orva-testfs (see
// testfs.cpp) on a fresh mount point, so that what the programs do to the store goes through
// faults, a delay and counts that the test chooses; unmounted again when the object goes.
//
//   orva::test::TestFs fs(store, {.delayMs = 2, .cacheSeconds = 1});
//   if (!fs.skipReason().isEmpty()) QSKIP(qPrintable(fs.skipReason()));
//   QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
//   fs.addFault({.ops = "read", .paths = "*.ITM/*", .error = "EIO", .afterBytes = 100});
//   fs.resetCounts();  ...  fs.counts().value("lookup"), fs.counts().total()
//
// Make it on a thread that lives as long as the object (the main thread, as a rule): the layer
// ends itself, unmounting, when the thread that started it ends, so a crashed test leaves no
// mount. Link orva_testsupport (tests/common/CMakeLists.txt): it gives the include path and
// ORVA_TESTFS, the layer's path (the environment's ORVA_TESTFS, where set, comes first).
#pragma once

#include "tests/common/counts.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orva::test {

class TestFs {
public:
    struct Options {
        int delayMs = 0;               // wait in every counted operation
        double cacheSeconds = 0;       // the kernel's name and attribute cache (0: none)
        bool directIo = false;         // every read(2) and write(2) reaches the layer as made
        bool cacheExecutables = false; // executables' data kept in the kernel between opens
    };

    // A fault: the operations (a comma list such as "create,write,mkdir", or "*"), the paths
    // (a glob relative to the mount root, "*" for all), the error (a name such as "EIO", or a
    // number), for read and write where the failure starts, and how many times it fires.
    struct Fault {
        QString ops;
        QString paths = QStringLiteral("*");
        QString error = QStringLiteral("EIO");
        qint64 afterBytes = -1;
        int times = -1;
    };

    // The operations served, by kind: lookup, open, read, close, listing, access, write,
    // rename, fsync, fsyncdir, mkdir, rmdir, unlink, ... (see testfs.cpp).
    using Counts = orva::test::Counts;

    // Why the layer cannot be used on this machine, or empty: for QSKIP.
    static QString unavailableReason() {
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return QStringLiteral("/dev/fuse is missing or not usable: the FUSE file layer "
                                  "cannot be mounted");
        if (QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
            return QStringLiteral("fusermount3 is not installed (package fuse3): the FUSE file "
                                  "layer cannot be mounted");
        if (!QFileInfo(program()).isExecutable())
            return QStringLiteral("orva-testfs was not built (libfuse3-dev missing)");
        return {};
    }

    static QString program() {
        QString env = qEnvironmentVariable("ORVA_TESTFS");
        if (!env.isEmpty()) return env;
#ifdef ORVA_TESTFS
        return QStringLiteral(ORVA_TESTFS);
#else
        return {};
#endif
    }

    explicit TestFs(const QString& source) : TestFs(source, Options()) {}
    TestFs(const QString& source, Options options) {
        skipReason_ = unavailableReason();
        if (!skipReason_.isEmpty()) return;
        if (!dir_.isValid()) {
            error_ = QStringLiteral("no temporary directory for the mount point");
            return;
        }
        // A mount must never be left under a directory that is then removed recursively.
        dir_.setAutoRemove(false);
        mountPoint_ = QDir(QFileInfo(dir_.path()).canonicalFilePath()).filePath("mnt");
        control_ = QDir(dir_.path()).filePath("control");
        QDir().mkpath(mountPoint_);
        QStringList args = {QStringLiteral("--delay-ms"), QString::number(options.delayMs),
                            QStringLiteral("--cache-s"),  QString::number(options.cacheSeconds),
                            QStringLiteral("--control"),  control_};
        if (options.directIo) args << QStringLiteral("--direct-io");
        if (options.cacheExecutables) args << QStringLiteral("--cache-exec");
        args << QFileInfo(source).absoluteFilePath() << mountPoint_;
        daemon_.setProcessChannelMode(QProcess::SeparateChannels);
        daemon_.start(program(), args);
        if (!daemon_.waitForStarted(10000)) {
            error_ = QStringLiteral("orva-testfs did not start: ") + daemon_.errorString();
            return;
        }
        QByteArray out;
        const QDeadlineTimer deadline(20000);
        while (!out.contains("ready\n") && daemon_.state() == QProcess::Running &&
               !deadline.hasExpired()) {
            daemon_.waitForReadyRead(100);
            out += daemon_.readAllStandardOutput();
        }
        if (!out.contains("ready\n")) {
            daemon_.waitForFinished(1000);
            error_ = QStringLiteral("orva-testfs did not mount %1: %2")
                         .arg(mountPoint_,
                              QString::fromLocal8Bit(daemon_.readAllStandardError()).trimmed());
            stop();
            return;
        }
        mounted_ = true;
    }

    ~TestFs() {
        unmount();
        if (!isMountedInKernel()) dir_.setAutoRemove(true);
    }

    TestFs(const TestFs&) = delete;
    TestFs& operator=(const TestFs&) = delete;

    QString skipReason() const {
        return skipReason_;
    }
    bool isMounted() const {
        return mounted_;
    }
    QString errorString() const {
        return error_;
    }
    QString mountPoint() const {
        return mountPoint_;
    }
    QString path(const QString& relative) const {
        return QDir(mountPoint_).filePath(relative);
    }

    bool addFault(const Fault& f) {
        QString line = QStringLiteral("fault %1 %2 %3")
                           .arg(f.ops, f.paths.isEmpty() ? QStringLiteral("/") : f.paths, f.error);
        if (f.afterBytes >= 0) line += QStringLiteral(" after=%1").arg(f.afterBytes);
        if (f.times >= 0) line += QStringLiteral(" times=%1").arg(f.times);
        return ok(request(line));
    }
    bool clearFaults() {
        return ok(request(QStringLiteral("clear")));
    }
    bool setDelay(int ms) {
        return ok(request(QStringLiteral("delay %1").arg(ms)));
    }
    bool resetCounts() {
        return ok(request(QStringLiteral("reset")));
    }

    // A server that stops answering: from now on every operation on the paths matching the
    // glob (relative to the mount root, "*" for all), of the kinds named (a comma list as for
    // faults, "*" for all), waits in the layer until release(); so does an operation that is
    // in its delay. The kernel holds the program that made it (even a SIGKILL waits) until the
    // release or abort(); unmount() releases first. The kernel looks up one new name of a directory
    // at a time, and lists it alone (libfuse 3.14 does not offer it more): a held look-up or
    // listing holds the look-ups of other new names in its directory too, in the kernel, uncounted.
    bool hold(const QString& paths = QStringLiteral("*"),
              const QString& ops = QStringLiteral("*")) {
        return ok(request(QStringLiteral("hold %1 %2").arg(paths, ops)));
    }
    // The held operations go on, in the order they came.
    bool release() {
        return ok(request(QStringLiteral("release")));
    }
    // How many operations wait in the hold now, or -1 when the layer does not answer.
    int heldCount() {
        const QByteArray reply = request(QStringLiteral("counts"));
        for (const QByteArray& line : reply.split('\n'))
            if (line.startsWith("held ")) return line.mid(5).toInt();
        return -1;
    }
    // Waits until at least n operations are held (a program is stuck in the share).
    bool waitUntilHeld(int n = 1, int timeoutMs = 10000) {
        const QDeadlineTimer deadline(timeoutMs);
        while (heldCount() < n) {
            if (deadline.hasExpired()) return false;
            QThread::msleep(10);
        }
        return true;
    }

    // Ends the FUSE connection as the kernel's control file system does
    // (/sys/fs/fuse/connections/N/abort, N the mount's device number): every request the layer
    // has not answered fails at once (ECONNABORTED or ENOTCONN), and every later one with
    // ENOTCONN, so that a program the kernel holds in the share goes on and can end. The layer
    // ends with it; the mount stays, failing, until unmount(). Where the control file system is
    // not mounted, it is mounted on a directory of our own for the write (root only).
    bool abort() {
        const QList<QByteArray> entry = mountEntry();
        const QList<QByteArray> device =
            entry.size() > 2 ? entry[2].split(':') : QList<QByteArray>();
        if (device.size() != 2) {
            error_ = QStringLiteral("abort: %1 is not mounted").arg(mountPoint_);
            return false;
        }
        // The kernel names a connection by its device number, major in the bits above 20.
        const QString connection =
            QString::number((device[0].toULongLong() << 20) | device[1].toULongLong());
        const QString control = QStringLiteral("/sys/fs/fuse/connections");
        if (QFileInfo::exists(control + QLatin1Char('/') + connection))
            return writeAbort(control, connection);
        QTemporaryDir own(QDir::tempPath() + QStringLiteral("/orva-fusectl-XXXXXX"));
        const QByteArray where = QFile::encodeName(own.path());
        if (!own.isValid() || ::mount("fusectl", where.constData(), "fusectl", 0, nullptr) != 0) {
            error_ = QStringLiteral("abort: the FUSE control file system is not mounted at %1 "
                                    "and cannot be mounted: %2")
                         .arg(control, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        const bool written = writeAbort(own.path(), connection);
        ::umount2(where.constData(), 0);
        return written;
    }

    // The layer's process id (to signal it), or 0.
    qint64 pid() const {
        return daemon_.processId();
    }

    Counts counts() {
        Counts c;
        const QByteArray reply = request(QStringLiteral("counts"));
        if (!ok(reply)) return c;
        const QList<QByteArray> lines = reply.split('\n');
        for (const QByteArray& line : lines.mid(1)) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2 && words[0] != "total" && words[0] != "held")
                c.byKind.insert(QString::fromLatin1(words[0]), words[1].toLongLong());
        }
        return c;
    }

    // The control socket's answer to one command line, or an empty array; the last error's
    // text is in errorString().
    QByteArray request(const QString& line) {
        if (!mounted_) return {};
        const QByteArray path = QFile::encodeName(control_);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (static_cast<size_t>(path.size()) >= sizeof addr.sun_path) return {};
        std::memcpy(addr.sun_path, path.constData(), path.size() + 1);
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return {};
        QByteArray reply;
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            const QByteArray data = line.toUtf8() + '\n';
            if (::write(s, data.constData(), data.size()) == data.size()) {
                const QDeadlineTimer deadline(10000);
                char buf[4096];
                for (;;) {
                    pollfd p{s, POLLIN, 0};
                    if (::poll(&p, 1, int(deadline.remainingTime())) <= 0) break;
                    const ssize_t n = ::read(s, buf, sizeof buf);
                    if (n <= 0) break;
                    reply.append(buf, n);
                }
            }
        }
        ::close(s);
        if (!reply.startsWith("ok"))
            error_ = QStringLiteral("orva-testfs: ") + QString::fromUtf8(reply).trimmed();
        return reply;
    }

    // Unmounts (lazily where a program still holds the mount) and stops the layer; true when
    // nothing is left mounted.
    bool unmount() {
        // Nothing held may keep a program, or the unmount, waiting.
        if (daemon_.state() == QProcess::Running) release();
        if (!mountPoint_.isEmpty() && isMountedInKernel()) {
            const QString fusermount =
                QStandardPaths::findExecutable(QStringLiteral("fusermount3"));
            if (quiet(fusermount, {QStringLiteral("-u"), mountPoint_}) != 0)
                quiet(fusermount, {QStringLiteral("-u"), QStringLiteral("-z"), mountPoint_});
        }
        stop();
        if (!mountPoint_.isEmpty() && isMountedInKernel())
            ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
        mounted_ = false;
        return mountPoint_.isEmpty() || !isMountedInKernel();
    }

    // Whether the mount point is in the mount table (read without touching the mount).
    bool isMountedInKernel() const {
        return !mountEntry().isEmpty();
    }

private:
    // The fields of the mount point's line in the mount table, or none.
    QList<QByteArray> mountEntry() const {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly)) return {};
        const QByteArray target = QFile::encodeName(mountPoint_);
        for (const QByteArray& line : table.readAll().split('\n')) {
            QList<QByteArray> fields = line.split(' ');
            if (fields.size() > 4 && unescape(fields[4]) == target) return fields;
        }
        return {};
    }

    bool writeAbort(const QString& connections, const QString& connection) {
        QFile abortFile(connections + QLatin1Char('/') + connection + QStringLiteral("/abort"));
        if (abortFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
            abortFile.write("1") == 1)
            return true;
        error_ = QStringLiteral("abort: ") + abortFile.errorString();
        return false;
    }

    static bool ok(const QByteArray& reply) {
        return reply.startsWith("ok");
    }

    static int quiet(const QString& program, const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // The mount table writes blanks, tabs, newlines and backslashes as octal escapes.
    static QByteArray unescape(const QByteArray& s) {
        QByteArray out;
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 3 < s.size()) {
                out += char(s.mid(i + 1, 3).toInt(nullptr, 8));
                i += 3;
            } else {
                out += s[i];
            }
        }
        return out;
    }

    void stop() {
        if (daemon_.state() == QProcess::NotRunning) return;
        if (daemon_.waitForFinished(5000)) return;
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }

    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/orva-testfs-XXXXXX")};
    QProcess daemon_;
    QString skipReason_, error_, mountPoint_, control_;
    bool mounted_ = false;
};

} // namespace orva::test

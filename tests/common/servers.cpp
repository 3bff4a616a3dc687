#include "tests/common/servers.h"

#include "tests/common/testfiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <cstdint>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::test {

namespace {

constexpr int kSmbPort = 445; // smbnetfs (libsmbclient) can be told no other
const QString kShare = QStringLiteral("orva");
const QString kSmbUser = QStringLiteral("root");
const QString kSmbPassword = QStringLiteral("orva-test-1");

bool listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A port that nothing on 127.0.0.1 holds at the moment of asking.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Whether path is the top of a file system other than its parent's: a mount.
bool mounted(const QString& path) {
    struct stat self {
    }, parent{};
    return ::stat(QFile::encodeName(path).constData(), &self) == 0 &&
           ::stat(QFile::encodeName(path + QStringLiteral("/..")).constData(), &parent) == 0 &&
           self.st_dev != parent.st_dev;
}

// Whether the mount table lists path: also a mount whose client died, which stat no longer
// reaches.
bool inMountTable(const QString& path) {
    QFile table(QStringLiteral("/proc/self/mounts"));
    if (!table.open(QIODevice::ReadOnly)) return false;
    const QByteArray wanted = QFile::encodeName(QDir::cleanPath(path));
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Blanks and the like are written as octal escapes; these paths have none.
        if (fields.size() > 1 && fields[1] == wanted) return true;
    }
    return false;
}

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions perms) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.setPermissions(perms);
}

// A program on PATH, or in the system directories that a root shell has on it.
QString executable(const QString& p) {
    QString found = QStandardPaths::findExecutable(p);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(
            p, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

// The first of programs that is not installed, or "".
QString missing(const QStringList& programs) {
    for (const QString& p : programs)
        if (executable(p).isEmpty()) return p;
    return QString();
}

// Ends a process by its id: asked first, then killed.
void end(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

} // namespace

FileServer::FileServer(ServerKind kind) : kind_(kind) {
    if (!dir_.isValid()) {
        skipReason = QStringLiteral("no temporary directory for the server");
        return;
    }
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
        skipReason = QStringLiteral("/dev/fuse is missing: no FUSE client can mount the share");
        return;
    }
    exported_ = dir_.filePath(QStringLiteral("export"));
    QDir().mkpath(exported_);
    QDir().mkpath(dir_.filePath(QStringLiteral("log")));
    if (kind == ServerKind::Smb)
        startSmb();
    else
        startSsh();
}

FileServer::~FileServer() {
    // A stopped server goes on first: a program or a client waiting on it could not end.
    if (isStopped()) resume();
    // The mounts first (a client ends once its mount is gone), then the clients, then the
    // server, each by its own process id.
    for (const QString& m : mountPoints_) {
        if (!inMountTable(m)) continue;
        for (const QString& tool : {QStringLiteral("fusermount3"), QStringLiteral("fusermount")}) {
            const QString exe = executable(tool);
            if (exe.isEmpty()) continue;
            QProcess u;
            u.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            u.start(exe, {QStringLiteral("-u"), m});
            if (u.waitForFinished(10000) && u.exitCode() == 0) break;
            if (u.state() != QProcess::NotRunning) {
                u.kill();
                u.waitForFinished();
            }
        }
    }
    for (auto& p : mounts_)
        if (p) end(*p);
    // A client still holding its mount after all: detached, so the directory can go.
    for (const QString& m : mountPoints_)
        if (inMountTable(m)) {
            QProcess u;
            u.start(executable(QStringLiteral("fusermount3")), {QStringLiteral("-uz"), m});
            u.waitForFinished(10000);
        }
    if (server_) end(*server_);
}

QList<pid_t> FileServer::processes() const {
    if (!server_ || server_->state() == QProcess::NotRunning) return {};
    const auto main = static_cast<pid_t>(server_->processId());
    const QList<QByteArray> mainStat = procStatFields(main);
    const bool ownGroup = mainStat.size() > 2 && mainStat[2].toLongLong() == main;
    // Every process's parent, and those of the server's group.
    QMap<pid_t, QList<pid_t>> children;
    QList<pid_t> found{main};
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const auto pid = static_cast<pid_t>(entry.toLongLong(&number));
        if (!number || pid == main) continue;
        const QList<QByteArray> fields = procStatFields(pid);
        if (fields.size() < 3) continue;
        children[static_cast<pid_t>(fields[1].toLongLong())] << pid;
        if (ownGroup && fields[2].toLongLong() == main) found << pid;
    }
    for (qsizetype i = 0; i < found.size(); ++i)
        for (pid_t child : children.value(found[i]))
            if (!found.contains(child)) found << child;
    return found;
}

bool FileServer::stop() {
    if (isStopped()) return true;
    // Stopped processes fork no more: a search that finds no new one has them all.
    QList<pid_t> fresh = processes();
    while (!fresh.isEmpty()) {
        for (pid_t pid : fresh) {
            ::kill(pid, SIGSTOP);
            stopped_ << pid;
        }
        fresh.clear();
        for (pid_t pid : processes())
            if (!stopped_.contains(pid)) fresh << pid;
    }
    if (stopped_.isEmpty()) return false;
    // Should this thread end without resume() (a crash, a kill), the server must not stay
    // stopped for the machine's other tests: a shell continues it at the SIGTERM that the
    // thread's end sends it, or when resume() closes its input. (The process itself may not
    // end while a thread of it waits on the stopped server.)
    QStringList pids;
    for (pid_t pid : std::as_const(stopped_))
        pids << QString::number(pid);
    const QString go = QStringLiteral("kill -CONT %1 2>/dev/null").arg(pids.join(' '));
    guard_ = std::make_unique<QProcess>();
    guard_->setProcessChannelMode(QProcess::ForwardedChannels);
    guard_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    guard_->start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("trap '%1; exit' TERM; read x; %1").arg(go)});
    guard_->waitForStarted(10000);
    // SIGSTOP lands when the process next leaves the kernel; until then it may still answer.
    const QDeadlineTimer deadline(10000);
    for (pid_t pid : std::as_const(stopped_)) {
        for (;;) {
            const QList<QByteArray> fields = procStatFields(pid);
            if (fields.isEmpty() || fields[0] == "T" || fields[0] == "t" || fields[0] == "Z") break;
            if (deadline.hasExpired()) return false;
            QThread::msleep(5);
        }
    }
    return true;
}

bool FileServer::resume() {
    bool all = !stopped_.isEmpty();
    for (pid_t pid : std::as_const(stopped_))
        all = (::kill(pid, SIGCONT) == 0 || errno == ESRCH) && all;
    stopped_.clear();
    if (guard_) {
        guard_->closeWriteChannel(); // its SIGCONT comes second, to processes that run
        if (!guard_->waitForFinished(5000)) end(*guard_);
        guard_.reset();
    }
    return all;
}

void FileServer::kill() {
    stop();
    if (guard_) {
        guard_->kill(); // it must not signal the numbers of processes that are gone
        guard_->waitForFinished(5000);
        guard_.reset();
    }
    for (pid_t pid : std::as_const(stopped_))
        ::kill(pid, SIGKILL);
    stopped_.clear();
    if (server_) server_->waitForFinished(10000);
}

Counts FileServer::loggedRequests() const {
    Counts c;
    if (requestLog_.isEmpty()) return c;
    // smbd (debug class smb2 at level 10): "smbd_smb2_request_dispatch: opcode[SMB2_OP_CREATE]
    // mid = 7"; sftp-server (DEBUG3): "debug3: request 9: open flags 1", then its answer,
    // "debug1: request 9: sent handle handle 0".
    static const QRegularExpression smb(
        QStringLiteral("smbd_smb2_request_dispatch: opcode\\[SMB2_OP_([A-Z_]+)\\]"));
    static const QRegularExpression sftp(QStringLiteral("^debug\\d: request \\d+: ([a-z@.-]+)"));
    const QRegularExpression& rule = kind_ == ServerKind::Smb ? smb : sftp;
    const QByteArray log = readFile(requestLog_);
    for (const QByteArray& line : log.split('\n')) {
        const QRegularExpressionMatch m = rule.match(QString::fromLatin1(line));
        if (!m.hasMatch() || m.captured(1) == QLatin1String("sent")) continue;
        ++c.byKind[m.captured(1).toUpper()];
    }
    return c;
}

Counts FileServer::requests() const {
    Counts c = loggedRequests();
    for (auto it = requestBase_.byKind.begin(); it != requestBase_.byKind.end(); ++it)
        c.byKind[it.key()] -= it.value();
    c.byKind.removeIf([](auto it) { return it.value() == 0; });
    return c;
}

void FileServer::resetRequests() {
    requestBase_ = loggedRequests();
}

QString FileServer::name() const {
    return kind_ == ServerKind::Smb ? QStringLiteral("Samba") : QStringLiteral("OpenSSH");
}

QString FileServer::client(int n) const {
    return n >= 0 && n < clients_.size() ? clients_[n] : QString();
}

QString FileServer::smbShare() {
    return QStringLiteral("//127.0.0.1/") + kShare;
}
QString FileServer::smbUser() {
    return kSmbUser;
}
QString FileServer::smbPassword() {
    return kSmbPassword;
}

QProcess* FileServer::spawn(const QString& program, const QStringList& args,
                            const QProcessEnvironment& env) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setStandardOutputFile(
        dir_.filePath(QStringLiteral("log/%1.out").arg(QFileInfo(program).fileName())),
        QIODevice::Append);
    p->setStandardErrorFile(
        dir_.filePath(QStringLiteral("log/%1.err").arg(QFileInfo(program).fileName())),
        QIODevice::Append);
    p->start(program, args);
    if (!p->waitForStarted(10000)) return nullptr;
    QProcess* raw = p.get();
    mounts_.push_back(std::move(p));
    return raw;
}

bool FileServer::runOnce(const QString& program, const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) return false;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool FileServer::mount(const QString& program, const QStringList& args, const QString& home,
                       const QString& mountPoint, const QString& ready) {
    QDir().mkpath(mountPoint);
    mountPoints_ << mountPoint;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!home.isEmpty()) env.insert(QStringLiteral("HOME"), home);
    QProcess* p = spawn(program, args, env);
    if (!p) return false;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && p->state() == QProcess::Running) {
        if (mounted(mountPoint) && QFileInfo(ready).isDir()) return true;
        QThread::msleep(50);
    }
    return false;
}

void FileServer::startSmb() {
    if (::geteuid() != 0) {
        skipReason = QStringLiteral("not root: smbd needs port 445, the only one smbnetfs uses");
        return;
    }
    if (const QString m = missing(
            {QStringLiteral("smbd"), QStringLiteral("smbpasswd"), QStringLiteral("smbnetfs")});
        !m.isEmpty()) {
        skipReason = m + QStringLiteral(" is not installed (scripts/packages.d/servers.txt)");
        return;
    }
    if (listening(kSmbPort)) {
        skipReason = QStringLiteral("port 445 on 127.0.0.1 is taken by another server");
        return;
    }
    const QString d = dir_.path();
    for (const char* sub : {"lock", "state", "cache", "pid", "private"})
        QDir().mkpath(d + QLatin1Char('/') + QLatin1String(sub));
    // Only on the loopback address; its own state, users and logs; no printing, no NetBIOS.
    // The smb2 debug class at level 10 logs each request the server takes (with a few lines
    // more about it), for requests().
    // Programs copied into the share carry the archive attribute (Samba's default for a new
    // file, kept in user.DOSATTRIB), which SMB clients show as the owner's execute bit;
    // "acl allow execute always" lets a client run a program whatever its bits say.
    const QString conf = d + QStringLiteral("/smb.conf");
    const QString text = QStringLiteral(R"([global]
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = %2
  disable netbios = yes
  lock directory = %1/lock
  state directory = %1/state
  cache directory = %1/cache
  pid directory = %1/pid
  private dir = %1/private
  ncalrpc dir = %1/private/ncalrpc
  log file = %1/log/smbd.%m
  log level = 1 smb2:10
  passdb backend = tdbsam:%1/private/passdb.tdb
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  map to guest = never
  server min protocol = SMB2
[%3]
  path = %4
  read only = no
  map archive = yes
  acl allow execute always = yes
)")
                             .arg(d)
                             .arg(kSmbPort)
                             .arg(kShare, exported_);
    if (!writeFile(conf, text.toUtf8(), QFile::ReadOwner | QFile::WriteOwner)) {
        skipReason = QStringLiteral("the server's configuration could not be written");
        return;
    }
    // The user of this server alone: its password in the private passdb.
    const QByteArray pw = kSmbPassword.toUtf8() + '\n';
    if (!runOnce(executable(QStringLiteral("smbpasswd")),
                 {QStringLiteral("-c"), conf, QStringLiteral("-a"), QStringLiteral("-s"), kSmbUser},
                 pw + pw)) {
        skipReason = QStringLiteral("smbpasswd could not add the test's user");
        return;
    }
    // In a process group of its own (its default): at its end smbd signals its whole group.
    server_ = std::make_unique<QProcess>();
    // Its children write there too, each at the end.
    requestLog_ = d + QStringLiteral("/log/smbd.out");
    server_->setStandardOutputFile(requestLog_, QIODevice::Append);
    server_->setProcessChannelMode(QProcess::MergedChannels);
    server_->start(
        executable(QStringLiteral("smbd")),
        {QStringLiteral("-s"), conf, QStringLiteral("-F"), QStringLiteral("--debug-stdout")});
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && server_->state() != QProcess::NotRunning &&
           !listening(kSmbPort))
        QThread::msleep(50);
    if (server_->state() == QProcess::NotRunning || !listening(kSmbPort)) {
        skipReason = QStringLiteral("smbd did not start (see its log)");
        return;
    }
    // Each client: smbnetfs under a home of its own, whose .smb holds its configuration,
    // libsmbclient's and the credentials.
    for (int n = 0; n < 2; ++n) {
        const QString home = d + QStringLiteral("/client%1").arg(n);
        const QString smb = home + QStringLiteral("/.smb");
        QDir().mkpath(smb);
        const bool written =
            writeFile(smb + QStringLiteral("/smb.conf"),
                      "[global]\n  client min protocol = SMB2\n  disable netbios = yes\n",
                      QFile::ReadOwner | QFile::WriteOwner) &&
            writeFile(smb + QStringLiteral("/smbnetfs.conf"),
                      QStringLiteral("smb_query_browsers false\nauth \"127.0.0.1\" \"%1\" \"%2\"\n")
                          .arg(kSmbUser, kSmbPassword)
                          .toUtf8(),
                      QFile::ReadOwner | QFile::WriteOwner);
        const QString point = d + QStringLiteral("/mnt%1").arg(n);
        const QString share = point + QStringLiteral("/127.0.0.1/") + kShare;
        if (!written ||
            !mount(executable(QStringLiteral("smbnetfs")),
                   {point, QStringLiteral("-f"), QStringLiteral("-o"),
                    QStringLiteral("use_libsecret=false,smb_query_browsers=false,log_file=%1")
                        .arg(d + QStringLiteral("/log/smbnetfs%1.log").arg(n))},
                   home, point, share)) {
            skipReason = QStringLiteral("smbnetfs did not mount the share");
            return;
        }
        clients_ << share;
    }
}

void FileServer::startSsh() {
    if (const QString m = missing({QStringLiteral("sshd"), QStringLiteral("ssh-keygen"),
                                   QStringLiteral("ssh"), QStringLiteral("sshfs")});
        !m.isEmpty()) {
        skipReason = m + QStringLiteral(" is not installed (scripts/packages.d/servers.txt)");
        return;
    }
    if (::geteuid() != 0) {
        skipReason = QStringLiteral("not root: sshd runs as root for the test's key");
        return;
    }
    const QString d = dir_.path();
    const QString keygen = executable(QStringLiteral("ssh-keygen"));
    for (const QString& key : {QStringLiteral("host_key"), QStringLiteral("user_key")})
        if (!runOnce(keygen, {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                              QStringLiteral("-N"), QString(), QStringLiteral("-C"),
                              QStringLiteral("orva-test"), QStringLiteral("-f"),
                              d + QLatin1Char('/') + key})) {
            skipReason = QStringLiteral("ssh-keygen could not make the keys");
            return;
        }
    // Only this test's key, only from the loopback address.
    QFile pub(d + QStringLiteral("/user_key.pub"));
    if (!pub.open(QIODevice::ReadOnly) || !writeFile(d + QStringLiteral("/authorized_keys"),
                                                     "from=\"127.0.0.1\",restrict " + pub.readAll(),
                                                     QFile::ReadOwner | QFile::WriteOwner)) {
        skipReason = QStringLiteral("the test's key could not be authorised");
        return;
    }
    // sshd's privilege separation directory is built in; Debian makes it only at boot.
    QDir().mkpath(QStringLiteral("/run/sshd"));
    // The SFTP server as a program of its own, which logs each request it takes to a file
    // (sshd runs the subsystem's line with the user's shell, which opens the file); where it
    // is missing, sshd's own, uncounted.
    QString subsystem = QStringLiteral("internal-sftp");
    for (const QString& path : {QStringLiteral("/usr/lib/openssh/sftp-server"),
                                QStringLiteral("/usr/libexec/sftp-server"),
                                QStringLiteral("/usr/libexec/openssh/sftp-server")}) {
        if (!QFileInfo(path).isExecutable()) continue;
        requestLog_ = d + QStringLiteral("/log/sftp-server.log");
        subsystem = QStringLiteral("%1 -e -l DEBUG3 2>>'%2'").arg(path, requestLog_);
        break;
    }
    int port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        const int candidate = freePort();
        if (candidate == 0) continue;
        const QString conf = d + QStringLiteral("/sshd_config");
        const QString text = QStringLiteral(R"(ListenAddress 127.0.0.1
Port %2
HostKey %1/host_key
PidFile %1/sshd.pid
AuthorizedKeysFile %1/authorized_keys
AllowUsers root
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
X11Forwarding no
AllowTcpForwarding no
Subsystem sftp %3
LogLevel ERROR
)")
                                 .arg(d)
                                 .arg(candidate)
                                 .arg(subsystem);
        if (!writeFile(conf, text.toUtf8(), QFile::ReadOwner | QFile::WriteOwner)) break;
        server_ = std::make_unique<QProcess>();
        server_->setStandardOutputFile(d + QStringLiteral("/log/sshd.out"), QIODevice::Append);
        server_->setProcessChannelMode(QProcess::MergedChannels);
        server_->start(executable(QStringLiteral("sshd")),
                       {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), conf});
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && server_->state() != QProcess::NotRunning &&
               !listening(candidate))
            QThread::msleep(50);
        if (server_->state() != QProcess::NotRunning && listening(candidate))
            port = candidate;
        else
            end(*server_); // lost the port to another program: another one
    }
    if (port == 0) {
        skipReason = QStringLiteral("sshd did not start (see its log)");
        return;
    }
    for (int n = 0; n < 2; ++n) {
        const QString point = d + QStringLiteral("/mnt%1").arg(n);
        // The second client, which the tests check with, lists every directory afresh.
        QString options = QStringLiteral("port=%1,IdentityFile=%2/user_key,IdentitiesOnly=yes,"
                                         "StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                                         "BatchMode=yes,LogLevel=ERROR")
                              .arg(port)
                              .arg(d);
        if (n == 1) options += QStringLiteral(",dir_cache=no");
        if (!mount(executable(QStringLiteral("sshfs")),
                   {QStringLiteral("root@127.0.0.1:") + exported_, point, QStringLiteral("-f"),
                    QStringLiteral("-o"), options},
                   d + QStringLiteral("/client%1").arg(n), point, point)) {
            skipReason = QStringLiteral("sshfs did not mount the export");
            return;
        }
        clients_ << point;
    }
}

} // namespace orva::test

// Real file servers on 127.0.0.1 for the tests, each with two clients: Samba's smbd mounted
// twice with the FUSE client smbnetfs (this kernel has no CIFS client), and OpenSSH's sshd
// mounted twice with sshfs. Every file lives in a temporary directory of the server's own;
// everything started is ended by its process id, and every mount unmounted, when the server
// object goes, whatever happened.
//
// A test can stop the server (a machine that hangs: its processes get SIGSTOP), continue it,
// kill it, and count the requests it served. What the clients do meanwhile, measured here:
//   Samba stopped   a request through smbnetfs waits 20 s, then fails with EIO; once the
//                   server goes on, the same mount serves again
//   Samba killed    a request fails at once with EIO, and so does every later one; the mount
//                   stays
//   SSH stopped     a request through sshfs waits for as long as the server is stopped (90 s
//                   and more: the clients set no ServerAliveInterval) and is served once it goes
//                   on; with ServerAliveInterval=5, sshfs would fail it after 20 s (EIO) and end
//   SSH killed      sshfs ends and unmounts: a request on the way fails with EIO, a later one
//                   finds the bare mount point (ENOENT: the store looks empty, not failing)
// While a client waits, the kernel holds the program in its request, even a SIGKILL (state D),
// until the client answers. The server object continues a stopped server before it unmounts
// anything, so that every such program, and every client, ends; should the thread that stopped
// it end first (a crash, a kill), a small guard process continues it.
#pragma once

#include "tests/common/counts.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace orva::test {

enum class ServerKind { Smb, Ssh };

class FileServer {
public:
    explicit FileServer(ServerKind kind);
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    // Empty when the server and both clients are up; otherwise why not (a test skips).
    QString skipReason;

    ServerKind kind() const { return kind_; }
    // "Samba" or "OpenSSH", for the rows of a table.
    QString name() const;
    // The exported directory as the server's own file system has it.
    QString exported() const { return exported_; }
    // The exported directory through client 0 or 1.
    QString client(int n) const;
    // For smbclient: the share's name, its user and password (Samba only).
    static QString smbShare();
    static QString smbUser();
    static QString smbPassword();

    // The server stops answering: SIGSTOP to every process of it (smbd with its children, sshd
    // with its sessions and their sftp-server; never another server of the machine), sought
    // again until no new one appears, and waited for until each has stopped. The clients'
    // requests wait (see above). True when all are stopped.
    bool stop();
    // SIGCONT to every process stop() stopped: the server goes on where it stood.
    bool resume();
    bool isStopped() const { return !stopped_.isEmpty(); }
    // SIGKILL to every process of the server (stopped first, so that none escapes by a fork):
    // its connections drop and nothing answers on its port.
    void kill();

    // The requests the server served since it started or since resetRequests(), from both
    // clients, by kind as the server's log names them: SMB2 commands (CREATE, CLOSE, READ,
    // GETINFO, QUERY_DIRECTORY, WRITE, SETINFO, IOCTL, KEEPALIVE, ...) or SFTP requests (OPEN,
    // CLOSE, READ, WRITE, LSTAT, FSTAT, OPENDIR, READDIR, REALPATH, ...). A request is logged
    // as it arrives, before its answer; a close's comes after close(2) has returned.
    Counts requests() const;
    void resetRequests();

private:
    void startSmb();
    void startSsh();
    bool mount(const QString& program, const QStringList& args, const QString& home,
               const QString& mountPoint, const QString& ready);
    // A process of this server's, started with its output into the server's log.
    QProcess* spawn(const QString& program, const QStringList& args,
                    const QProcessEnvironment& env);
    bool runOnce(const QString& program, const QStringList& args, const QByteArray& input = {});
    // The server's main process, every process that descends from it and, where it leads a
    // process group of its own (smbd), every member of that group.
    QList<pid_t> processes() const;
    // Every request in the server's log so far.
    Counts loggedRequests() const;

    ServerKind kind_;
    QTemporaryDir dir_;
    QString exported_;
    QStringList clients_;
    QStringList mountPoints_;
    std::unique_ptr<QProcess> server_;
    std::vector<std::unique_ptr<QProcess>> mounts_;
    QList<pid_t> stopped_;
    std::unique_ptr<QProcess> guard_; // continues the stopped server should we end first
    QString requestLog_;              // where the server logs each request, or empty
    Counts requestBase_;
};

} // namespace orva::test

// Real file servers on 127.0.0.1 for the tests, each with two clients: Samba's smbd mounted
// twice with the FUSE client smbnetfs (this kernel has no CIFS client), and OpenSSH's sshd
// mounted twice with sshfs. Every file lives in a temporary directory of the server's own;
// everything started is ended by its process id, and every mount unmounted, when the server
// object goes, whatever happened.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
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

private:
    void startSmb();
    void startSsh();
    bool mount(const QString& program, const QStringList& args, const QString& home,
               const QString& mountPoint, const QString& ready);
    // A process of this server's, started with its output into the server's log.
    QProcess* spawn(const QString& program, const QStringList& args,
                    const QProcessEnvironment& env);
    bool runOnce(const QString& program, const QStringList& args, const QByteArray& input = {});

    ServerKind kind_;
    QTemporaryDir dir_;
    QString exported_;
    QStringList clients_;
    QStringList mountPoints_;
    std::unique_ptr<QProcess> server_;
    std::vector<std::unique_ptr<QProcess>> mounts_;
};

} // namespace orva::test

// Plain files for tests and benchmarks: bytes written to a path and read back, and stand-in
// programs.
// Needs Qt Core.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <string>

namespace orva::test {

// A file holding exactly these bytes, created or truncated; the directory must exist.
inline bool writeFile(const QString& path, const QByteArray& bytes = {}) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
inline bool writeFile(const std::string& path, const QByteArray& bytes = {}) {
    return writeFile(QString::fromStdString(path), bytes);
}

// The bytes of a file; empty when it cannot be read.
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The same, with its directory made first.
inline bool writeFileMakingDirs(const QString& path, const QByteArray& bytes = {}) {
    return QDir().mkpath(QFileInfo(path).path()) && writeFile(path, bytes);
}

// An executable file (a stand-in program), its directory made first.
inline bool writeProgram(const QString& path, const QByteArray& bytes) {
    if (!writeFileMakingDirs(path, bytes)) return false;
    QFile f(path);
    return f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                            QFileDevice::ExeOther);
}

// A shell script (#!/bin/sh, the body, a newline) that only its owner may read, write and run.
inline bool writeScript(const QString& path, const QByteArray& body) {
    return writeFile(path, "#!/bin/sh\n" + body + "\n") &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace orva::test

// Plain files for tests and benchmarks: bytes written to a path and read back, and stand-in
// programs.
// Needs Qt Core.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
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

// A record file's counted string at offset; empty where the file is shorter.
inline QByteArray counted(const QByteArray& file, int offset = 0) {
    if (file.size() <= offset) return {};
    return file.mid(offset + 1, static_cast<unsigned char>(file[offset]));
}

// A counted string of 256 bytes holding text: a title or group file.
inline QByteArray str255(const QByteArray& text) {
    QByteArray b(256, '\0');
    b[0] = char(text.size());
    b.replace(1, text.size(), text);
    return b;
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

// What a tree holds, to tell whether anything below dir changed: every entry, hidden ones too,
// by its path relative to dir, with a file's bytes ("?" where it cannot be read) and a link's
// target; directories too, marked by a trailing '/', where withDirectories.
inline QMap<QString, QByteArray> entriesBelow(const QString& dir, bool withDirectories = true) {
    QMap<QString, QByteArray> out;
    const QDir::Filters kinds = withDirectories ? QDir::AllEntries : QDir::Files;
    QDirIterator it(dir, kinds | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString name = QDir(dir).relativeFilePath(path);
        if (info.isSymLink()) {
            out.insert(name, "-> " + QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            out.insert(name + QLatin1Char('/'), QByteArray());
        } else {
            QFile f(path);
            out.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?"));
        }
    }
    return out;
}

// The files alone, as entriesBelow gives them.
inline QMap<QString, QByteArray> filesBelow(const QString& dir) {
    return entriesBelow(dir, false);
}

// The fields of /proc/PID/stat from the third on (the state, the parent, the process group, the
// session, ...; the 22nd, the start time, at 19), read past the command name, which may hold
// blanks and parentheses; empty for a process that is gone.
inline QList<QByteArray> procStatFields(qint64 pid) {
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    return end < 0 ? QList<QByteArray>() : stat.mid(end + 2).trimmed().split(' ');
}

} // namespace orva::test

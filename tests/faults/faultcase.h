// Shared by the fault matrices: a small store written into a source directory, the file layer
// mounted over it (faults chosen per case), and the bytes of every file beneath the mount,
// read on the source directory so that no fault reaches the comparison.
#pragma once

#include "testfs.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QStringList>
#include <QTest>
#include <cstring>

namespace orva::test {

// One fault as the table writes it: "ops|glob|error" with an optional "|after" (-1: none)
// and "|times".
inline TestFs::Fault parseFault(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('|'));
    TestFs::Fault f;
    f.ops = parts.value(0);
    f.paths = parts.value(1);
    f.error = parts.value(2);
    if (parts.size() > 3) f.afterBytes = parts[3].toLongLong();
    if (parts.size() > 4) f.times = parts[4].toInt();
    return f;
}

// Every operation a read-only file system refuses (opening for writing aside: the layer fails
// an open whatever its mode).
inline const QString kEveryChange = QStringLiteral(
    "create,write,mkdir,rename,unlink,rmdir,link,symlink,mknod,truncate,chmod,chown,utimens");

// Every file below dir, hidden ones too, with its bytes (symbolic links by their target).
inline QMap<QString, QByteArray> filesBelow(const QString& dir) {
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QByteArray bytes;
        if (info.isSymLink()) {
            bytes = "-> " + QFile::encodeName(info.symLinkTarget());
        } else {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
        }
        out.insert(QDir(dir).relativeFilePath(path), bytes);
    }
    return out;
}

// Names a failed or finished save must never leave: its temporary files and kept copies.
inline QStringList leftovers(const QMap<QString, QByteArray>& files) {
    QStringList out;
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it.key().contains(QLatin1String(".tmp"))) out << it.key();
    return out;
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

inline QByteArray str255(const QByteArray& text) {
    QByteArray b(256, '\0');
    b[0] = char(text.size());
    b.replace(1, text.size(), text);
    return b;
}

// A 1549-byte item record with the given description and command line.
inline QByteArray itemRecord(const QByteArray& desc, const QByteArray& command) {
    QByteArray rec(1549, '\0');
    const double date = 728294;
    std::memcpy(rec.data(), &date, 8);
    rec[266] = char(desc.size());
    rec.replace(267, desc.size(), desc);
    rec[522] = char(command.size());
    rec.replace(523, command.size(), command);
    rec[1548] = 0x20;
    return rec;
}

inline QByteArray bitmap(QColor colour) {
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "BMP");
    return bytes;
}

// The store every case starts from: a title, the group TOOLS with its item NOTE (item file and
// glyph), and the preview bitmap.
inline void writeStore(const QString& dir) {
    QFile::copy(QString::fromLocal8Bit(qgetenv("ORVA_BIN_DIR")) + QStringLiteral("/ORVADEX.BMP"),
                dir + QStringLiteral("/ORVADEX.BMP"));
    writeBytes(dir + QStringLiteral("/ORVALIN.CFG"), str255("Our Menu"));
    writeBytes(dir + QStringLiteral("/TOOLS.GRP/ORVALIN.GRP"), str255("Tools"));
    writeBytes(dir + QStringLiteral("/TOOLS.GRP/NOTE.ITM/ORVALIN.ITM"),
               itemRecord("Notepad", "notepad"));
    writeBytes(dir + QStringLiteral("/TOOLS.GRP/NOTE.ITM/ORVALIN.BMP"), bitmap(Qt::red));
}

} // namespace orva::test

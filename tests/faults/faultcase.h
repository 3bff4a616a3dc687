// Shared by the fault matrices: a small store written into a source directory, the file layer
// mounted over it (faults chosen per case), and the bytes of every file beneath the mount,
// read on the source directory so that no fault reaches the comparison.
#pragma once

#include "tests/common/testfiles.h"

#include "tests/common/storeglyph.h"
#include "tests/common/testfs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTest>
#include <string>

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

// Names a failed or finished save must never leave: its temporary files and kept copies.
inline QStringList leftovers(const QMap<QString, QByteArray>& files) {
    QStringList out;
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it.key().contains(QLatin1String(".tmp"))) out << it.key();
    return out;
}

// The item of the store every case starts from, dated 1 January 1995.
inline const Item kNotepad{.description = "Notepad", .commandLine = "notepad", .dateStamp = 728294};

// The store every case starts from: a title, the group TOOLS with its item NOTE (item file and
// glyph), and the preview bitmap.
inline void writeStore(const QString& dir) {
    QFile::copy(QString::fromLocal8Bit(qgetenv("ORVA_BIN_DIR")) + QStringLiteral("/ORVADEX.BMP"),
                dir + QStringLiteral("/ORVADEX.BMP"));
    const std::string root = dir.toStdString() + '/';
    writeStr255File(store::TitleFile(root), "Our Menu");
    const std::string tools = makeGroup(root, "TOOLS", "Tools");
    makeItem(tools, "NOTE", kNotepad, true, testGlyph(qRgb(255, 0, 0)));
}

} // namespace orva::test

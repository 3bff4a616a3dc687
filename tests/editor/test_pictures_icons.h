// Small icon files and pictures for the picture tests, from the icon fixtures
// (fixtures::ColumnsIconFile) and the store fixtures with pictures (storeglyph.h).
#pragma once

#include "tests/common/iconfixtures.h"
#include "tests/common/storeglyph.h"
#include "tests/common/testfiles.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <utility>

namespace orvadex::test {

inline QByteArray iconFile(QRgb colour, int opaqueColumns = 32) {
    return fixtures::ColumnsIconFile(colour, opaqueColumns);
}

inline bool writeIcon(const QString& path, QRgb colour, int opaqueColumns = 32) {
    return orva::test::writeFile(path, iconFile(colour, opaqueColumns));
}

using orva::test::solidImage;

inline QRgb opaque(QRgb c) {
    return c | 0xFF000000u;
}

// The programs a bare name may find: "tool" and "sub/tool" (magenta) in a working directory
// with any further names there, and "tool" (cyan) in a directory put first on PATH. A working
// directory mode other than 0 is set on the working directory (sticky or writable by others).
inline bool writeBarePrograms(const QTemporaryDir& work, const QTemporaryDir& bin, int workDirMode,
                              const QByteArray& oldPath, const QStringList& moreInWork = {}) {
    if (!QDir(work.path()).mkdir("sub")) return false;
    QList<std::pair<QString, QRgb>> files{{work.filePath("tool"), qRgb(255, 0, 255)},
                                          {work.filePath("sub/tool"), qRgb(255, 0, 255)}};
    for (const QString& name : moreInWork)
        files.append({work.filePath(name), qRgb(255, 0, 255)});
    files.append({bin.filePath("tool"), qRgb(0, 255, 255)});
    for (const auto& [file, colour] : files) {
        if (!writeIcon(file, colour)) return false;
        if (!QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ExeOther))
            return false;
    }
    if (workDirMode && ::chmod(QFile::encodeName(work.path()), mode_t(workDirMode)) != 0)
        return false;
    qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
    return true;
}

} // namespace orvadex::test

// Small icon files and pictures for the picture tests, from the icon fixtures
// (fixtures::ColumnsIconFile) and the store fixtures with pictures (storeglyph.h).
#pragma once

#include "tests/common/iconfixtures.h"
#include "tests/common/storeglyph.h"
#include "tests/common/testfiles.h"

#include <QByteArray>
#include <QColor>
#include <QImage>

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

} // namespace orvadex::test

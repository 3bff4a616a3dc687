// Small icon files and pictures for the picture tests; the icon bytes come from the icon
// fixtures (fixtures::ColumnsIconFile).
#pragma once

#include "iconfixtures.h"
#include "testfiles.h"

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

inline QImage solidImage(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

inline QRgb opaque(QRgb c) {
    return c | 0xFF000000u;
}

} // namespace orvadex::test

// Store fixtures with pictures: an item's glyph bitmap, written as the editor writes it. Needs
// orva_icons_qt (Qt Gui); brings storefixture.h and testfiles.h along.
#pragma once

#include "platform/icons/qt/bitmaps.h"
#include "tests/common/storefixture.h"
#include "tests/common/testfiles.h"

#include <QColor>
#include <QImage>

namespace orva::test {

// A picture of one colour.
inline QImage solidImage(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// A 32x32 glyph: white with a square of colour in the middle.
inline QImage testGlyph(QRgb colour = qRgb(0, 0, 255)) {
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x)
            img.setPixel(x, y, colour);
    return img;
}

// A glyph file of the picture, as the editor writes it.
inline void writeGlyph(const QImage& glyph, const std::string& path) {
    const QByteArray bytes = icons::BitmapFileBytes(glyph);
    writeStoreFile(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// An item directory in a group with its glyph (unless withGlyph is false) and its item file;
// returns the directory.
inline std::string makeItem(const std::string& groupDir, const std::string& id, const Item& item,
                            bool withGlyph = true, const QImage& glyph = testGlyph()) {
    std::string dir = store::ItemDir(groupDir, id);
    makeDirs(dir);
    if (withGlyph) writeGlyph(glyph, store::ItemGlyph(dir));
    writeItemFile(store::ItemFile(dir), item);
    return dir;
}

} // namespace orva::test

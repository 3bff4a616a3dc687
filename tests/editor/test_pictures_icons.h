// Small icon files for the picture tests, written byte by byte: one 32 x 32 image of 32 bits
// whose left `opaqueColumns` columns are one colour and whose other columns are transparent
// (alpha 0 and the mask bit set).
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QtEndian>

namespace orvadex::test {

inline QByteArray iconFile(QRgb colour, int opaqueColumns = 32) {
    auto put32 = [](QByteArray& b, quint32 v) {
        char raw[4];
        qToLittleEndian(v, raw);
        b.append(raw, 4);
    };
    auto put16 = [](QByteArray& b, quint16 v) {
        char raw[2];
        qToLittleEndian(v, raw);
        b.append(raw, 2);
    };
    QByteArray dib;
    put32(dib, 40);
    put32(dib, 32);
    put32(dib, 64); // the colour rows and the mask rows
    put16(dib, 1);
    put16(dib, 32);
    for (int i = 0; i < 6; ++i)
        put32(dib, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            put32(dib, x < opaqueColumns ? (colour | 0xFF000000u) : 0u);
    for (int y = 0; y < 32; ++y) {
        quint32 bits = 0; // most significant bit first: column 0 is the top bit of byte 0
        for (int x = opaqueColumns; x < 32; ++x)
            bits |= 1u << (31 - x);
        char raw[4];
        qToBigEndian(bits, raw);
        dib.append(raw, 4);
    }
    QByteArray ico;
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, 1);
    ico.append(char(32)).append(char(32)).append(char(0)).append(char(0));
    put16(ico, 1);
    put16(ico, 32);
    put32(ico, quint32(dib.size()));
    put32(ico, 22);
    return ico + dib;
}

inline bool writeIcon(const QString& path, QRgb colour, int opaqueColumns = 32) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(iconFile(colour, opaqueColumns)) > 0;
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

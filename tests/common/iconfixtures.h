// Icon fixtures (library orva_iconfixtures) for the icon tests, the build-time generator, the
// icon benchmark and the fuzzer's seeds: pictures
// drawn from a seed in a given colour depth, and the bytes of icon images, icon files, and
// 16-bit (NE) and 32-bit (PE) programs that carry them. What a picture should look like once
// read back is known here too, so a test can say what it expects without a stored image.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

namespace fixtures {

// One image of an icon: a pattern of `seed` at a size and colour depth (1, 4, 8, 24, 32), and
// how it is stored.
struct Image {
    int width = 32;
    int height = 32;
    int bits = 8;
    int seed = 0;
    bool png = false;       // stored as a PNG (bits is then 32)
    bool zeroAlpha = false; // 32 bits with every alpha byte 0: the AND mask decides
};

// The picture the image m shows: ARGB32, transparent pixels 0x00000000.
QImage Expected(const Image& m);

// The stored bytes of the image m: a DIB with its AND mask, or a PNG.
QByteArray ImageBytes(const Image& m);

// An icon file (type 1) or cursor file (type 2) holding the images in this order.
QByteArray IconFile(const std::vector<Image>& images, int type = 1);

// A resource-only 16-bit Windows program whose icon groups come in this order, each with
// its images; a version-like resource of another type comes first.
QByteArray NeProgram(const std::vector<std::vector<Image>>& groups);

// A small PE32 (or PE32+) with the same, numbered groups 1, 2, ... in one resource section.
QByteArray PeProgram(const std::vector<std::vector<Image>>& groups, bool pe32plus);

// An icon file of one 32 x 32 image of 32 bits: its left `opaqueColumns` columns are the
// colour (opaque), the others transparent (alpha 0 and the mask bit set).
QByteArray ColumnsIconFile(QRgb colour, int opaqueColumns = 32);

// The five icon groups of the windres fixtures, in the order the resource directory stores
// them: named ones first, then numbered ones by number.
struct Group {
    QString name; // "APPLE" or a number
    std::vector<Image> images;
};
std::vector<Group> WindresGroups();

// Both pictures as ARGB32 with every fully transparent pixel made 0x00000000, so pictures
// that differ only in the colour under transparency compare equal.
QImage Normalized(const QImage& image);

} // namespace fixtures

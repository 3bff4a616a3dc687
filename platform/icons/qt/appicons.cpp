// The program icons are drawn on a 64-unit grid and scaled to each size; below 32 pixels a
// plainer drawing is used, as fine detail there only blurs. Shapes only, no text: a picture
// must not depend on the fonts a workstation has.
#include "platform/icons/qt/appicons.h"

#include <QPainter>
#include <QPainterPath>

namespace orva::icons {
namespace {

// One flat palette for all four pictures.
const QColor kBrand(0x25, 0x63, 0xeb);     // the tile and the "i" disc
const QColor kBrandDark(0x1e, 0x3a, 0x8a); // outlines on the tile
const QColor kCard(0xff, 0xff, 0xff);      // the launcher window
const QColor kStrip(0xcb, 0xd5, 0xe1);     // tab strip and idle tabs
const QColor kAmber(0xf5, 0x9e, 0x0b);     // first picture button
const QColor kGreen(0x10, 0xb9, 0x81);     // second picture button
const QColor kPencil(0xfa, 0xcc, 0x15);
const QColor kEraser(0xfb, 0x71, 0x85);
const QColor kFerrule(0x94, 0xa3, 0xb8);
const QColor kWood(0xfd, 0xe6, 0xc4);
const QColor kGraphite(0x33, 0x41, 0x55);
const QColor kGrey(0x64, 0x74, 0x8b);

QImage Canvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The launcher as the user sees it: a window with two picture buttons above a strip of tabs,
// the first tab selected. Drawn in 64 units.
void DrawLauncher(QPainter& p, bool small) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBrand);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 13, 13);

    p.setBrush(kCard);
    p.drawRoundedRect(QRectF(8, 10, 48, 44), small ? 4 : 6, small ? 4 : 6);

    // Picture buttons; at small sizes they grow so that they stay two distinct blocks.
    const QRectF first = small ? QRectF(13, 15, 17, 19) : QRectF(14, 16, 16, 16);
    const QRectF second = small ? QRectF(34, 15, 17, 19) : QRectF(34, 16, 16, 16);
    const qreal r = small ? 2 : 3;
    p.setBrush(kAmber);
    p.drawRoundedRect(first, r, r);
    p.setBrush(kGreen);
    p.drawRoundedRect(second, r, r);

    // Tab strip with tabs hanging below it, the selected one in the brand colour.
    p.setBrush(kStrip);
    p.drawRect(QRectF(8, 38, 48, small ? 4 : 3));
    if (small) {
        p.setBrush(kBrand);
        p.drawRect(QRectF(13, 42, 18, 7));
        return;
    }
    QPainterPath selected;
    selected.moveTo(14, 41);
    selected.lineTo(30, 41);
    selected.lineTo(29, 47);
    selected.quadTo(28.8, 48, 27.8, 48);
    selected.lineTo(16.2, 48);
    selected.quadTo(15.2, 48, 15, 47);
    selected.closeSubpath();
    p.setBrush(kBrand);
    p.drawPath(selected);
    p.setBrush(kStrip);
    p.drawRoundedRect(QRectF(31, 41, 10, 5), 1.5, 1.5);
    p.drawRoundedRect(QRectF(42, 41, 9, 5), 1.5, 1.5);
}

// A pencil lying from the lower left (its point) to the upper right, over the launcher.
void DrawPencil(QPainter& p, bool small) {
    p.save();
    p.translate(small ? 24 : 26, small ? 56 : 54);
    p.rotate(-45);
    // Along the pencil: point at x = 0, eraser end at x = length.
    const qreal length = small ? 44 : 42;
    const qreal half = small ? 7 : 6;
    const qreal tip = small ? 12 : 11;
    QPen outline(kBrandDark, small ? 3 : 2.5);
    outline.setJoinStyle(Qt::RoundJoin);

    QPainterPath body;
    body.moveTo(0, 0);
    body.lineTo(tip, -half);
    body.lineTo(length - 2, -half);
    body.quadTo(length, -half, length, -half + 2);
    body.lineTo(length, half - 2);
    body.quadTo(length, half, length - 2, half);
    body.lineTo(tip, half);
    body.closeSubpath();
    p.setPen(outline);
    p.setBrush(kPencil);
    p.drawPath(body);

    p.setPen(Qt::NoPen);
    QPainterPath wood;
    wood.moveTo(0, 0);
    wood.lineTo(tip, -half + 1);
    wood.lineTo(tip, half - 1);
    wood.closeSubpath();
    p.setBrush(kWood);
    p.drawPath(wood);
    QPainterPath lead;
    lead.moveTo(0, 0);
    lead.lineTo(tip * 0.4, -half * 0.4);
    lead.lineTo(tip * 0.4, half * 0.4);
    lead.closeSubpath();
    p.setBrush(kGraphite);
    p.drawPath(lead);

    const qreal ferrule = length - (small ? 10 : 11);
    p.setBrush(kFerrule);
    p.drawRect(QRectF(ferrule, -half + 1, small ? 3 : 4, 2 * half - 2));
    p.setBrush(kEraser);
    p.drawRoundedRect(QRectF(ferrule + (small ? 3 : 4), -half + 1,
                             length - 1 - ferrule - (small ? 3 : 4), 2 * half - 2),
                      1.5, 1.5);
    if (!small) {
        // A light edge along the body gives the flat pencil its facet.
        p.setBrush(QColor(0xfd, 0xe0, 0x47));
        p.drawRect(QRectF(tip + 1, -half + 1, ferrule - tip - 1, half - 1));
    }
    p.restore();
}

QImage ProgramIconImage(int size, bool withPencil) {
    QImage image = Canvas(size, size);
    if (size <= 0) return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    const bool small = size < 32;
    DrawLauncher(p, small);
    if (withPencil) DrawPencil(p, small);
    return image;
}

QIcon ProgramIcon(bool withPencil) {
    QIcon icon;
    for (int size : kProgramIconSizes)
        icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size, withPencil)));
    return icon;
}

} // namespace

QImage OrvalinIconImage(int size) {
    return ProgramIconImage(size, false);
}
QImage OrvadexIconImage(int size) {
    return ProgramIconImage(size, true);
}

QIcon OrvalinIcon() {
    return ProgramIcon(false);
}
QIcon OrvadexIcon() {
    return ProgramIcon(true);
}

// An "i" in a disc, the usual sign for "about this program".
QPixmap AboutButtonPicture() {
    const int s = kButtonPictureSize;
    QImage image = Canvas(s, s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBrand);
    p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
    p.setBrush(Qt::white);
    const qreal c = s / 2.0;
    p.drawEllipse(QPointF(c, s * 0.28), 1.45, 1.45);
    p.drawRoundedRect(QRectF(c - 1.25, s * 0.42, 2.5, s * 0.36), 0.8, 0.8);
    p.end();
    return QPixmap::fromImage(image);
}

// Stay on top: a window lying over another one.
QPixmap OverPicture() {
    const int s = kButtonPictureSize;
    QImage image = Canvas(s, s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The window underneath, in outline.
    p.setPen(QPen(kGrey, 1.2));
    p.setBrush(QColor(0xe2, 0xe8, 0xf0));
    p.drawRoundedRect(QRectF(1.1, 1.1, 9.8, 8.8), 1.2, 1.2);
    // The window on top, solid, with its title bar.
    p.setPen(QPen(kBrandDark, 1.2));
    p.setBrush(Qt::white);
    const QRectF top(5.6, 6.1, 10.3, 9.8);
    p.drawRoundedRect(top, 1.2, 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(kBrand);
    p.drawRect(QRectF(top.left() + 0.6, top.top() + 0.6, top.width() - 1.2, 2.6));
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace orva::icons

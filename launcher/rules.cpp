/*
 * Computes window width, on-screen position and button face purely from the arguments, with no
 * state shared between calls.
 */
#include "launcher/rules.h"

#include <cstdint>

namespace orvalin {

int WindowWidth(int buttonCount, int aboutWidth) {
    int w = 36 * buttonCount + 10 + aboutWidth;
    // With aboutWidth 21, three buttons make 139 and get 193; four make 175, which stays.
    return w > 172 ? w : aboutWidth + 172;
}

QPoint KeepOnScreen(QPoint saved, QSize window, const QRect& s) {
    int top = static_cast<std::int16_t>(saved.y());
    int left = static_cast<std::int16_t>(saved.x());
    if (top < s.top()) top = s.top() + 10;
    // Tested after the top edge, so the bottom wins: screen 0 to 600, height 500, saved top 150
    // gives 90.
    if (s.top() + s.height() - window.height() < top)
        top = s.top() + s.height() - window.height() - 10;
    if (left < s.left()) left = s.left() + 10;
    if (s.left() + s.width() - window.width() < left)
        left = s.left() + s.width() - window.width() - 10;
    return {left, top};
}

QPixmap GlyphPicture(const QImage& glyph) {
    if (glyph.isNull()) return {};
    QImage face = glyph.convertToFormat(QImage::Format_ARGB32);
    // Alpha is forced opaque here and in the comparison below, so only colour decides.
    const QRgb key = face.pixel(0, face.height() - 1) | 0xFF000000u;
    for (int y = 0; y < face.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(face.scanLine(y));
        for (int x = 0; x < face.width(); ++x)
            if ((line[x] | 0xFF000000u) == key) line[x] = 0;
    }
    return QPixmap::fromImage(face);
}

} // namespace orvalin

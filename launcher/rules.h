// The launcher's rules that need no window: the width of the window for a page of buttons,
// the keeping of a saved position on the screen, and the face of a picture button.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace orvalin {

inline constexpr int kAboutButtonWidth = 21;

// 36 per button + 10 + the About button's width, but never below 172 + that width. The test
// compares with 172 while it sets 193, so four buttons give a narrower window than three.
int WindowWidth(int buttonCount, int aboutWidth = kAboutButtonWidth);

// The saved top-left corner brought onto the screen: negative (or before the screen's edge)
// becomes 10 inside it; sticking out at the bottom or right leaves a 10-pixel gap; an exact fit
// stays. Coordinates pass through 16 bits, as the window system of the menu's origin kept them.
QPoint KeepOnScreen(QPoint saved, QSize window, const QRect& screen);

// The glyph with the colour of its bottom-left pixel made transparent, as picture buttons
// always showed their bitmaps. An empty image gives an empty picture.
QPixmap GlyphPicture(const QImage& glyph);

} // namespace orvalin

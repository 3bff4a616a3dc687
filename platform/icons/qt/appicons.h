// The programs' own pictures, drawn rather than shipped: the program icons of Orvalin and
// Orvadex (window, About box, desktop entry) and the launcher's two small button pictures.
// Everything is painted in code, so there is no image file to lose and every size is sharp.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <array>

namespace orva::icons {

// The square sizes the program icons are painted at; the desktop's icon sizes among them.
inline constexpr std::array<int, 8> kProgramIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};
inline constexpr std::array<int, 6> kDesktopIconSizes = {16, 32, 48, 64, 128, 256};

// Side of the button pictures: they sit inside a 21 x 21 button, whose frame takes 2 pixels.
inline constexpr int kButtonPictureSize = 17;

QIcon OrvalinIcon();
QIcon OrvadexIcon();

// The same pictures as images of one size, for tools that write icon files (no QGuiApplication
// needed for these).
QImage OrvalinIconImage(int size);
QImage OrvadexIconImage(int size);

// Button faces of the launcher: the About button and the stay-on-top toggle.
QPixmap AboutButtonPicture();
QPixmap OverPicture();

} // namespace orva::icons

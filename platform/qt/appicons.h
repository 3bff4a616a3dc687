// The programs' own pictures, drawn rather than shipped: the program icons of Orvalin and
// Orvadex (window, About box, desktop entry) and the launcher's two small button pictures.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace orva {

QIcon OrvalinIcon();
QIcon OrvadexIcon();
// 21 x 21 button faces of the launcher: the About button and the stay-on-top toggle.
QPixmap AboutButtonPicture();
QPixmap OverPicture();

} // namespace orva

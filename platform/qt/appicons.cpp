/*
 * Every picture asked for here comes back as a null icon or pixmap.
 */
#include "appicons.h"

namespace orva {

QIcon OrvalinIcon() { return QIcon(); }
QIcon OrvadexIcon() { return QIcon(); }
QPixmap AboutButtonPicture() { return QPixmap(); }
QPixmap OverPicture() { return QPixmap(); }

} // namespace orva

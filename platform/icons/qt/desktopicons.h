// The icons of Linux programs, which hold none of their own: the icon that the desktop entry
// starting a program names in the desktop's icon theme.
#pragma once

#include <QImage>
#include <optional>
#include <string>

namespace orva::icons {

// The icon of the freedesktop desktop entry whose Exec starts `program` (by its resolved
// path, or a bare name found on PATH), from the icon theme or an absolute Icon path, at
// 32 x 32. Entries are looked for in $XDG_DATA_HOME and $XDG_DATA_DIRS, under applications/.
std::optional<QImage> DesktopEntryIcon(const std::string& program);

} // namespace orva::icons

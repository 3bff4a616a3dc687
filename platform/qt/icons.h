// Icons taken from program files and icon files, standing in for ExtractIcon.
#pragma once

#include <QImage>
#include <optional>
#include <string>

namespace orva {

// Icon number `index` of a Windows program or library (PE32, PE32+, NE) or of an .ICO file
// (index 0 only), as a 32 x 32 ARGB image with its transparency; nothing when the file holds
// no such icon or cannot be read. The kind of file is told by its content, not its name.
std::optional<QImage> ExtractIcon(const std::string& file, int index);

} // namespace orva

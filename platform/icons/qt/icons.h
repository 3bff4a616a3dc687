// Icons taken from program files and icon files, standing in for ExtractIcon.
#pragma once

#include "platform/files/filesystem.h"

#include <QImage>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orva::icons {

// Icon number `index` of a Windows program or library (PE32, PE32+, NE) or of an .ICO file
// (index 0 only), as a 32 x 32 ARGB image with its transparency; nothing when the file holds
// no such icon or cannot be read. The kind of file is told by its content, not its name.
// A Linux program (an ELF file, a script) gives for index 0 the icon of the desktop entry
// that starts it, looked up in the desktop's icon theme. The file is read through fs.
std::optional<QImage> ExtractIcon(files::FileSystem& fs, const std::string& file, int index);

// The same for the bytes of a file already read: the Windows formats only.
std::optional<QImage> ExtractIconFromBytes(std::span<const std::uint8_t> file, int index);

// The image that ExtractIconFromBytes scales to 32 x 32, at its own size (ARGB32, not
// premultiplied): the one of the icon's images nearest 32 x 32.
std::optional<QImage> ExtractIconImage(std::span<const std::uint8_t> file, int index);

// The picture an item gets from icon `index` of `file`: the preview bitmap with the icon drawn
// unscaled, with its transparency, at its top-left corner (what lies beyond the edges is cut
// off); the preview bitmap as it is when the file gives no such icon. The file's name is
// matched without regard to case, as the store's names are. The editor's pictures and the
// demo menu are both made here.
QImage PictureWithIcon(files::FileSystem& fs, const QImage& preview, const std::string& file,
                       int index);

} // namespace orva::icons

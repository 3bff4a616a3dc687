// Windows bitmap files: the item glyphs and the preview bitmap.
#pragma once

#include "platform/files/filesystem.h"
#include "platform/files/plainfile.h"

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <string>

namespace orva::icons {

// The bitmap file at path (found without regard to case), read through fs: TBitmap's
// LoadFromFile, for the pictures the editor picks. Throws FileOpenError when the file cannot be
// opened or a read of it fails, InvalidImageError when it is not a Windows bitmap (or is too
// large to be a picture for a button).
QImage LoadBitmap(files::FileSystem& fs, const std::string& path);
// The picture in a bitmap file's bytes, as LoadBitmap reads it. Throws InvalidImageError.
QImage LoadBitmapBytes(QByteArray data);
using files::kMaxBitmapBytes;

// A Windows bitmap file's bytes, with a 40-byte information header, uncompressed; none when
// the picture cannot be written (a null image).
QByteArray BitmapFileBytes(const QImage& image);

} // namespace orva::icons

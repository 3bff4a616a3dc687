// Windows bitmap files: the item glyphs and the preview bitmap.
#pragma once

#include <QImage>
#include <cstddef>
#include <string>

namespace orva {

// Throws FileOpenError when the file cannot be read, InvalidImageError when it is not a
// Windows bitmap (or is too large to be a picture for a button).
QImage LoadBitmap(const std::string& path);
// The same picture from a file's bytes already read whole (InvalidImageError when they are not
// a Windows bitmap).
QImage DecodeBitmap(const std::string& bytes);
// A glyph is a button picture; a file far larger is not one, and is not read into memory.
inline constexpr std::size_t kMaxBitmapBytes = 64u * 1024 * 1024;

// A Windows bitmap with a 40-byte information header, uncompressed, replacing any file of
// that name atomically. Throws FileCreateError naming path.
void SaveBitmap(const QImage& image, const std::string& path);

} // namespace orva

#include "platform/icons/qt/bitmaps.h"

#include "platform/base/errors.h"
#include "platform/files/plainfile.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <cerrno>
#include <utility>

namespace orva::icons {

QImage LoadBitmap(files::FileSystem& fs, const std::string& path) {
    const files::FsResult<std::string> bytes = files::ReadBitmapFile(fs, path);
    if (!bytes && bytes.err() == EFBIG) throw base::InvalidImageError();
    if (!bytes) throw base::FileOpenError(path);
    return LoadBitmapBytes(QByteArray::fromStdString(*bytes));
}

QImage LoadBitmapBytes(QByteArray data) {
    // Looked at without detaching, so that bytes lent with fromRawData are not copied.
    if (!std::as_const(data).startsWith("BM")) throw base::InvalidImageError();
    // Qt's own BMP reader only: with detection by content, Qt would first load every image
    // plug-in it has, at the cost of a start-up.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull()) throw base::InvalidImageError();
    return image;
}

QByteArray BitmapFileBytes(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // Qt writes 24 bits for true-colour images (the bottom-left pixel stands for transparency),
    // and a colour table for indexed ones.
    QImage out = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
    if (!out.save(&buffer, "BMP")) return {};
    return data;
}

} // namespace orva::icons

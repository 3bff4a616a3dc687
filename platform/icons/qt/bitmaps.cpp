#include "platform/icons/qt/bitmaps.h"

#include "platform/base/errors.h"
#include "platform/files/dosfs.h"
#include "platform/files/replacefile.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace orva::icons {

QImage LoadBitmap(const std::string& path) {
    return LoadBitmapBytes(QByteArray::fromStdString(files::ReadBitmapFile(path)));
}

QImage LoadBitmapBytes(QByteArray data) {
    if (data.size() < 2 || data[0] != 'B' || data[1] != 'M') throw base::InvalidImageError();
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

void SaveBitmap(const QImage& image, const std::string& path) {
    const QByteArray data = BitmapFileBytes(image);
    if (data.isEmpty()) throw base::FileCreateError(path);
    files::ReplaceFile(path, data.constData(), static_cast<std::size_t>(data.size()));
}

} // namespace orva::icons

#include "platform/qt/bitmaps.h"

#include "platform/dosfs.h"
#include "platform/errors.h"
#include "platform/replacefile.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace orva::platform {

QImage LoadBitmap(const std::string& path) {
    // Opened as written; the look-up without regard to case only runs when that misses.
    std::string bytes;
    dos::FileRead read = dos::ReadPlainFile(path, kMaxBitmapBytes, bytes);
    if (read == dos::FileRead::NotPlainFile) {
        const std::string resolved = dos::ResolvePath(path);
        if (resolved != path) read = dos::ReadPlainFile(resolved, kMaxBitmapBytes, bytes);
    }
    // A read that failed part-way is a file that could not be read, not a damaged picture.
    if (read == dos::FileRead::NotPlainFile || read == dos::FileRead::ReadFailed)
        throw FileOpenError(path);
    if (read == dos::FileRead::TooLarge) throw InvalidImageError();
    return LoadBitmapBytes(QByteArray::fromStdString(bytes));
}

QImage LoadBitmapBytes(QByteArray data) {
    if (data.size() < 2 || data[0] != 'B' || data[1] != 'M') throw InvalidImageError();
    // Qt's own BMP reader only: with detection by content, Qt would first load every image
    // plug-in it has, at the cost of a start-up.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull()) throw InvalidImageError();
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
    if (data.isEmpty()) throw FileCreateError(path);
    dos::ReplaceFile(path, data.constData(), static_cast<std::size_t>(data.size()));
}

} // namespace orva::platform

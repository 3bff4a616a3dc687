#include "bitmaps.h"

#include "dosfs.h"
#include "errors.h"
#include "storeops.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva {

namespace {
// A glyph is a button picture; anything far larger is not one, and is not read into memory.
constexpr qint64 kMaxBitmapBytes = 64LL * 1024 * 1024;

// The file's bytes, or false when it is not a plain file that can be read. Opened without
// blocking, so a pipe or a device in the store cannot hang the program.
bool readWholeFile(const std::string& path, QByteArray& data) {
    struct stat st;
    int fd = dos::OpenPlainFile(path, O_RDONLY, st);
    if (fd < 0) return false;
    bool ok = true;
    if (ok && st.st_size > kMaxBitmapBytes) {
        ::close(fd);
        throw InvalidImageError();
    }
    if (ok) {
        data.resize(static_cast<qsizetype>(st.st_size));
        qsizetype got = 0;
        while (got < data.size()) {
            ssize_t n = ::read(fd, data.data() + got, static_cast<std::size_t>(data.size() - got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        data.resize(got);
    }
    ::close(fd);
    return ok;
}

} // namespace

QImage LoadBitmap(const std::string& path) {
    // Opened as written; the look-up without regard to case only runs when that misses.
    QByteArray data;
    if (!readWholeFile(path, data)) {
        const std::string resolved = dos::ResolvePath(path);
        if (resolved == path || !readWholeFile(resolved, data)) throw FileOpenError(path);
    }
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

void SaveBitmap(const QImage& image, const std::string& path) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // Qt writes 24 bits for true-colour images (the bottom-left pixel stands for transparency),
    // and a colour table for indexed ones.
    QImage out = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
    if (!out.save(&buffer, "BMP")) throw FileCreateError(path);
    store::ReplaceFile(path, data.constData(), static_cast<std::size_t>(data.size()));
}

} // namespace orva

// Any bytes as the content of a bitmap file (an item glyph, the preview bitmap): the loader
// gives a picture or InvalidImageError, never a crash or a read outside the bytes, and a picture
// it gives has pixels to read.
#include "platform/base/errors.h"
#include "platform/icons/qt/bitmaps.h"

#include <cstddef>
#include <cstdint>

// Qt's warnings about refused pictures would be most of the output, and slow every run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QImage image;
    try {
        image = orva::icons::LoadBitmapBytes(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    } catch (const orva::base::InvalidImageError&) {
        return 0;
    }
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) __builtin_trap();
    // The launcher takes the bottom-left pixel as the transparent colour.
    (void)image.pixel(0, image.height() - 1);
    return 0;
}

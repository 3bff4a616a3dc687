#include "platform/icons/qt/icons.h"

#include "platform/icons/qt/desktopicons.h"

#include "platform/icons/dib.h"
#include "platform/icons/resources.h"

#include "platform/files/directory.h"
#include "platform/files/plainfile.h"

#include <QPainter>
#include <algorithm>
#include <unistd.h>

namespace orva::icons {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Images stored as PNG go to Qt, once their header shows a size an icon can have, so a
// forged size never makes Qt allocate a huge picture.
std::optional<QImage> DecodePng(std::span<const std::uint8_t> data) {
    if (data.size() < 24 || data.size() > std::size_t(INT32_MAX)) return std::nullopt;
    const std::uint32_t width = Be32(data, 16), height = Be32(data, 20);
    if (width == 0 || height == 0 || width > std::uint32_t(icons::kMaxImageSide) ||
        height > std::uint32_t(icons::kMaxImageSide))
        return std::nullopt;
    QImage image;
    if (!image.loadFromData(data.data(), int(data.size()), "PNG") || image.isNull() ||
        image.width() != int(width) || image.height() != int(height))
        return std::nullopt;
    return image.convertToFormat(QImage::Format_ARGB32);
}

std::optional<QImage> DecodeImage(std::span<const std::uint8_t> data) {
    if (data.size() >= 8 && std::equal(data.begin(), data.begin() + 8, kPngSignature))
        return DecodePng(data);
    const auto dib = icons::DecodeIconDib(data);
    if (!dib) return std::nullopt;
    QImage image(dib->width, dib->height, QImage::Format_ARGB32);
    if (image.isNull()) return std::nullopt;
    for (int y = 0; y < dib->height; ++y)
        std::copy_n(dib->pixels.begin() + std::ptrdiff_t(y) * dib->width, dib->width,
                    reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
    return image;
}

} // namespace

std::optional<QImage> ExtractIconImage(std::span<const std::uint8_t> file, int index) {
    const auto images = icons::IconImages(file, index);
    if (!images || images->empty()) return std::nullopt;
    return DecodeImage((*images)[icons::NearestTo32(*images)].data);
}

std::optional<QImage> ExtractIconFromBytes(std::span<const std::uint8_t> file, int index) {
    auto image = ExtractIconImage(file, index);
    if (!image) return std::nullopt;
    if (image->size() != QSize(32, 32))
        *image = image->scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::optional<QImage> ExtractIcon(files::FileSystem& fs, const std::string& file, int index) {
    if (index < 0) return std::nullopt;
    // Only the first bytes tell whether this is a Windows file at all; a Linux program,
    // however big, is not read further.
    const files::FsResult<std::string> head = files::ReadFileHead(fs, files::kCwd, file, 0x40 + 4);
    if (!head) return std::nullopt;
    const bool windowsLike = head->starts_with("MZ") || head->starts_with(std::string("\0\0", 2));
    if (windowsLike) {
        // Read where the parser looks only (headers, resource directory, the chosen icon),
        // afresh at every call: a spin step on a big library reads a few pages of it.
        icons::LazyFile lazy;
        if (!lazy.Open(fs, file)) return std::nullopt;
        if (icons::KindOf(lazy.bytes()) != icons::FileKind::Other) {
            std::optional<QImage> icon = ExtractIconFromBytes(lazy.bytes(), index);
            if (lazy.failed()) return std::nullopt;
            return icon;
        }
    }
    // Only programs are started by desktop entries; other files need no search.
    if (index != 0 || !fs.Access(file, X_OK)) return std::nullopt;
    return DesktopEntryIcon(file);
}

QImage PictureWithIcon(files::FileSystem& fs, const QImage& preview, const std::string& file,
                       int index) {
    const files::FsResult<std::string> found = files::ResolvePath(fs, file);
    std::optional<QImage> icon = ExtractIcon(fs, found ? *found : file, index);
    if (!icon || icon->isNull()) return preview;
    // Indexed pictures cannot be painted on; the drawn picture is true colour.
    QImage picture = preview.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPoint(0, 0), *icon);
    painter.end();
    return picture;
}

} // namespace orva::icons

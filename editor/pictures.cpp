/*
 * Builds the pictures shown by the editor's image controls and paints them. The loaders and the
 * copy all end in setPicture, which replaces the held image and schedules a repaint. An icon
 * picture is made in two passes over one control: the preview bitmap is loaded into it, then read
 * back as the base for the icon.
 */
#include "editor/pictures.h"

#include "editor/storesteps.h"
#include "platform/icons/qt/bitmaps.h"
#include "platform/icons/qt/icons.h"

#include <QPainter>

namespace orvadex {

ImageControl::ImageControl(QWidget* parent) : QWidget(parent) {}

void ImageControl::setPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

void ImageControl::paintEvent(QPaintEvent*) {
    // A null picture, as before the first setPicture, draws nothing.
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.drawImage(rect(), picture_);
}

QImage InitialPicture() {
    // The standard 16-colour palette of the display drivers, in its usual order.
    static const QRgb kStandard16[16] = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
        qRgb(192, 192, 192), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    QImage image(32, 32, QImage::Format_Indexed8);
    image.setColorTable(QList<QRgb>(std::begin(kStandard16), std::end(kStandard16)));
    // For an indexed image 15 is a table index, here the last entry, qRgb(255, 255, 255).
    image.fill(15);
    return image;
}

void LoadPreviewBitmap(ImageControl& control, const orva::store::Menu& menu,
                       const std::string& ownDir, StoreSteps* steps) {
    const auto read = [&menu, &ownDir] { return menu.PreviewBitmap(ownDir); };
    const std::string bitmap =
        steps ? steps->Run({QStringLiteral("reading ORVADEX.BMP"), {}}, read) : read();
    // Decoded on the calling thread; an exception here or in the read skips setPicture.
    control.setPicture(orva::icons::LoadBitmapBytes(QByteArray::fromStdString(bitmap)));
}

void IconPictureOfFile(ImageControl& control, const orva::store::Menu& menu,
                       orva::files::FileSystem& fs, const std::string& file, int index,
                       const std::string& ownDir, StoreSteps* steps) {
    LoadPreviewBitmap(control, menu, ownDir, steps);
    // The blank picture shows while the file is read.
    control.repaint();
    // This read is not run as a step, so a merely scheduled paint would wait until it ended.
    control.setPicture(orva::icons::PictureWithIcon(fs, control.picture(), file, index));
}

void LoadBitmapPicture(ImageControl& control, orva::files::FileSystem& fs,
                       const std::string& file) {
    control.setPicture(orva::icons::LoadBitmap(fs, file));
}

void CopyPicture(const ImageControl& source, ImageControl& target) {
    // copy() duplicates the pixels now instead of sharing them until a write.
    target.setPicture(source.picture().copy());
}

} // namespace orvadex

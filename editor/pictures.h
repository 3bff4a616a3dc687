// The item picture and the four operations that build or move it. A picture keeps its own
// size (that size is what the item glyph gets); its control only shows it squeezed or
// stretched into 32 x 32. The preview bitmap is read from disk at every rebuild, so a changed
// file shows at once.
#pragma once

#include "platform/files/filesystem.h"
#include "store/menu.h"

#include <QImage>
#include <QWidget>
#include <string>

namespace orvadex {

class StoreSteps;

// An image control: owns one picture and shows it stretched over its whole area.
class ImageControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageControl(QWidget* parent = nullptr);

    const QImage& picture() const { return picture_; }
    // Every change of the picture repaints the control.
    void setPicture(QImage picture);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage picture_;
};

// 32 x 32, the standard 16-colour palette, every pixel colour 15 (white): the picture the
// item control holds until an item is first cleared, created or loaded.
QImage InitialPicture();

// The picture becomes the menu's blank picture (ORVADEX.BMP), or, where a store named apart
// from the programs has none, the one in ownDir, the program's own directory (empty: the
// store's only); read as a step of steps where they are given. Throws as LoadBitmap does; the
// picture then keeps what it held.
void LoadPreviewBitmap(ImageControl& control, const orva::store::Menu& menu,
                       const std::string& ownDir = {}, StoreSteps* steps = nullptr);

// The preview bitmap with icon `index` of `file` (read through fs) drawn unscaled, with its
// transparency, at the top-left corner; the bare preview bitmap when the file gives no such
// icon.
void IconPictureOfFile(ImageControl& control, const orva::store::Menu& menu,
                       orva::files::FileSystem& fs, const std::string& file, int index,
                       const std::string& ownDir = {}, StoreSteps* steps = nullptr);

// The picture becomes the Windows bitmap `file` (read through fs) at its own size, colours and
// pixels.
void LoadBitmapPicture(ImageControl& control, orva::files::FileSystem& fs, const std::string& file);

// The target gets a copy of the source's picture; later changes of either stay their own.
void CopyPicture(const ImageControl& source, ImageControl& target);

} // namespace orvadex

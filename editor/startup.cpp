#include "startup.h"

#include "dialogs.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QProxyStyle>

namespace orvadex {

namespace {

// A stock picture fetched from the style the first time it is drawn. The menu bar asks for
// its overflow arrow when it is made, and the style reads that picture through the image
// readers, which loads every image-format plug-in; the arrow shows only when the menus do not
// fit, which the editor's one menu always does.
class DeferredStockIcon : public QIconEngine {
public:
    DeferredStockIcon(const QStyle* style, QStyle::StandardPixmap which)
        : style_(style), which_(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new DeferredStockIcon(style_, which_); }
    QString key() const override { return QStringLiteral("DeferredStockIcon"); }

private:
    const QIcon& icon() {
        if (!fetched_) {
            icon_ = style_->standardIcon(which_);
            fetched_ = true;
        }
        return icon_;
    }

    const QStyle* style_;
    QStyle::StandardPixmap which_;
    QIcon icon_;
    bool fetched_ = false;
};

class EditorStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
            return QIcon(new DeferredStockIcon(baseStyle(), which));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

void SetUpApplication() {
    // The caption of the error box and the title of the task; Qt's display name stays unset,
    // since Qt would append it to every caption.
    orva::SetApplicationTitle(QStringLiteral("Orvadex v1.00"));
    // Desktops match the window to orvadex.desktop, its name and its icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvadex"));
    QApplication::setStyle(new EditorStyle);
}

} // namespace orvadex

// An icon made the first time something draws it or asks for its sizes. The editor's own
// icon is painted at eight sizes, and the style's stock pictures are read through the image
// readers; a start that shows neither (no window icon on Wayland or offscreen, a menu bar
// whose menus fit) need not wait for them.
#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <functional>
#include <utility>

namespace orvadex {

class DeferredIcon : public QIconEngine {
public:
    explicit DeferredIcon(std::function<QIcon()> make) : make_(std::move(make)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    // Asked when the icon is handed to a window; what it will make is never empty.
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new DeferredIcon(make_); }
    QString key() const override { return QStringLiteral("DeferredIcon"); }

private:
    const QIcon& icon() {
        if (!made_) {
            icon_ = make_();
            made_ = true;
        }
        return icon_;
    }

    std::function<QIcon()> make_;
    QIcon icon_;
    bool made_ = false;
};

} // namespace orvadex

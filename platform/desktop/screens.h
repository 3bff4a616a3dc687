// The screens a window stands on and the frame the window manager draws around it, through
// one interface that tests replace, and the placing of a window by its frame: a window's top
// and left are those of its outer frame, while its width and height are those of its client
// area, whatever the desktop draws around it.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <optional>

class QWidget;

namespace orva::desktop {

class Screens {
public:
    virtual ~Screens() = default;
    // The geometry of the screen that holds the point, else of the primary screen.
    virtual QRect ScreenAt(QPoint point) const = 0;
    virtual QRect PrimaryScreen() const = 0;
    // The part of that screen that windows may take: the screen without the desktop's panels
    // and docks.
    virtual QRect WorkAreaAt(QPoint point) const { return ScreenAt(point); }

    // The frame's extents (left, top, right, bottom) for a window about to be mapped for the
    // first time, asked of the window manager (at most 200 ms); nothing when it did not answer.
    virtual std::optional<QMargins> FrameExtentsBeforeShow(QWidget* window) const;
    // The extents as they stand; nothing while the window manager has not framed the window.
    virtual std::optional<QMargins> FrameExtents(QWidget* window) const;
    // Where the window's client area really stands.
    virtual QPoint ClientOrigin(QWidget* window) const;

    // A point in the pixels of the screen it stands on (the X server's), and back. Where Qt
    // scales (QT_SCALE_FACTOR, a screen's own ratio), its windows count in scaled pixels from
    // the screen's top-left corner, which both share; unscaled, the two are one.
    virtual QPoint ToDevicePixels(QPoint scaled) const { return scaled; }
    virtual QPoint FromDevicePixels(QPoint device) const { return device; }
};

// The desktop's screens, as Qt lists them, and the frames as the window system has them.
class QtScreens : public Screens {
public:
    QRect ScreenAt(QPoint point) const override;
    QRect PrimaryScreen() const override;
    QRect WorkAreaAt(QPoint point) const override;
    QPoint ToDevicePixels(QPoint scaled) const override;
    QPoint FromDevicePixels(QPoint device) const override;
};

// The conversions for a screen whose top-left corner is origin and whose pixels are ratio
// device pixels each: a scaled pixel's top-left device pixel (the nearest, where the ratio has
// a fraction), and the scaled pixel that holds a device pixel.
QPoint ScaledToDevice(QPoint scaled, QPoint origin, qreal ratio);
QPoint DeviceToScaled(QPoint device, QPoint origin, qreal ratio);

// One for the programs' forms when they are given none.
const Screens& DesktopScreens();

// The frame's top-left that centres a frame of this size in the work area. A frame larger than
// the work area keeps its top-left corner (and so its title bar) inside it.
QPoint CentredFrame(QSize frame, const QRect& workArea);

// A window larger than the room the work area leaves it inside the frame: its controls go
// into a scroll area and the window shrinks to the room, so every control can be reached.
// Does nothing to a window that fits. (A main window's client area is its own affair.)
void FitIntoWorkArea(QWidget* window, const QRect& workArea, QMargins frame);

// The frame's top-left as the window now stands.
QPoint FrameTopLeft(QWidget* window, const Screens& screens);

// Places a top-level window that is about to be mapped (from its show event): its frame's
// top-left goes where place() says for the frame's size, the client area inside it. The
// frame's extents are learnt first, so the first mapping is at the final place; when they
// could not be, the window is mapped as if it had no frame and, once the window manager has
// framed it, moved where it belongs: once, never more. fit, when given, may first change the
// window's size for the extents learnt.
void PlaceFrame(QWidget* window, const Screens& screens, std::function<QPoint(QSize frame)> place,
                std::function<void(QMargins extents)> fit = {});

// PlaceFrame for a dialog: its frame centred in the work area, the window first shrunk to the
// room the work area leaves it (FitIntoWorkArea).
void PlaceCentredIn(QWidget* window, const Screens& screens, const QRect& workArea);

// For a window shown again: once the window manager has framed it (anew, where Qt made it a
// new native window), its frame is put back at that top-left if it stands elsewhere. One move.
void KeepFrameAt(QWidget* window, const Screens& screens, QPoint frame);

} // namespace orva::desktop

// The real editor's window on a private X display, driven as the user does it: its controls
// stand at fixed places in its 671 x 561 client area, below the menu bar, whose height the
// window's own gives away.
#pragma once

#include "tests/common/xsession.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QThread>
#include <algorithm>

namespace orva::test {

class EditorWindow {
public:
    // The window named "Orvadex v1.00", looked for tries times; window is empty, and top
    // below 0, where it did not appear. A busy machine may take a while to act on a click:
    // each click of the driver waits settleMs for it.
    explicit EditorWindow(const XSession& x, int tries = 100, int settleMs = 300)
        : window(x.findWindow(QStringLiteral("Orvadex v1.00"), tries)),
          top(window.isEmpty() ? -1 : x.windowSize(window).height() - 561), x_(x),
          settleMs_(settleMs) {}

    const QString window;
    const int top;

    // A point of the client area as a point of the window.
    QPoint at(int cx, int cy) const { return QPoint(cx, cy + top); }

    // A click on a window (the editor's or one of its dialogs), then the settle pause.
    void click(const QString& on, QPoint p) const {
        x_.click(on, p);
        QThread::msleep(settleMs_);
    }
    void click(QPoint p) const { click(window, p); }

    // A text field of a window: clicked, all of it selected and the text typed over it.
    void field(const QString& on, QPoint p, const QString& text) const {
        click(on, p);
        x_.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        x_.type(text);
        QThread::msleep(250);
    }
    void field(QPoint p, const QString& text) const { field(window, p, text); }

    // A new group, saved: its ID typed where NewGroup leaves the focus, then its description.
    void newGroup(const QString& id, const QString& description) const {
        click(at(212 + 48, 92 + 12)); // NewGroup
        x_.type(id);
        field(at(340 + 12 + 96, 60 + 84 + 18), description); // GroupDesc
        click(at(340 + 4 + 42, 60 + 132 + 10));              // SaveGroup
    }

    // A new item in the first group of the list: its ID, description and command line typed,
    // not yet saved.
    void newItem(const QString& id, const QString& description, const QString& commandLine) const {
        click(at(16 + 40, 92 + 8));    // the first group in GroupList
        click(at(212 + 48, 256 + 12)); // AddProgram
        field(at(340 + 40 + 50, 224 + 28 + 16), id);
        field(at(340 + 12 + 100, 224 + 92 + 14), description);
        field(at(340 + 12 + 100, 224 + 148 + 14), commandLine);
    }

    // The item's picture chosen from a bitmap file in the icon dialog, opened by ChangeIcon
    // and left by Ok. Whether the dialog appeared.
    bool chooseBitmap(const QString& bitmap) const {
        click(at(340 + 196 + 52, 224 + 28 + 14)); // ChangeIcon
        const QString dialog = x_.findWindow(QStringLiteral("Select Icon"));
        if (dialog.isEmpty()) return false;
        const int dtop = std::max(x_.windowSize(dialog).height() - 264, 0);
        click(dialog, QPoint(4 + 20, dtop + 160 + 14));          // From a Bitmap
        field(dialog, QPoint(4 + 150, dtop + 192 + 14), bitmap); // BMPField
        click(dialog, QPoint(20 + 40, dtop + 228 + 12));         // Ok
        return true;
    }

    void saveItem() const { click(at(340 + 16 + 46, 224 + 292 + 12)); } // SaveProgram

    // Whether the strip of the menu bar right of its menu holds anything drawn: the line that
    // names what a step on the store waits for.
    bool lineShown() const {
        const QImage shot = x_.grab(window);
        if (shot.isNull() || top <= 4) return false;
        const QRgb ground = shot.pixel(shot.width() - 3, top / 2);
        for (int y = 2; y < top - 2; ++y)
            for (int x = 120; x < shot.width() - 10; ++x)
                if (shot.pixel(x, y) != ground) return true;
        return false;
    }

private:
    const XSession& x_;
    int settleMs_;
};

} // namespace orva::test

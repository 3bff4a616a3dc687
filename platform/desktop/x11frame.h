// The frame a window manager draws around a top-level window, as the X server knows it: its
// extents (_NET_FRAME_EXTENTS) asked for before the window is first mapped, and where the
// window really stands; and the activation of a window as the user's pager asks for it. On
// other window systems these give what Qt itself knows.
#pragma once

#include <QMargins>
#include <QPoint>
#include <optional>

class QWindow;

namespace orva::desktop {

// The frame's extents for a window that is created but not yet mapped. Where a window manager
// runs, it is asked (_NET_REQUEST_FRAME_EXTENTS) and its answer awaited for at most timeoutMs;
// no answer in that time gives nothing. Without a window manager the frame is the client area
// (no margins). Off X11: the margins Qt reports.
std::optional<QMargins> RequestFrameExtents(QWindow* window, int timeoutMs = 200);

// The extents the window manager has set on the window (it does so once it frames it);
// nothing while it has not. Without a window manager: no margins. Off X11: Qt's margins.
std::optional<QMargins> FrameExtents(QWindow* window);

// Where the window's client area stands on the screen, asked of the X server (Qt's own idea
// can be a place the window never stood). Nothing off X11.
std::optional<QPoint> ClientOrigin(QWindow* window);

// Brings the window to the front and gives it the focus as a pager asks it of the window
// manager (_NET_ACTIVE_WINDOW from source 2, the user's own choice): managers refuse the focus
// to a program that asks for itself, as Qt's own request does, while the user works in another
// window. Without a window manager, or off X11, Qt's own request.
void ActivateAsPager(QWindow* window);

} // namespace orva::desktop
